#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/accounts.h"
#include "core/options.h"
#include "platform/net_debug_trace.h"
#include "platform/net_listener.h"
#include "platform/net_socket_connection.h"
#include "platform/user_interface.h"

namespace kestrova {

// Everything the SMTP relay reads besides its own connections. The referenced objects
// outlive every connection; the account table and options are read without locks.
struct SmtpRelayContext {
    SmtpRelayContext(const AccountTable& accountTable, const Options& optionValues,
                     UserInterface& userInterface)
        : accounts(accountTable), options(optionValues), ui(userInterface) {}

    const AccountTable& accounts;
    const Options& options;
    UserInterface& ui;
    // The trace of everything exchanged with real SMTP servers, used while SaveDebugInfo
    // is on; may be null.
    std::shared_ptr<DebugTrace> trace;
    // Trusted certificates instead of the system store (tests); empty: the system's.
    std::string tlsCaFile;
    // The save point after a connection ended; may be empty.
    std::function<void(int accountIndex)> afterSession;
};

// The events of an account's listening SMTP server: the client's dialogue is relayed to
// the account's real SMTP server line by line. The greeting is relayed whole; then each
// client line goes to the server and one complete reply (all its continuation lines)
// comes back; between an accepted DATA and the lone "." line the client's lines pass
// without replies. The EHLO reply reaches the client without STARTTLS, PIPELINING,
// CHUNKING and BINARYMIME, so the client speaks plain, one command at a time, and an
// account with STARTTLS upstream is secured by the relay itself before the greeting is
// passed on. The outgoing header processing and the learning of addressees build on
// this relay.
//
// A server that cannot be reached is shown ("Can't connect to SMTP server at address: "
// unless NotShowConnectionError) and the client is disconnected; a transfer failure
// other than either side closing is shown with the account name.
ListenerEvents makeSmtpRelayEvents(std::shared_ptr<const SmtpRelayContext> context);

// Settings for an account's listening SMTP server (reads from the client wait without
// time-out).
ConnectionSettings smtpListenerSettings();

}  // namespace kestrova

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
#include "smtp/outgoing_header.h"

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
    // The processing of outgoing headers and the registration of sent messages; null
    // relays messages unchanged and registers nothing. Outlives every connection.
    OutgoingContext* outgoing = nullptr;
};

// The events of an account's listening SMTP server: the client's dialogue is relayed to
// the account's real SMTP server line by line. The greeting is relayed whole; then each
// client command goes to the server and one complete reply (all its continuation lines,
// whatever the code) comes back, so pipelined commands are answered one by one in
// order. The EHLO reply reaches the client without STARTTLS, PIPELINING, CHUNKING and
// BINARYMIME, so the client speaks plain and sends data only after DATA; an account with
// STARTTLS upstream is secured by the relay itself before the greeting is passed on.
//
// The session follows the envelope by each command's verb and the server's reply (2xx
// accepts): MAIL starts a message, every accepted RCPT adds a recipient (a refused one
// adds nothing and leaves the recipients accepted before), DATA answered 354 begins the
// message text, RSET, HELO and EHLO end the message. The header of the message text is
// buffered up to its blank line and handed once, whole, to ProcessOutgoingHeader; a
// header longer than kMaxOutgoingHeader passes unmodified. The rest of the text passes
// as it came (dot-stuffed lines included) up to the lone "." line, after which the
// server's reply is read; when it is 2xx, the message is registered in the sent list
// for each recipient. Progress rows of kind '1' show "Connecting..." and "Sending
// message..." with the count of messages.
//
// A server that cannot be reached is shown ("Can't connect to SMTP server at address: "
// unless NotShowConnectionError) and the client is disconnected; a transfer failure
// other than either side closing is shown with the account name, except after QUIT.
ListenerEvents makeSmtpRelayEvents(std::shared_ptr<const SmtpRelayContext> context);

// The longest message header that is processed; a longer one is relayed unmodified.
inline constexpr std::size_t kMaxOutgoingHeader = 1048576;

// Settings for an account's listening SMTP server (reads from the client wait without
// time-out).
ConnectionSettings smtpListenerSettings();

}  // namespace kestrova

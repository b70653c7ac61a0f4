#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/accounts.h"
#include "core/options.h"
#include "platform/desktop_open.h"
#include "platform/line_connection.h"
#include "platform/net_debug_trace.h"
#include "platform/net_socket_connection.h"
#include "platform/net_tls.h"
#include "platform/user_interface.h"
#include "pop3/pop3_link.h"

namespace kestrova {

class HeaderCache;
struct IncomingLists;
struct TPOP3ConnectionState;
struct Pop3Context;

// What a session needs to open its connection to the real server.
struct Pop3ConnectRequest {
    std::string host;
    int port = 0;
    // Tls: TLS from the first byte. StartTls is carried out by the session after the
    // greeting, so a connector opens a plain connection for it.
    Security security = Security::None;
    TlsOptions tls;
    ConnectionSettings settings;        // its timeout is the read time-out toward the server
    std::shared_ptr<DebugTrace> trace;  // attach when set
    std::string traceLabel;
};

// A connection to the real server, or why there is none (`link` null, `status` not ok).
struct Pop3ConnectOutcome {
    std::unique_ptr<Pop3Link> link;
    LineStatus status;
};

using Pop3Connector = std::function<Pop3ConnectOutcome(const Pop3ConnectRequest&)>;

// Opens a TCP (or TLS) connection with the request's settings; the connect itself is
// bounded by the read time-out.
Pop3ConnectOutcome connectPop3Server(const Pop3ConnectRequest& request);

enum class FilterResult {
    Done,    // the mailbox is decided and numbered
    Failed,  // the failure was shown; the session closes both connections (no QUIT)
};

using Pop3Filter =
    std::function<FilterResult(TPOP3ConnectionState&, Pop3Link& server, const Pop3Context&)>;

// Everything a POP3 session reads besides its own connections. The referenced objects
// outlive every session; the account table and the options are read without locks.
struct Pop3Context {
    Pop3Context(const AccountTable& accountTable, const Options& optionValues,
                UserInterface& userInterface)
        : accounts(accountTable), options(optionValues), ui(userInterface) {}

    const AccountTable& accounts;
    const Options& options;
    UserInterface& ui;
    // The trace of everything exchanged with real POP3 servers, used while
    // SaveDebugInfo is on; may be null.
    std::shared_ptr<DebugTrace> trace;
    // Trusted certificates instead of the system store (tests); empty: the system's.
    std::string tlsCaFile;
    // Opens the server connection; empty: connectPop3Server.
    Pop3Connector connector;
    // Runs when the server accepts the login; empty: FilterMailbox.
    Pop3Filter filter;
    // The shared lists FilterMailbox classifies with; must be set when `filter` is empty.
    IncomingLists* lists = nullptr;
    // Headers of messages seen at earlier checks, shared by every session; may be null.
    HeaderCache* headerCache = nullptr;
    // The save point after a session ended (lists the engine changed, the incoming log,
    // the on-line re-check); may be empty.
    std::function<void(int accountIndex)> afterSession;
    // Opens a quick-view file with the desktop's program; empty: OpenWithDesktop.
    DesktopOpener openFile;
};

// The read time-out toward the account's real POP3 server (minutes in the account);
// zero, no limit, when the account gives none.
std::chrono::milliseconds pop3ServerTimeout(const TypeAccountRecord& account);

// Connection settings toward the client and the server; `timeout` applies to reads
// without their own (zero: none).
ConnectionSettings pop3ConnectionSettings(std::chrono::milliseconds timeout);

}  // namespace kestrova

#pragma once

#include "pop3/pop3_connection_state.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_link.h"

namespace kestrova {

// Runs once per session when the real server accepts the login, before the client is
// told: lists the mailbox into state.WorkList and numbers for the client the messages it
// passes (VisibleNumber 1..n in server order, VisibleCount, VisibleSize). `server` is
// state.ServerConnection. This version passes every message.
//
// Done: the work list is decided and numbered. Failed: "Connection's closed because of
// error!" was shown (unless our own side ended the connection) and the progress row
// removed; the caller closes both connections, without QUIT.
FilterResult FilterMailbox(TPOP3ConnectionState& state, Pop3Link& server,
                           const Pop3Context& context);

enum class ListOutcome {
    Listed,
    Failed,   // the server refused STAT or LIST, or the connection failed; a connection
              // failure was shown ("Error checking input messages." with the account
              // name and the reason)
    Stopped,  // our own side ended the connection (the program stopping); nothing shown
};

// STAT, LIST and UIDL into state.WorkList: one AWorkMsg per listed message, in server
// order, VisibleNumber -1, SaveCopy on, other marks off. A server that refuses UIDL
// leaves every UniqueId empty.
ListOutcome ListMailbox(TPOP3ConnectionState& state, Pop3Link& server, const Pop3Context& context);

}  // namespace kestrova

#pragma once

#include "pop3/mailbox_listing.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_link.h"

namespace kestrova {

// Runs once per session when the real server accepts the login, before the client is
// told: lists the mailbox, keeps the quarantine in step with it, reads the header of
// every new message and decides it (pass, hold in the quarantine, put before the user,
// delete), deletes what is to be deleted and numbers for the client the messages it
// passes (VisibleNumber 1..n in server order, VisibleCount, VisibleSize). `server` is
// state.ServerConnection; context.lists must be set.
//
// Done: the work list is decided and numbered. Failed: "Connection's closed because of
// error!" was shown (unless our own side ended the connection), nothing was deleted
// unless the failure came during the deletions, and the progress row is removed; the
// caller closes both connections, without QUIT (so the server undoes every DELE).
FilterResult FilterMailbox(TPOP3ConnectionState& state, Pop3Link& server,
                           const Pop3Context& context);

}  // namespace kestrova

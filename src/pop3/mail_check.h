#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/accounts.h"
#include "core/options.h"
#include "platform/user_interface.h"
#include "pop3/incoming_lists.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_link.h"
#include "pop3/prepared_lookups.h"

namespace kestrova {

// One run of the classification of a mailbox: the session's state, the connection to
// the real server, what the session reads, the shared lists, and the values fixed when
// the run started.
struct MailCheck {
    MailCheck(TPOP3ConnectionState& sessionState, Pop3Link& serverLink,
              const Pop3Context& pop3Context, IncomingLists& incomingLists);

    TPOP3ConnectionState& state;
    Pop3Link& server;
    const Pop3Context& context;
    IncomingLists& lists;
    const TypeAccountRecord& account;
    int accountIndex;
    const Options& options;
    std::chrono::milliseconds timeout;  // each single read from the server
    ProgressRowId row;
    bool askMe = false;  // AskMeMode when the run started
    // Our own side ended a connection (the program stopping): failures are not shown.
    bool stopped = false;
    // The list look-ups of the messages whose headers were read in this run.
    PreparedLookupTable prepared;

    // Shows `text` in the session's progress row, with a counter "i/n" when count > 0.
    void progress(std::string_view text, int position = 0, int count = 0) const;
    void removeProgress() const;
};

}  // namespace kestrova

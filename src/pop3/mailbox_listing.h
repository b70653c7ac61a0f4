#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pop3/pop3_connection_state.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_link.h"

namespace kestrova {

struct MailCheck;

enum class ListOutcome {
    Listed,
    Failed,   // the server refused STAT or LIST, refused UIDL while challenge/response is
              // on (shown, and challenge/response turned off and saved), or the connection
              // failed (shown: "Error checking input messages." with the account name and
              // the reason)
    Stopped,  // our own side ended the connection (the program stopping); nothing shown
};

// STAT, LIST and UIDL into state.WorkList: one AWorkMsg per listed message, in server
// order, VisibleNumber -1, SaveCopy on, other marks off. An empty mailbox sends neither
// LIST nor UIDL. Once challenge/response is off for the account, a server without UIDL
// is listed without unique ids.
ListOutcome ListMailbox(TPOP3ConnectionState& state, Pop3Link& server, const Pop3Context& context);

enum class HeaderOutcome {
    Read,
    Unreadable,        // the server refused TOP twice, or the header is beyond any sane size
    ConnectionFailed,  // shown unless our own side ended the connection
};

// "TOP n 0" into message.Header (lines joined with CR LF, every line break made CR LF)
// and message.HeaderLines. A "-ERR" reply is tried once more after 500 ms.
HeaderOutcome FetchHeader(MailCheck& check, AWorkMsg& message);

// Called once per message with its outcome; false stops the reading.
using HeaderVisit = std::function<bool(AWorkMsg& message, HeaderOutcome outcome)>;

// FetchHeader for each of `messages`, visited in order. A header the context's cache
// holds for the account and the message's unique id is taken from it instead of asked
// for; headers read are stored there. The cache is left alone when a listed message has
// no unique id or two share one. When the server allows pipelining
// (state.ServerPipelining) several requests are in flight at once, with the same
// outcomes in the same order; otherwise the next request goes out while a header read
// is being visited. False when `visit` stopped it or the connection failed; a request
// may then still be unanswered, so the connection must not be used for anything else.
bool FetchHeaders(MailCheck& check, const std::vector<AWorkMsg*>& messages,
                  const HeaderVisit& visit);

// Every line break of `text` made CR LF: a lone CR gets an LF, "\n\r" becomes "\r\n",
// a lone LF gets a CR.
std::string normalizeLineEnds(std::string_view text);

// Shows "Error checking input messages." with the account name and the failure, unless
// our own side ended the connection (then check.stopped is set instead).
void showCheckError(MailCheck& check, const LineStatus& failure);

}  // namespace kestrova

/*
 * Passes a message's sender to the candidate rules and decides when a message counts as big.
 */
#include "pop3/incoming_lists.h"

#include <string>

#include "core/options.h"
#include "lists/mail_log.h"
#include "lists/welcome_rule_list.h"
#include "pop3/candidates_store.h"

namespace kestrova {

void offerCandidate(IncomingLists& lists, std::string_view header, std::string_view accountId) {
    lists.candidates.AddCandidate(
        header, accountId, lists.known, lists.welcomeRules,
        [&lists](const std::string& line) { LogIncoming(lists.logs, LogImportance::High, line); });
}

// Widened before multiplying, so the product is 64-bit. With a limit of 100, 102400 bytes is not
// big, 102401 is.
bool isBigMessage(const Options& options, std::int64_t size) {
    return options.incoming.ConfirmBigMessages &&
           size > static_cast<std::int64_t>(options.incoming.BigMessageSize) * 1024;
}

}  // namespace kestrova

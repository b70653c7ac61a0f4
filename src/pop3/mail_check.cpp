/*
 * Binds what one run works with, copies the ask mode so that a later switch does not affect the
 * run, and reports progress in a single row.
 */
#include "pop3/mail_check.h"

#include "core/modes.h"
#include "core/texts/pop3.h"

namespace kestrova {

// Members are set in the order the struct declares them: account must stay ahead of timeout and
// row, which read it. An account index out of range throws.
MailCheck::MailCheck(TPOP3ConnectionState& sessionState, Pop3Link& serverLink,
                     const Pop3Context& pop3Context, IncomingLists& incomingLists)
    : state(sessionState),
      server(serverLink),
      context(pop3Context),
      lists(incomingLists),
      account(pop3Context.accounts.at(static_cast<std::size_t>(sessionState.AccountIndex))),
      accountIndex(sessionState.AccountIndex),
      options(pop3Context.options),
      timeout(pop3ServerTimeout(account)),
      row{account.AccountId, '0', false},
      askMe(incomingLists.modes.AskMeMode.load()) {}

void MailCheck::progress(std::string_view text, int position, int count) const {
    std::string counter;
    if (count > 0) {
        counter = std::to_string(position) + std::string(texts::progress::kCounterSeparator) +
                  std::to_string(count);
    }
    context.ui.setProgressRow(row, std::string(text), counter);
}

void MailCheck::removeProgress() const {
    context.ui.removeProgressRow(row);
}

}  // namespace kestrova

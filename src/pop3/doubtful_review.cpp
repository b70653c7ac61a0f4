#include "pop3/doubtful_review.h"

#include "pop3/incoming_lists.h"
#include "pop3/mail_check.h"

namespace kestrova {

void SkipAllDoubtfulMessages(MailCheck& check) {
    check.state.AskList.clear();
    check.state.SecondPageList.clear();
    for (AWorkMsg& message : check.state.WorkList) {
        if (message.Held || message.ReadError) {
            continue;
        }
        if (!message.SecondPage) {
            offerCandidate(check.lists, message.Header, check.account.AccountId);
        }
        message.Visible = true;
        message.Delete = false;
        message.AwaitingUser = false;
        message.SecondPage = false;
    }
}

// No review window exists yet, so every review ends as "Skip All" does, which is also
// what a review without a person does.
ReviewOutcome ReviewDoubtfulMessages(MailCheck& check) {
    SkipAllDoubtfulMessages(check);
    return ReviewOutcome::Done;
}

}  // namespace kestrova

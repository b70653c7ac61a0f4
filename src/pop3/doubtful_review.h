#pragma once

namespace kestrova {

struct MailCheck;

enum class ReviewOutcome {
    Done,            // the work list carries the user's decisions
    ConnectionLost,  // the server connection was lost during the review
};

// Puts the doubtful messages (the ask list and the second page) before the user and
// applies the answer to the work list.
ReviewOutcome ReviewDoubtfulMessages(MailCheck& check);

// The "Skip All" answer: every message not held in the quarantine (and not unreadable)
// is handed to the client, its sender offered as a candidate unless it came from the
// second page.
void SkipAllDoubtfulMessages(MailCheck& check);

}  // namespace kestrova

#pragma once

namespace kestrova {

struct MailCheck;

enum class ReviewOutcome {
    Done,  // the work list carries the user's decisions (or hides what was left undecided)
    // The server or the client connection ended before the answer could be applied;
    // nothing of the review was applied. check.stopped is set when our own side ended it.
    ConnectionLost,
};

// Puts the doubtful messages (the ask list and the second page) before the user and
// applies the answer to the work list. One review at a time: a second session waits
// for the first. While the user decides, the server connection is kept alive and quick
// views are downloaded on the user's behalf. Without a person (no window) the answer
// is "Skip All". A review that ends without an answer (the program stopping) leaves
// its messages hidden on the server: neither delivered nor deleted. Both entry lists
// are empty afterwards.
ReviewOutcome ReviewDoubtfulMessages(MailCheck& check);

// The "Skip All" answer: every message not held in the quarantine (and not unreadable)
// is handed to the client, its sender offered as a candidate unless it came from the
// second page.
void SkipAllDoubtfulMessages(MailCheck& check);

// The "Process" answer, from the entries' SpamFlag and StoreFlag: kept in the
// quarantine by the user, marked for deletion there (safe delete) or deleted, or else
// delivered (its sender offered as a candidate unless it came from the second page).
void ProcessDoubtfulMessages(MailCheck& check);

}  // namespace kestrova

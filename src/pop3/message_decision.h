#pragma once

#include <string_view>

#include "headers/header_field.h"
#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;

// What the check does with an undecided message; each logs as the mail log expects.

// Handed to the client, or put on the review's second page when it is big.
void receiveOrMarkBig(MailCheck& check, AWorkMsg& message);

// Deleted at the server, or - with safe delete on - held in the quarantine marked to be
// deleted later. A message without a unique id cannot be found again later: it is passed.
void deleteOrHold(MailCheck& check, AWorkMsg& message);

// Admits the message to the quarantine with `logText`: true when it is held now (or was
// passed because it has no unique id to be found by again); false when the quarantine
// refused it, which has marked it Delete and logged why.
bool quarantineWithText(MailCheck& check, AWorkMsg& message, std::string_view logText);

// A message whose sender is the account's own FromAddress (exact): deleted, or received
// (marked big when big), as EnableMailFromYourself says. Anything else is left alone.
// `header` is the table of message.Header.
void TestMailFromYourself(MailCheck& check, AWorkMsg& message, const HeaderFields& header);

// Decides an undecided message by its key, the "Welcome" rules, the known addressees and
// the mode: received, marked big, put on the second page, awaiting the user, held in the
// quarantine or deleted.
void DecideMessage(MailCheck& check, AWorkMsg& message);

}  // namespace kestrova

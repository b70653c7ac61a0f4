#pragma once

#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;

// Recognises an answer to a challenge or to one of the user's own messages and decides
// it (releasing the sender's held mail); any other message stays undecided.
void FindAnswer(MailCheck& check, AWorkMsg& message);

}  // namespace kestrova

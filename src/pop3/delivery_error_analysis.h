#pragma once

#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;

// Recognises a delivery error about a challenge or one of the user's own messages and
// decides the message accordingly; any other message stays undecided.
void AnalyzeDeliveryError(MailCheck& check, AWorkMsg& message);

}  // namespace kestrova

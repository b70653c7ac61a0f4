#pragma once

#include "headers/header_field.h"
#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;

// Recognises a delivery error about a challenge or one of the user's own messages and
// decides the message accordingly; any other message stays undecided. `header` is the
// table of message.Header. True when message.Header was replaced by the whole report,
// downloaded to be judged: `header` then no longer describes it.
bool AnalyzeDeliveryError(MailCheck& check, AWorkMsg& message, const HeaderFields& header);

}  // namespace kestrova

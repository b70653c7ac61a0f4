#include "pop3/delivery_error_analysis.h"

#include "pop3/mail_check.h"

namespace kestrova {

// Delivery errors are recognised once the sent-messages list is consulted here; until
// then no message is taken for one.
void AnalyzeDeliveryError(MailCheck& /*check*/, AWorkMsg& /*message*/) {}

}  // namespace kestrova

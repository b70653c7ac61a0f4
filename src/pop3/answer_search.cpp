#include "pop3/answer_search.h"

#include "pop3/mail_check.h"

namespace kestrova {

// Answers are recognised once challenges are sent and remembered; until then no message
// is taken for one.
void FindAnswer(MailCheck& /*check*/, AWorkMsg& /*message*/) {}

}  // namespace kestrova

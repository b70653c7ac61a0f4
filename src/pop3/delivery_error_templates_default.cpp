/*
 * Holds the built-in signature text that InstallDefaultDeliveryErrorTemplates writes out when the
 * data directory has no such file. Once loaded, each line is compiled as it stands, so a remark
 * placed among them would become an expression too. The lines are searched for anywhere in a
 * report, ignoring case.
 */
#include "pop3/delivery_error_signatures.h"

namespace kestrova {
namespace {

// Kept byte for byte equal to data/DeliveryErrorTemplates.dat; a test compares them.
constexpr std::string_view kShippedTemplates = R"sig(
User unknown in local recipient table
\b55\d[ -](?:#?5\.\d{1,3}\.\d{1,3}[ -])?.{0,200}Recipient address rejected
\b5\d\d[ -](?:#?5\.\d{1,3}\.\d{1,3}[ -])?.{0,200}address rejected
\b55[0-3][ -]#?5\.1\.[0-3]\b
\b55\d[ -]#?5\.1\.10\b
\b55\d[ -].{0,200}mailbox unavailable
Host or domain name not found\.\s+Name service error\s+for\s+name=\S+\s+type=\w+:\s+Host\s+not\s+found(?!,\s*try\s+again)
Unrouteable\s+address
all\s+relevant\s+MX\s+records\s+point\s+to\s+non-existent\s+hosts
\bno\s+such\s+user\b
\buser\s+unknown\b
\bunknown\s+user\b
RESOLVER\.ADR\.(?:Ex)?Recip(?:ient)?NotFound
Recipient\s+not\s+found\s+by\s+SMTP\s+address\s+lookup
e-?mail\s+address\s+you\s+entered\s+couldn\S{0,3}t\s+be\s+found
The\s+e-?mail\s+account\s+that\s+you\s+tried\s+to\s+reach\s+does\s+not\s+exist
e-?mail\s+account\s+that\s+you\s+tried\s+to\s+reach\s+is\s+disabled
because\s+the\s+address\s+couldn\S{0,3}t\s+be\s+found
Sorry,\s+no\s+mailbox\s+here\s+by\s+that\s+name
\bmailbox\s+not\s+found\b
\bno\s+such\s+(?:mailbox|recipient|account)\b
\bmailbox\s+(?:does\s+not|doesn't)\s+exist\b
\baddress\s+(?:does\s+not|doesn't)\s+exist\b
\brecipient\s+(?:address\s+)?(?:unknown|not\s+found)\b
\bunknown\s+recipient\b
\binvalid\s+(?:recipient|mailbox)\b
\bbad\s+destination\s+(?:mailbox|system)\s+address\b
\bStatus:\s*5\.1\.[0-3]\b
\bthis\s+user\s+doesn\S{0,3}t\s+have\s+an?\s+\S+\s+account\b
)sig";

}  // namespace

// Without substr(1) the loader would store a blank entry first and every index would be one
// higher. The view refers to a constant that lives as long as the program, so callers may keep it.
std::string_view DefaultDeliveryErrorTemplates() {
    // The raw string opens with a line end so that the first signature starts a line.
    return kShippedTemplates.substr(1);
}

}  // namespace kestrova

#pragma once

namespace kestrova {

struct MailCheck;
struct ReviewExchange;

// Carries out the quick-view request of `exchange` (message number and size in
// kilobytes) on the session's server connection, as the quick-view options allow:
// the whole message up to Size1 KiB, up to Size2 KiB when the user agrees, beyond that
// the header and the first FirstRows lines unless DontShowAtAll. The text (lines with
// CR LF, then CR LF "." CR LF) goes to the window through the exchange, or to a file
// in temp/ opened with the desktop's program when ExternalViewer is on. Failures are
// shown (a connection our own side ended is not). Always ends with the request at 0.
void PerformQuickView(MailCheck& check, ReviewExchange& exchange);

}  // namespace kestrova

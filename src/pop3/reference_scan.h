#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Scanners for the ids that tie incoming mail to what was sent. Each runs in one pass
// over the text, without letter case, and never lets a match cross a line break.

// Every "Message-Id:" followed by one blank character and "<...>" (up to the last ">" of
// that line, at least one character between the brackets), in order: the "<...>" parts.
std::vector<std::string> messageIdQuotes(std::string_view text);

// Every shortest "<...>" holding at least one character, in order.
std::vector<std::string> angleReferences(std::string_view text);

// The first "TMP" (any letter case) followed by one to six digits (the longest such
// run), as it stands in the text; "" when there is none.
std::string challengeToken(std::string_view text);

}  // namespace kestrova

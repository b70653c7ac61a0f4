#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// The first e-mail address in `text`, or "". The local part is the longest run of the
// characters RFC 5322 allows in an unquoted local part (letters, digits, "." and
// !#$%&'*+-/=?^_`{|}~) right before an "@"; the domain is one or more dot-separated
// labels of letters, digits, "_" and "-". So "a+b@x" stays "a+b@x". Linear in the
// length of `text`.
std::string ExtractEmailAddress(std::string_view text);

}  // namespace kestrova

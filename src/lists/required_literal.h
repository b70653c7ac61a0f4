#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// The longest run of bytes (three or more) that every match of the "Welcome" expression
// `pattern` must contain, told from the pattern's text without compiling it, so that a
// header without it needs no match attempt. Empty whenever that cannot be told for
// certain: alternatives outside groups, verbs such as (*ACCEPT), and anything the
// reading does not know stops it (runs read before such a point still count).
std::string RequiredLiteral(std::string_view pattern);

// The same for a pattern matched without regard to case, to be looked for in the
// upper-cased text: the literal upper-cased, or empty unless it is ASCII without the
// letters whose case folds to further characters (K, S).
std::string CaselessRequiredLiteral(std::string_view pattern);

}  // namespace kestrova

#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t code);

// Where the run of ASCII bytes of `text` that starts at `at` ends (at most text.size()).
std::size_t asciiRunEnd(std::string_view text, std::size_t at);

// The value of a hexadecimal digit in either letter case; -1 for any other character.
int hexDigitValue(char c);

}  // namespace kestrova

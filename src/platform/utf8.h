#pragma once

#include <string>

namespace kestrova {

// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t code);

// The value of a hexadecimal digit in either letter case; -1 for any other character.
int hexDigitValue(char c);

}  // namespace kestrova

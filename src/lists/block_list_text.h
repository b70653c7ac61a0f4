#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text helpers of the block list, the logs and the trash (not for other folders).
namespace kestrova::detail {

// Without leading and trailing characters up to and including the blank (controls too).
std::string_view trimBlanks(std::string_view text);

// Upper case of UTF-8 text for the Latin-1 and Cyrillic letters as well as ASCII;
// other characters and bytes that are not UTF-8 stay as they are.
std::string upperCaseText(std::string_view text);

// The first `maxCharacters` characters (UTF-8 code points) of `text`.
std::string_view cutCharacters(std::string_view text, std::size_t maxCharacters);

}  // namespace kestrova::detail

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Byte-level helpers of the header library; no other folder includes this file.
namespace kestrova::detail {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Without leading and trailing blanks, tabs, CR and LF.
std::string_view trimAscii(std::string_view text);
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Length of the well-formed UTF-8 sequence at `text[at]`, 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);
// `text` with each byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view text);
// The first `count` characters of UTF-8 `text` (bytes of broken sequences count one each).
std::string_view firstCharacters(std::string_view text, std::size_t count);

std::string encodeBase64(std::string_view bytes);
// Lenient base64: padding optional, blanks and line ends skipped. nullopt for a
// character outside the alphabet, data after padding, or a lone last character.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace kestrova::detail

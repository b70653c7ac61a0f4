#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova {

class RandomSource;

// Key numbers and names.
inline constexpr int kKeyPermanent = 0;
inline constexpr int kKeyTemporary = 1;
inline constexpr int kKeyEnabled = 1;
inline constexpr int kKeyDisabled = 0;
inline constexpr int kKeyExpired = -1;
// The state LookUpKey reports for a candidate that matches no key.
inline constexpr int kKeyNotFound = -999;
inline constexpr std::size_t kKeyLength = 9;  // "KEY" and six digits

// `text` without leading and trailing blanks and control characters (bytes up to 0x20).
std::string_view TrimBlanks(std::string_view text);
// ASCII letters in upper case; every other byte as it is.
std::string UpperAscii(std::string_view text);

// Upper case and trimmed; a text then shorter than 9 characters keeps its first three
// characters and gets zeros inserted after them up to 9 characters ("key12" becomes
// "KEY000012").
std::string NormalizeKey(std::string_view text);
// Where the first "KEY" followed by one to six decimal digits stands in `text`: its
// position and length. With `ignoreCase`, "key" in any letter case counts as well.
std::optional<std::pair<std::size_t, std::size_t>> FindKeyText(std::string_view text,
                                                               bool ignoreCase);
// True for "KEY" followed by exactly six decimal digits.
bool IsValidKey(std::string_view text);
// True for valid keys written back to back, or an empty text.
bool IsValidKeyChain(std::string_view text);
// "KEY" and a random number 000000..999998 drawn from `random`.
std::string NewKeyName(RandomSource& random);

// "Enabled", "Disabled", "Expired", or "Unknown" for any other number.
std::string_view KeyStateName(int state);
// "Permanent", "Temporary", or "" for any other number.
std::string_view KeyTypeName(int type);

}  // namespace kestrova

#pragma once

#include <string>
#include <string_view>

namespace kestrova {

struct PlatformSettings;

// The pass phrase used while the setting PasswordPassPhrase is not given: a letter,
// five digits and two letters.
inline constexpr std::string_view kBuiltInPassPhrase = "K40917mv";

// The pass phrase in effect: the setting, or the built-in one when the setting is empty.
std::string_view effectivePassPhrase(const PlatformSettings& settings);

// The stored form of the SMTP password: two-key Triple-DES (E(K1) D(K2) E(K1) per
// 8-byte block, no chaining) with the key MD5(passPhrase), over the complete 8-byte
// blocks of the text followed by one final block that holds the 0..7 remaining bytes,
// zero-filled, with their count in its last byte; then Base64 with "=" padding.
// An empty password is stored as an empty text. Any failure gives an empty text.
std::string EncipherPassword(std::string_view plain, std::string_view passPhrase);

// Reverses EncipherPassword. A text that is not a stored form made with this pass
// phrase (bad Base64, a length that is not whole blocks, a bad final block) gives an
// empty text.
std::string DecipherPassword(std::string_view stored, std::string_view passPhrase);

}  // namespace kestrova

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

class UserInterface;

// The character set decoded header texts are converted into.
inline constexpr std::string_view kInterfaceCharset = "UTF-8";

// Converts `text` between the Cyrillic 8-bit code pages by their tables. Names are
// compared trimmed and upper-cased; the names understood are "KOI8-R", "KOI8-U",
// "WINDOWS-1251", "IBM866", "ISO-8859-1" (which selects the ISO 8859-5 Cyrillic table,
// not Latin-1) and "UTF-8":
// - source "UTF-8": the text comes back as UTF-8 (the local code page), each byte of a
//   malformed sequence replaced by U+FFFD; the target is not looked at;
// - source equal to target, or a pair outside the supported lists: unchanged, except
//   that a KOI8-R, KOI8-U or IBM866 source with an unsupported target converts to
//   WINDOWS-1251;
// - KOI8-U to WINDOWS-1251 maps the Cyrillic letters only; WINDOWS-1251 to KOI8-U is
//   unchanged; any other pair naming a page without a table (e.g. "KOI8") gives "";
// - otherwise byte by byte: ASCII unchanged, a character missing in the target page
//   becomes "?" (KOI8-R: byte 0x94).
// When the system converter cannot be opened the result is "" and "Can't chage
// string's codepage.\r\n" plus the reason is shown through `ui` (if given).
std::string ConvertCodePage(std::string_view text, std::string_view source, std::string_view target,
                            UserInterface* ui = nullptr);

// `bytes` in character set `charset` (any name iconv knows; an RFC 2231 "*language"
// suffix is ignored) converted to UTF-8. Never fails: an unknown character set keeps
// the bytes, and every byte that cannot be converted (or is not valid UTF-8 when kept)
// becomes U+FFFD.
std::string CharsetToUtf8(std::string_view bytes, std::string_view charset);

// `text` converted from character set `from` to `to` through iconv, exactly: nullopt
// when either name is unknown or some character cannot be expressed in `to`.
std::optional<std::string> ConvertCharset(std::string_view text, std::string_view from,
                                          std::string_view to);

}  // namespace kestrova

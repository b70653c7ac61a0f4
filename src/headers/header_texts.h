#pragma once

#include <string_view>

// Texts of the header operations. They live here rather than in the core catalogue
// because this library may not depend on the core.
namespace kestrova::texts::msg {

inline constexpr std::string_view kHeaderErrorSearchingEncoded =
    "Error searching encoded string.\r\n";
inline constexpr std::string_view kHeaderCantChangeCodePage = "Can't chage string's codepage.\r\n";
inline constexpr std::string_view kHeaderErrorEncoding = "Error encoding string\r\n";
inline constexpr std::string_view kHeaderCantDownloadMessage =
    "Can't download message.\n\rMessage Id: ";

}  // namespace kestrova::texts::msg

namespace kestrova::texts::stored {

// The display name of a recipient whose address stands in no address field.
inline constexpr std::string_view kHeaderNewAddressee = "New Addressee";

}  // namespace kestrova::texts::stored

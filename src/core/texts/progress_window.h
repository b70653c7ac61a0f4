#pragma once

#include <string_view>

// The progress window's own column titles; its title, "Operation" and the buttons live
// with the management texts.
namespace kestrova::texts {

namespace names {
inline constexpr std::string_view kProgressColumnProgress = "Progress";
inline constexpr std::string_view kProgressColumnAccount = "Account";
}  // namespace names

}  // namespace kestrova::texts

#pragma once

#include <string_view>

// Texts of the POP3 session that the catalogue does not hold yet.
namespace kestrova {

// Why the connection failed when the server refuses STLS; its reply follows.
inline constexpr std::string_view kStlsRefused = "The server refused STLS: ";

}  // namespace kestrova

#pragma once

#include <string_view>

// The options dialog's texts that the other areas do not already hold: the upstream
// connection security of an account.
namespace kestrova::texts {

namespace caption {
inline constexpr std::string_view kConnectionSecurity = "Connection security:";
inline constexpr std::string_view kVerifyCertificate = "Verify the server's certificate";
}  // namespace caption

namespace names {
// The entries of "Connection security:", in the order of UpstreamSecurity.
inline constexpr std::string_view kSecurityNone = "None";
inline constexpr std::string_view kSecurityStartTls = "STARTTLS";
inline constexpr std::string_view kSecurityTls = "TLS";
}  // namespace names

}  // namespace kestrova::texts

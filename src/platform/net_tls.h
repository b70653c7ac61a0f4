#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// How a connection to a real server is protected: not at all, by the server's
// STLS/STARTTLS command after the greeting (the protocol code sends it), or by TLS from
// the first byte.
enum class Security { None, StartTls, Tls };

// "none", "starttls", "tls" (any letter case, surrounding blanks allowed); nullopt for
// anything else.
std::optional<Security> parseSecurity(std::string_view text);
std::string_view securityName(Security security);

struct TlsOptions {
    // Check the server's certificate chain against the trust store and its name against
    // the host name; off accepts any certificate.
    bool verify = true;
    // A PEM file of trusted certificates used instead of the system store (tests).
    std::string caFile;
};

}  // namespace kestrova

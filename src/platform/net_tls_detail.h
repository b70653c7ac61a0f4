#pragma once

// OpenSSL behind the network classes; included by src/platform/net_*.cpp only.

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "platform/net_tls.h"

namespace kestrova::detail {

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// A client-side TLS object over the connected socket `fd`, set up to send `hostName` as
// SNI (unless it is an address) and, when options.verify is on, to check the chain and
// the name. nullptr with `error` set when it cannot be made.
SslPtr makeClientTls(int fd, const std::string& hostName, const TlsOptions& options,
                     std::string& error);

// The reason a TLS call on `ssl` failed with `result`, for the user: the certificate
// problem when verification refused the peer, else OpenSSL's error queue (which it
// empties).
std::string describeTlsFailure(SSL* ssl, int result);

// Drops whatever OpenSSL left in this thread's error queue.
void clearTlsErrors();

}  // namespace kestrova::detail

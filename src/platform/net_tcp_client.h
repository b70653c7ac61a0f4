#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/net_socket_connection.h"
#include "platform/net_tls.h"

namespace kestrova {

// A connection to a real server, or why there is none: `status` is None with a
// connection; TimedOut when no address answered within the time-out; Failed (unknown
// host, refused, unreachable, TLS refused) otherwise, the text saying which.
struct ConnectResult {
    std::unique_ptr<SocketConnection> connection;
    LineStatus status;
};

// Opens a TCP connection to `host`:`port`, trying every address the resolver gives
// (IPv4 and IPv6) in its order, each attempt bounded by `connectTimeout` (zero or less:
// the system's own limit). `settings` apply to the new connection.
ConnectResult connectTcp(const std::string& host, int port, const ConnectionSettings& settings,
                         std::chrono::milliseconds connectTimeout);

// connectTcp, then TLS at once (the server speaks TLS from the first byte). The handshake
// is bounded by the settings' time-out, or by `connectTimeout` when they have none.
ConnectResult connectTls(const std::string& host, int port, const ConnectionSettings& settings,
                         std::chrono::milliseconds connectTimeout, const TlsOptions& tls);

// connectTls for Security::Tls, else connectTcp: with StartTls the protocol code sends
// STLS/STARTTLS itself and then calls upgradeToTls().
ConnectResult connectServer(const std::string& host, int port, Security security,
                            const ConnectionSettings& settings,
                            std::chrono::milliseconds connectTimeout, const TlsOptions& tls);

}  // namespace kestrova

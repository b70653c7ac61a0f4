/*
 * Turns account settings into what opening a POP3 connection needs, then opens the one to the real
 * server. The time-out in minutes becomes milliseconds and is placed in the connection settings,
 * and connectPop3Server uses that same value to bound the connect itself.
 */
#include "pop3/pop3_context.h"

#include <cstdint>
#include <utility>

#include "platform/net_tcp_client.h"

namespace kestrova {

using namespace std::chrono_literals;

std::chrono::milliseconds pop3ServerTimeout(const TypeAccountRecord& account) {
    // Widened to 64 bits before multiplying, since 35792 minutes times 60000 would already pass a
    // 32-bit int. Two minutes give 120000 ms, and zero or less gives 0.
    int minutes = account.POP3ServerTimeout;
    return minutes > 0 ? std::chrono::milliseconds(std::int64_t{minutes} * 60000) : 0ms;
}

ConnectionSettings pop3ConnectionSettings(std::chrono::milliseconds timeout) {
    ConnectionSettings settings;
    settings.receiveBufferSize = 131072;
    settings.sendBufferSize = 65536;
    settings.maxLineLength = 1048576;
    settings.timeout = timeout;
    return settings;
}

Pop3ConnectOutcome connectPop3Server(const Pop3ConnectRequest& request) {
    Security security = request.security == Security::Tls ? Security::Tls : Security::None;
    ConnectResult result = connectServer(request.host, request.port, security, request.settings,
                                         request.settings.timeout, request.tls);
    if (!result.connection) {
        return {nullptr, result.status};
    }
    if (request.trace) {
        result.connection->attachTrace(request.trace, request.traceLabel);
    } else {
        result.connection->detachTrace();
    }
    return {std::make_unique<SocketPop3Link>(std::move(result.connection)), {}};
}

}  // namespace kestrova

/*
 * Opens a connection to a server by name and port and hands back either that connection or a
 * status saying why there is none. connectServer picks the plain or the TLS path, and the TLS path
 * first runs the plain one and then upgrades the connection it got. The plain path resolves the
 * name and walks the address list until one attempt gives a usable socket. A failed attempt leaves
 * its reason in a status that the next failure overwrites, so the caller sees the reason of the
 * last one.
 */
#include "platform/net_tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace kestrova {

namespace {

// freeaddrinfo releases a whole list, so this deleter belongs on the head and not on a node
// reached through ai_next.
struct AddressListFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// One attempt: a connected socket, or -1 with `status` saying why.
int connectOne(const addrinfo& address, const ConnectionSettings& settings,
               std::chrono::milliseconds timeout, LineStatus& status) {
    // Non-blocking, so that connect returns at once and poll below can bound the wait; the socket
    // is still non-blocking when it is returned. Close-on-exec is set in the same call, which
    // leaves no moment in which another thread's fork and exec could inherit it.
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      address.ai_protocol);
    if (fd < 0) {
        status = {LineError::Failed, std::string("Socket error: ") + std::strerror(errno), false};
        return -1;
    }
    // Buffer sizes before the handshake, so that the window scale fits them.
    int receive = settings.receiveBufferSize;
    int send = settings.sendBufferSize;
    // Zero or less keeps the system's default size. The result is ignored because a refused size
    // does not stop the connection from working.
    if (receive > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    }
    if (send > 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send, sizeof send);
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return fd;
    }
    if (errno != EINPROGRESS) {
        // The text is built before close(), which may change errno.
        status = {LineError::Failed, std::strerror(errno), false};
        ::close(fd);
        return -1;
    }
    // One fixed deadline on a clock that does not jump: a wait cut short by a signal resumes with
    // the time left, not with a fresh time-out.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // poll takes -1 as no limit, so without a time-out the wait lasts until the system itself
        // gives up on the connect.
        int waitMs = -1;
        if (timeout.count() > 0) {
            // Rounded up, because 0.4 ms left would otherwise become 0 and count as timed out too
            // early; here it becomes a wait of 1 ms.
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now())
                                 .count();
            if (remaining <= 0) {
                status = {LineError::TimedOut, "Connect timed out", false};
                ::close(fd);
                return -1;
            }
            // poll takes an int. A longer wait is cut to INT_MAX ms, about 24.8 days, and the loop
            // then waits again for the rest.
            waitMs = static_cast<int>(std::min<long long>(remaining, INT_MAX));
        }
        pollfd entry{fd, POLLOUT, 0};
        int ready = ::poll(&entry, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            status = {LineError::Failed, std::strerror(errno), false};
            ::close(fd);
            return -1;
        }
        if (ready == 0) {
            continue;  // the deadline check above ends the wait
        }
        // The socket turns writable when the connect has failed as well as when it has succeeded;
        // SO_ERROR tells the two apart, with 0 for success.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error != 0) {
            status = {LineError::Failed, std::strerror(error), false};
            ::close(fd);
            return -1;
        }
        return fd;
    }
}

}  // namespace

// Addresses are tried one after the other, so the time-outs add up: three silent addresses at 10 s
// each take 30 s. The name lookup comes on top and is not bounded by `connectTimeout`.
ConnectResult connectTcp(const std::string& host, int port, const ConnectionSettings& settings,
                         std::chrono::milliseconds connectTimeout) {
    ConnectResult result;
    if (host.empty()) {
        result.status = {LineError::Failed, "No server address", false};
        return result;
    }
    if (port < 1 || port > 65535) {
        result.status = {LineError::Failed, "Invalid port " + std::to_string(port), false};
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type, and it
    // would be tried repeatedly.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved == EAI_ADDRFAMILY || resolved == EAI_NONAME) {
        // AI_ADDRCONFIG hides loopback-only addresses on a machine without other ones.
        hints.ai_flags = AI_NUMERICSERV;
        resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    }
    if (resolved != 0) {
        result.status = {LineError::Failed,
                         "Can't resolve host name " + host + ": " + gai_strerror(resolved), false};
        return result;
    }
    std::unique_ptr<addrinfo, AddressListFree> addresses(found);

    // Stands only if no attempt replaces it.
    LineStatus last{LineError::Failed, "No address for " + host, false};
    for (addrinfo* address = addresses.get(); address; address = address->ai_next) {
        int fd = connectOne(*address, settings, connectTimeout, last);
        if (fd < 0) {
            continue;
        }
        std::string error;
        auto connection = std::make_unique<SocketConnection>(fd, settings, &error);
        if (!error.empty()) {
            last = {LineError::Failed, error, false};
            continue;
        }
        result.connection = std::move(connection);
        result.status = {};
        return result;
    }
    // Only a failure gets the host and port in front, as in "Can't connect to mail:110: Connection
    // refused"; a time-out keeps its short text.
    if (last.error == LineError::Failed) {
        last.text = "Can't connect to " + host + ":" + service + ": " + last.text;
    }
    result.status = last;
    return result;
}

ConnectResult connectTls(const std::string& host, int port, const ConnectionSettings& settings,
                         std::chrono::milliseconds connectTimeout, const TlsOptions& tls) {
    ConnectResult result = connectTcp(host, port, settings, connectTimeout);
    if (!result.connection) {
        return result;
    }
    // Without a time-out of its own the handshake is bounded like the connect.
    std::chrono::milliseconds timeout = result.connection->timeout();
    if (timeout.count() <= 0) {
        result.connection->setTimeout(connectTimeout);
    }
    LineStatus upgraded = result.connection->upgradeToTls(host, tls);
    // Put back whether or not the upgrade worked: with a time-out of 0 and a `connectTimeout` of
    // 15000 ms, the handshake runs under 15000 and later traffic under 0 again.
    result.connection->setTimeout(timeout);
    if (!upgraded.ok()) {
        // Dropped so that a caller who tests only `connection` can't go on in plain text after a
        // failed handshake.
        result.connection.reset();
        result.status = upgraded;
    }
    return result;
}

ConnectResult connectServer(const std::string& host, int port, Security security,
                            const ConnectionSettings& settings,
                            std::chrono::milliseconds connectTimeout, const TlsOptions& tls) {
    if (security == Security::Tls) {
        return connectTls(host, port, settings, connectTimeout, tls);
    }
    // None and StartTls both end here with `tls` unread, so a StartTls caller has to pass the
    // options again to upgradeToTls().
    return connectTcp(host, port, settings, connectTimeout);
}

}  // namespace kestrova

// A whole SMTP relay session on loopback: the input's lines are the mail client's
// dialogue (a line beginning with "C") and the real server's replies (any other line),
// each without its first character. Both scripts are written to their sockets before
// the session starts and end with the peer closing, so the session never waits for a
// time-out. The outgoing processing runs over empty lists in a fresh data directory.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "fuzz_input.h"
#include "platform/net_listener.h"
#include "platform/net_socket_connection.h"
#include "smtp/outgoing_header.h"
#include "smtp/smtp_relay.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova::fuzz {
namespace {

constexpr int kMaxCommands = 100000;
// Bounds every wait of the fake peers; only a broken session comes near it.
constexpr int kPeerWaitMilliseconds = 10000;
// Ten seconds, in steps of 10 ms, for a free local port.
constexpr int kPortWaitAttempts = 1000;

// Waits up to kPeerWaitMilliseconds for `events` on `fd`. The fuzzer's own timer
// signals interrupt waits; an interrupted wait goes on for the time that is left.
bool waitFor(int fd, short events) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(kPeerWaitMilliseconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready >= 0 || errno != EINTR) {
            return ready == 1;
        }
    }
}

// One loopback listening socket for the whole fuzzing process: both the client's
// connection to the relay and the relay's connection to its server are accepted from it.
class LoopbackListener {
  public:
    LoopbackListener() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        require(m_fd >= 0 &&
                    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(m_fd, 16) == 0 &&
                    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                "a loopback listener opens");
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(m_fd); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return m_port; }
    // The next connection, or -1 when none came in time.
    int accept() const {
        if (!waitFor(m_fd, POLLIN)) {
            return -1;
        }
        return ::accept(m_fd, nullptr, nullptr);
    }
    // Tens of thousands of runs a minute leave their closed connections to this port in
    // TIME_WAIT; when every local port toward it is taken, the connection waits for one
    // to be freed instead of failing the run.
    int connect() const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        for (int attempt = 0;; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            require(fd >= 0, "the fake client has a socket");
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                return fd;
            }
            int error = errno;
            // An interrupted connect goes on by itself; its outcome is read once it is done.
            if (error == EINTR && waitFor(fd, POLLOUT)) {
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                    return fd;
                }
            }
            ::close(fd);
            if (error != EADDRNOTAVAIL || attempt >= kPortWaitAttempts) {
                std::fprintf(stderr, "connect: %s\n", std::strerror(error));
                require(false, "the fake client connects");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    int m_fd;
    int m_port = 0;
};

const LoopbackListener& listener() {
    static const LoopbackListener instance;
    return instance;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Reads and drops what the other side sends until it closes.
void drain(int fd) {
    char buffer[4096];
    for (;;) {
        if (!waitFor(fd, POLLIN) || ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
            return;
        }
    }
}

// Closes with a reset so that no connection lingers in TIME_WAIT between runs.
void closeWithReset(int fd) {
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

// A peer that sends its whole script, says it is done and reads until the other side
// closes.
void playPeer(int fd, const std::string& script) {
    writeAll(fd, script);
    ::shutdown(fd, SHUT_WR);
    drain(fd);
    closeWithReset(fd);
}

void runSession(unsigned flags, std::string_view input) {
    std::string clientScript;
    std::string serverScript;
    for (std::string_view line : splitLines(input)) {
        if (line.empty()) {
            continue;
        }
        std::string& script = line.front() == 'C' ? clientScript : serverScript;
        script.append(line.substr(1));
        script.append("\r\n");
    }

    test::IncomingListsFixture fixture;
    TypeAccountRecord& account = fixture.accounts[0];
    account.SMTPServerAddress = "127.0.0.1";
    account.SMTPServerPort = listener().port();
    account.SMTPServerTimeout = 1;
    account.SMTPSecurity = Security::None;
    fixture.options.outgoing.AutoKeyGeneration = (flags & 1u) != 0;
    fixture.options.outgoing.AddToKnown = (flags & 2u) != 0 ? "AUTO" : "ASK";
    OutgoingContext outgoing(fixture.keys, fixture.known, fixture.logs, fixture.sentList,
                             fixture.options, fixture.modes, fixture.ui, fixture.random,
                             [&fixture] { return fixture.now; });
    auto context =
        std::make_shared<SmtpRelayContext>(fixture.accounts, fixture.options, fixture.ui);
    context->outgoing = &outgoing;
    const ListenerEvents events = makeSmtpRelayEvents(context);

    const int clientSide = listener().connect();
    const int relaySide = listener().accept();
    require(relaySide >= 0, "the relay's client connection is accepted");
    writeAll(clientSide, clientScript);
    ::shutdown(clientSide, SHUT_WR);

    std::thread server([&serverScript] {
        const int fd = listener().accept();
        if (fd >= 0) {
            playPeer(fd, serverScript);
        }
    });
    {
        // Released before the server peer is awaited: the session's state holds the
        // relay's connection to it.
        AcceptedConnection client(
            std::make_unique<SocketConnection>(relaySide, smtpListenerSettings()), 0);
        events.onConnect(client);
        for (int commands = 0; client.connection().connected(); ++commands) {
            require(commands < kMaxCommands, "the relay goes on reading its client");
            events.onExecute(client);
        }
        events.onDisconnect(client);
        client.connection().close();
    }
    server.join();
    closeWithReset(clientSide);
}

}  // namespace
}  // namespace kestrova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    runSession(input.selector(), input.rest());
    return 0;
}

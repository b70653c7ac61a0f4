#include "platform/net_socket_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/net_tls_detail.h"

namespace kestrova {

namespace {

// Size of m_buffer, and so the most that one recv() or SSL_read() can add to m_input. A longer
// line takes several rounds of fillBuffer().
constexpr std::size_t kReadChunk = 65536;

std::string systemErrorText(int error) {
    return std::string("Socket error: ") + std::strerror(error);
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the peer is gone.
// While a guard lives, SIGPIPE is blocked in this thread and one raised meanwhile is
// consumed, so the process never dies of it and no process-wide setting is needed.
class SigpipeGuard {
  public:
    // Notes whether SIGPIPE was pending before blocking it, so the destructor can tell an older
    // signal from one raised under the guard.
    SigpipeGuard() {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &m_oldMask);
    }
    ~SigpipeGuard() {
        // A SIGPIPE that was pending beforehand is left for whoever it was meant for. Standard
        // signals don't queue, so a second one could not be told apart from it.
        if (!m_wasPending) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t only;
                sigemptyset(&only);
                sigaddset(&only, SIGPIPE);
                // A zero time-out makes sigtimedwait() take the pending signal without waiting;
                // the loop repeats it only when another signal cut it short.
                timespec zero{};
                while (sigtimedwait(&only, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        // Must come after the signal was consumed: unblocking first would deliver it, and the
        // default action ends the process.
        pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    sigset_t m_oldMask{};
    bool m_wasPending = false;
};

// Returns "" on success, else the reason; closing `fd` after a failure is left to the caller.
// Buffer sizes of zero or less keep the system's defaults.
std::string applySettings(int fd, const ConnectionSettings& settings) {
    int receive = settings.receiveBufferSize;
    int send = settings.sendBufferSize;
    int one = 1;
    if (receive > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive) != 0) {
        return systemErrorText(errno);
    }
    if (send > 0 && setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send, sizeof send) != 0) {
        return systemErrorText(errno);
    }
    // Without this, a short line could be held back until the peer acknowledged the data sent
    // before it.
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        return systemErrorText(errno);
    }
    // The old flags are read first so that O_NONBLOCK is added to them. All waiting belongs in
    // waitFor(); on a blocking socket recv() or SSL_read() could sleep past the deadline.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return systemErrorText(errno);
    }
    return {};
}

}  // namespace

// The OpenSSL session of an upgraded connection. Whether m_tls holds one is what switches reading,
// writing and closing to TLS.
struct SocketConnection::TlsState {
    detail::SslPtr ssl;
};

SocketConnection::SocketConnection(int fd, const ConnectionSettings& settings, std::string* error)
    : m_settings(settings),
      m_readSpin(settings.readSpin),
      m_buffer(std::make_unique<char[]>(kReadChunk)) {
    if (m_settings.maxLineLength == 0 || m_settings.maxLineLength > kMaxLineLength) {
        m_settings.maxLineLength = kMaxLineLength;
    }
    if (fd < 0) {
        if (error) {
            *error = "No socket";
        }
        return;
    }
    std::string problem = applySettings(fd, m_settings);
    if (!problem.empty()) {
        ::close(fd);
        if (error) {
            *error = problem;
        }
        return;
    }
    m_fd = fd;
}

// No other thread may still be inside interrupt() here, since the mutex it locks goes away with
// the object.
SocketConnection::~SocketConnection() {
    close();
}

// The status is stored with a copy of `text` before `text` is moved into the result. The socket
// itself stays open until close().
LineStatus SocketConnection::fail(LineError error, std::string text) {
    m_broken = true;
    m_brokenStatus = LineStatus{error, text, false};
    return LineStatus{error, std::move(text), false};
}

// Our own interrupt or close takes precedence, so the answer is silent even if the peer has ended
// the connection as well.
LineStatus SocketConnection::closedStatus() const {
    if (m_interrupted || m_closedByUs) {
        return LineStatus{LineError::Closed, "Connection closed", true};
    }
    return LineStatus{LineError::Closed, "Connection closed gracefully", false};
}

// Closed is tested before broken, so a broken connection answers Closed once close() has run.
// m_peerClosed is left out on purpose: lines buffered before the peer's end can still be read.
LineStatus SocketConnection::usableStatus() const {
    if (m_interrupted || m_fd < 0) {
        return closedStatus();
    }
    if (m_broken) {
        return m_brokenStatus;
    }
    return {};
}

// A fixed point in time keeps retries from extending the wait: with a time-out of 5000 ms, a
// wake-up after 3000 ms leaves 2000 ms. No value means no limit.
std::optional<SocketConnection::Clock::time_point> SocketConnection::deadlineFor(
    std::chrono::milliseconds timeout) const {
    if (timeout.count() <= 0) {
        return std::nullopt;
    }
    return Clock::now() + timeout;
}

bool SocketConnection::spinUntilReadable(Clock::time_point start,
                                         std::optional<Clock::time_point> deadline) {
    const std::chrono::microseconds window = m_readSpin.next();
    if (window.count() <= 0) {
        return false;
    }
    const Clock::time_point until = deadline ? std::min(start + window, *deadline) : start + window;
    for (;;) {
        const int fd = m_fd;
        if (fd < 0 || m_interrupted) {
            return false;  // the sleeping wait reports it
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, 0);
        if (ready > 0) {
            return true;
        }
        if ((ready < 0 && errno != EINTR) || Clock::now() >= until) {
            return false;
        }
        // Another thread that is ready to run on this core goes first.
        sched_yield();
    }
}

LineStatus SocketConnection::waitFor(Wait what, std::optional<Clock::time_point> deadline) {
    if (what == Wait::Write) {
        return sleepUntilReady(what, deadline);
    }
    const Clock::time_point start = Clock::now();
    LineStatus status =
        spinUntilReadable(start, deadline) ? LineStatus{} : sleepUntilReady(what, deadline);
    m_readSpin.record(Clock::now() - start);
    return status;
}

LineStatus SocketConnection::sleepUntilReady(Wait what, std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (m_interrupted) {
            return closedStatus();
        }
        int fd = m_fd;
        if (fd < 0) {
            return closedStatus();
        }
        int waitMs = -1;
        if (deadline) {
            auto remaining =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (remaining <= 0) {
                return LineStatus{LineError::TimedOut,
                                  what == Wait::Read ? "Read timed out" : "Write timed out", false};
            }
            waitMs = static_cast<int>(std::min<long long>(remaining, INT_MAX));
        }
        pollfd entry{fd, static_cast<short>(what == Wait::Read ? POLLIN : POLLOUT), 0};
        int ready = ::poll(&entry, 1, waitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(LineError::Failed, systemErrorText(errno));
        }
        if (ready > 0) {
            return {};  // readable, writable, hung up or failed: the next call tells which
        }
    }
}

// Adds at least one byte to m_input on success, which need not complete a line; callers search
// again and come back if needed.
LineStatus SocketConnection::fillBuffer(std::optional<Clock::time_point> deadline) {
    // Drops the lines already returned, so the buffer doesn't grow with the life of the
    // connection. m_scanned moves along: a start of 100 and a scan position of 150 become 0 and
    // 50.
    if (m_inputStart > 0) {
        m_input.erase(0, m_inputStart);
        m_scanned -= std::min(m_scanned, m_inputStart);
        m_inputStart = 0;
    }
    for (;;) {
        if (LineStatus usable = usableStatus(); !usable.ok()) {
            return usable;
        }
        if (m_tls) {
            SSL* ssl = m_tls->ssl.get();
            int result;
            int kind;
            int savedErrno;
            {
                // The guard covers only the OpenSSL calls. Its destructor makes system calls of
                // its own, so errno is saved before the block ends.
                SigpipeGuard guard;
                // SSL_get_error() also looks at this thread's error queue, where an entry left by
                // an earlier call would be taken for a failure of this one.
                detail::clearTlsErrors();
                // Cleared so that a zero afterwards means the stream simply ended, which is told
                // apart from a socket error below.
                errno = 0;
                result = SSL_read(ssl, m_buffer.get(), static_cast<int>(kReadChunk));
                savedErrno = errno;
                kind = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
            }
            if (result > 0) {
                m_input.append(m_buffer.get(), static_cast<std::size_t>(result));
                return {};
            }
            // TLS may have to write in order to read, so the direction to wait for comes from
            // OpenSSL and not from the kind of call.
            if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
                LineStatus waited =
                    waitFor(kind == SSL_ERROR_WANT_READ ? Wait::Read : Wait::Write, deadline);
                if (!waited.ok()) {
                    return waited;
                }
                continue;
            }
            // The shutdown() made by interrupt() looks like an end of stream from the peer; this
            // test gives it the silent answer instead.
            if (m_interrupted) {
                return closedStatus();
            }
            // Many servers end a session without a TLS close; an end of stream there
            // is as normal as the close itself.
            if (kind == SSL_ERROR_ZERO_RETURN ||
                (kind == SSL_ERROR_SYSCALL && savedErrno == 0 && ERR_peek_error() == 0)) {
                m_peerClosed = true;
                return closedStatus();
            }
            errno = savedErrno;
            return fail(LineError::Failed, detail::describeTlsFailure(ssl, result));
        }
        ssize_t received = ::recv(m_fd, m_buffer.get(), kReadChunk, 0);
        if (received > 0) {
            m_input.append(m_buffer.get(), static_cast<std::size_t>(received));
            return {};
        }
        // An end of stream. m_peerClosed is set only when the peer caused it, not our own
        // interrupt().
        if (received == 0) {
            if (m_interrupted) {
                return closedStatus();
            }
            m_peerClosed = true;
            return closedStatus();
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            LineStatus waited = waitFor(Wait::Read, deadline);
            if (!waited.ok()) {
                return waited;
            }
            continue;
        }
        if (m_interrupted) {
            return closedStatus();
        }
        return fail(LineError::Failed, systemErrorText(errno));
    }
}

// Called when the unread input holds no line feed. With a limit of 10, 11 such bytes are accepted,
// as the last may be the carriage return, and 12 fail.
LineStatus SocketConnection::awaitMoreInput(std::size_t limit,
                                            std::optional<Clock::time_point> deadline) {
    // The next search starts behind these bytes, so a long line arriving in pieces is not searched
    // from its start each time.
    m_scanned = m_input.size();
    // A carriage return may still follow the longest line before its line feed.
    if (m_input.size() - m_inputStart > limit + 1) {
        return fail(LineError::TooLong, "Line longer than " + std::to_string(limit) + " bytes");
    }
    if (m_peerClosed) {
        return closedStatus();  // an unterminated last line is not a line
    }
    return fillBuffer(deadline);
}

LineStatus SocketConnection::readLine(std::string& line) {
    return readLine(line, m_settings.timeout);
}

// One deadline covers the whole line, so a peer sending a byte at a time can't stretch it. `line`
// is empty after a failure, while a partial line stays in m_input.
LineStatus SocketConnection::readLine(std::string& line, std::chrono::milliseconds timeout) {
    line.clear();
    if (LineStatus usable = usableStatus(); !usable.ok()) {
        return usable;
    }
    const std::size_t limit = m_settings.maxLineLength;
    auto deadline = deadlineFor(timeout);
    for (;;) {
        std::size_t feed = m_input.find('\n', std::max(m_scanned, m_inputStart));
        if (feed != std::string::npos) {
            std::size_t end = feed;
            // The first test keeps an empty line from looking at a byte before its own start. Only
            // one carriage return is dropped: "abc\r\r\n" gives "abc\r".
            if (end > m_inputStart && m_input[end - 1] == '\r') {
                --end;
            }
            // Needed besides the check in awaitMoreInput(), which a line arriving together with
            // its line feed doesn't pass through.
            if (end - m_inputStart > limit) {
                return fail(LineError::TooLong,
                            "Line longer than " + std::to_string(limit) + " bytes");
            }
            line.assign(m_input, m_inputStart, end - m_inputStart);
            // Only the position moves; the bytes are erased at the next fillBuffer(), so taking
            // many short lines from one chunk doesn't shift the rest each time.
            m_inputStart = feed + 1;
            m_scanned = m_inputStart;
            if (m_inputStart == m_input.size()) {
                m_input.clear();
                m_inputStart = 0;
                m_scanned = 0;
            }
            if (m_trace) {
                m_trace->received(line);
            }
            return {};
        }
        if (LineStatus more = awaitMoreInput(limit, deadline); !more.ok()) {
            return more;
        }
    }
}

LineStatus SocketConnection::readMultiLineReply(std::string& text) {
    return readMultiLineReply(text, m_settings.timeout);
}

// `text` is appended to, not cleared. Each readLine() starts a new deadline, so the whole reply
// may take longer than `timeout`. A stuffed line ".." doesn't equal "." and so doesn't end it.
LineStatus SocketConnection::readMultiLineReply(std::string& text,
                                                std::chrono::milliseconds timeout) {
    std::string line;
    for (;;) {
        LineStatus status = readLine(line, timeout);
        if (!status.ok()) {
            return status;
        }
        text += line;
        text += "\r\n";
        if (line == ".") {
            return {};
        }
    }
}

// Copies runs of lines instead of single ones, breaking a run only to insert a carriage return.
// For "a\r\nb\nc\r\n" it appends "a\r\nb", then "\r\n", then "c\r\n".
LineStatus SocketConnection::readDataLines(std::string& out, bool& ended,
                                           std::chrono::milliseconds timeout) {
    ended = false;
    if (LineStatus usable = usableStatus(); !usable.ok()) {
        return usable;
    }
    const std::size_t limit = m_settings.maxLineLength;
    auto deadline = deadlineFor(timeout);
    for (;;) {
        // Taken anew in each round, because awaitMoreInput() may move or reallocate the contents
        // of m_input.
        const char* data = m_input.data();
        const std::size_t size = m_input.size();
        std::size_t lineStart = m_inputStart;
        std::size_t pending = m_inputStart;  // first byte not yet appended to `out`
        std::size_t from = std::max(m_scanned, m_inputStart);
        bool any = false;
        while (!ended && from < size) {
            const void* found = std::memchr(data + from, '\n', size - from);
            if (!found) {
                break;
            }
            const std::size_t feed =
                static_cast<std::size_t>(static_cast<const char*>(found) - data);
            const bool carriage = feed > lineStart && data[feed - 1] == '\r';
            const std::size_t length = (carriage ? feed - 1 : feed) - lineStart;
            // After good lines, the loop stops with lineStart at the long one; the next call meets
            // it first and fails there. Nothing has been appended when this fails, since `any` is
            // still false.
            if (length > limit) {
                if (any) {
                    break;
                }
                return fail(LineError::TooLong,
                            "Line longer than " + std::to_string(limit) + " bytes");
            }
            if (m_trace) {
                m_trace->received(std::string_view(data + lineStart, length));
            }
            // Ends the loop after this line. A stuffed ".." has length 2 and passes as data.
            ended = length == 1 && data[lineStart] == '.';
            // The text is copied up to the bare line feed, which CR LF then replaces; the next run
            // starts behind it.
            if (!carriage) {
                out.append(data + pending, feed - pending);
                out += "\r\n";
                pending = feed + 1;
            }
            lineStart = feed + 1;
            from = lineStart;
            any = true;
        }
        // Returns with whatever lines are complete, without waiting for the final "."; an
        // unfinished line stays buffered.
        if (any) {
            out.append(data + pending, lineStart - pending);
            if (lineStart == size) {
                m_input.clear();
                m_inputStart = 0;
                m_scanned = 0;
            } else {
                m_inputStart = lineStart;
                m_scanned = lineStart;
            }
            return {};
        }
        if (LineStatus more = awaitMoreInput(limit, deadline); !more.ok()) {
            return more;
        }
    }
}

// Loops because one call may take only part of the data; what was sent is cut off the front. A
// time-out goes through fail(), as later data would follow a broken-off piece.
LineStatus SocketConnection::sendAll(std::string_view data,
                                     std::optional<Clock::time_point> deadline) {
    while (!data.empty()) {
        if (LineStatus usable = usableStatus(); !usable.ok()) {
            return usable;
        }
        if (m_tls) {
            SSL* ssl = m_tls->ssl.get();
            // SSL_write() takes an int length, so a larger block goes out in several pieces.
            int piece = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
            int result;
            int kind;
            int savedErrno;
            {
                SigpipeGuard guard;
                detail::clearTlsErrors();
                errno = 0;
                // After a wait, OpenSSL expects the same write to be repeated. `data` is unchanged
                // then, so pointer and length are the same again.
                result = SSL_write(ssl, data.data(), piece);
                savedErrno = errno;
                kind = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
            }
            if (result > 0) {
                data.remove_prefix(static_cast<std::size_t>(result));
                continue;
            }
            if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
                LineStatus waited =
                    waitFor(kind == SSL_ERROR_WANT_READ ? Wait::Read : Wait::Write, deadline);
                if (!waited.ok()) {
                    return waited.error == LineError::TimedOut ? fail(waited.error, waited.text)
                                                               : waited;
                }
                continue;
            }
            if (m_interrupted) {
                return closedStatus();
            }
            // A write into a connection the peer has shut counts as a normal close, not as a
            // failure.
            if (kind == SSL_ERROR_ZERO_RETURN ||
                (kind == SSL_ERROR_SYSCALL && savedErrno == EPIPE)) {
                m_peerClosed = true;
                return closedStatus();
            }
            errno = savedErrno;
            return fail(LineError::Failed, detail::describeTlsFailure(ssl, result));
        }
        // MSG_NOSIGNAL turns SIGPIPE into EPIPE for this call, so the plain path needs no
        // SigpipeGuard.
        ssize_t sent = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            LineStatus waited = waitFor(Wait::Write, deadline);
            if (!waited.ok()) {
                // Part of the data may be out: the stream can't be resumed.
                return waited.error == LineError::TimedOut ? fail(waited.error, waited.text)
                                                           : waited;
            }
            continue;
        }
        if (m_interrupted) {
            return closedStatus();
        }
        if (sent < 0 && errno == EPIPE) {
            m_peerClosed = true;
            return closedStatus();
        }
        // A result of zero sets no errno, so EIO supplies the text.
        return fail(LineError::Failed, systemErrorText(sent < 0 ? errno : EIO));
    }
    return {};
}

// Needs m_trace to be set. "a\r\nb" is traced as "a" and "b"; a final line feed adds no empty
// line, because nothing is left after it.
void SocketConnection::traceBlock(std::string_view data) {
    while (!data.empty()) {
        std::size_t feed = data.find('\n');
        std::string_view line = data.substr(0, feed);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        m_trace->sent(line);
        if (feed == std::string_view::npos) {
            break;
        }
        data.remove_prefix(feed + 1);
    }
}

LineStatus SocketConnection::writeLine(std::string_view line) {
    if (LineStatus usable = usableStatus(); !usable.ok()) {
        return usable;
    }
    // Line and line end are joined first: with TCP_NODELAY, two sends could leave as two packets.
    std::string out;
    out.reserve(line.size() + 2);
    out += line;
    out += "\r\n";
    // Traced before sending, so the trace also shows a line whose sending failed.
    if (m_trace) {
        m_trace->sent(line);
    }
    return sendAll(out, deadlineFor(m_settings.timeout));
}

LineStatus SocketConnection::writeBlock(std::string_view data) {
    if (LineStatus usable = usableStatus(); !usable.ok()) {
        return usable;
    }
    if (m_trace) {
        traceBlock(data);
    }
    return sendAll(data, deadlineFor(m_settings.timeout));
}

// The session stays local until the handshake is complete, so m_tls is never set to a
// half-negotiated one. A failed attempt can't fall back to plain text, as fail() blocks later
// calls.
LineStatus SocketConnection::upgradeToTls(const std::string& hostName, const TlsOptions& options) {
    if (LineStatus usable = usableStatus(); !usable.ok()) {
        return usable;
    }
    if (m_tls) {
        return fail(LineError::Failed, "TLS is already on");
    }
    // Plain and TLS reads share m_input, so a leftover plain line would be returned later as if it
    // had come through TLS. Bytes still in the socket are instead read by the handshake, as TLS
    // data.
    if (m_inputStart < m_input.size()) {
        return fail(LineError::Failed, "The server sent data before the TLS negotiation");
    }
    std::string error;
    detail::SslPtr ssl = detail::makeClientTls(m_fd, hostName, options, error);
    if (!ssl) {
        return fail(LineError::Failed, error);
    }
    // Covers all rounds of the handshake together, not each wait.
    auto deadline = deadlineFor(m_settings.timeout);
    for (;;) {
        int result;
        int kind;
        int savedErrno;
        {
            SigpipeGuard guard;
            detail::clearTlsErrors();
            errno = 0;
            result = SSL_connect(ssl.get());
            savedErrno = errno;
            kind = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), result);
        }
        if (result == 1) {
            break;
        }
        if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
            LineStatus waited =
                waitFor(kind == SSL_ERROR_WANT_READ ? Wait::Read : Wait::Write, deadline);
            if (waited.error == LineError::TimedOut) {
                return fail(LineError::TimedOut, "TLS negotiation timed out");
            }
            if (!waited.ok()) {
                return waited;
            }
            continue;
        }
        if (m_interrupted) {
            return closedStatus();
        }
        errno = savedErrno;
        return fail(LineError::Failed, detail::describeTlsFailure(ssl.get(), result));
    }
    if (m_trace) {
        m_trace->note(std::string("TLS on: ") + SSL_get_version(ssl.get()) + " " +
                      SSL_get_cipher_name(ssl.get()));
    }
    m_tls = std::make_unique<TlsState>(TlsState{std::move(ssl)});
    return {};
}

// Data already received is tested before the peer's close, so a loop that runs while connected()
// still gets lines sent just before the end.
bool SocketConnection::connected() const {
    int fd = m_fd;
    if (fd < 0 || m_interrupted || m_broken) {
        return false;
    }
    if (m_inputStart < m_input.size()) {
        return true;
    }
    // Bytes OpenSSL has already decrypted have left the socket, so the poll below would not see
    // them.
    if (m_tls && SSL_pending(m_tls->ssl.get()) > 0) {
        return true;
    }
    if (m_peerClosed) {
        return false;
    }
    pollfd entry{fd, POLLIN, 0};
    // Nothing to read means no sign of an end, so an idle connection counts as open.
    if (::poll(&entry, 1, 0) <= 0) {
        return true;
    }
    // A hang-up alone isn't tested here, because unread data may remain; the peek below decides.
    if (entry.revents & (POLLERR | POLLNVAL)) {
        return false;
    }
    char probe;
    // Peeking leaves the byte for the real read. Under TLS it is still encrypted, and only a read
    // can tell whether it is data or a close.
    ssize_t peeked = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0) {
        m_peerClosed = true;
        return false;
    }
    return peeked > 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

void SocketConnection::close() {
    if (m_fd < 0) {
        return;
    }
    // OpenSSL forbids SSL_shutdown() after a fatal error, and after an interrupt or the peer's end
    // a closing message has no use.
    if (m_tls && !m_broken && !m_interrupted && !m_peerClosed) {
        SigpipeGuard guard;
        SSL_shutdown(m_tls->ssl.get());  // one try, never waits: the close is ours anyway
        detail::clearTlsErrors();
    }
    m_tls.reset();
    int fd;
    {
        // The descriptor is withdrawn under the lock before it is closed. Otherwise interrupt()
        // could shut down a number the system had meanwhile given to another socket.
        std::lock_guard lock(m_fdMutex);
        fd = m_fd.exchange(-1);
    }
    ::close(fd);
    m_closedByUs = true;
    if (m_trace) {
        m_trace->note("closed");
    }
}

// The flag is set before shutdown(), so the thread this wakes finds it and answers silently. The
// descriptor is not closed here, as its owner may be using it in poll() or recv(). Nothing resets
// the flag.
void SocketConnection::interrupt() {
    m_interrupted = true;
    std::lock_guard lock(m_fdMutex);
    int fd = m_fd;
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

std::string SocketConnection::peerAddress() const {
    int fd = m_fd;
    if (fd < 0) {
        return {};
    }
    // Large enough for either address family; ss_family then tells which one was filled in.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (address.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        // The brackets separate the colons of an IPv6 address from the one before the port.
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    return {};
}

// A null trace detaches. Otherwise emplace() replaces the channel attached before, so the latest
// label applies.
void SocketConnection::attachTrace(std::shared_ptr<DebugTrace> trace, std::string label) {
    if (!trace) {
        m_trace.reset();
        return;
    }
    m_trace.emplace(std::move(trace), std::move(label));
}

void SocketConnection::detachTrace() {
    m_trace.reset();
}

void SocketConnection::traceNote(std::string_view text) {
    if (m_trace) {
        m_trace->note(text);
    }
}

}  // namespace kestrova

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line_connection.h"
#include "platform/net_debug_trace.h"
#include "platform/net_tls.h"
#include "platform/read_spin.h"

namespace kestrova {

// Settings of a connection, the same toward the mail client and toward the real server.
struct ConnectionSettings {
    int receiveBufferSize = 131072;  // SO_RCVBUF
    int sendBufferSize = 65536;      // SO_SNDBUF
    // Longest line a read accepts, line end excluded; at most LineConnection::kMaxLineLength.
    std::size_t maxLineLength = LineConnection::kMaxLineLength;
    // Time-out of reads that name none, and of writes and the TLS handshake; zero or less
    // waits without limit (reads from the mail client).
    std::chrono::milliseconds timeout{0};
    // How long a read waits awake for a peer that answered its last wait within this
    // time (see ReadSpin); zero always sleeps.
    std::chrono::microseconds readSpin{200};
};

// A buffered line connection over a TCP socket, plain or TLS, with TCP_NODELAY set.
// Used on both sides of the proxy: accepted from the mail client by a Listener and
// opened to the real server by connectTcp().
//
// Results use LineConnection's vocabulary:
//   None      - done;
//   Closed    - the peer ended the connection normally (end of stream, TLS close or a
//               write into a connection the peer has shut), or it is not open; `silent`
//               is set when our own side ended it (close(), interrupt());
//   TimedOut  - nothing complete within the time-out; after a read, data read so far
//               stays buffered and a later read goes on from it; after a write or the
//               TLS negotiation, the connection is unusable;
//   TooLong   - a line longer than maxLineLength; the connection is unusable afterwards;
//   Failed    - any other socket or TLS failure; `text` says which; unusable afterwards.
// A timeout of zero or less waits without limit. Not safe for concurrent use, except
// interrupt(), which any thread may call.
class SocketConnection final : public LineConnection {
  public:
    // Takes ownership of the connected socket `fd` (closed on failure too) and applies
    // `settings` to it. A socket that refuses the settings is closed: connected() is then
    // false and `error`, when given, says why.
    SocketConnection(int fd, const ConnectionSettings& settings, std::string* error = nullptr);
    ~SocketConnection() override;
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    // Sends `line` followed by CR LF, in one piece.
    LineStatus writeLine(std::string_view line) override;
    // Sends `data` exactly as given, in one piece: a reply or a multi-line answer
    // assembled locally goes out together (no delayed-ACK stall between its lines).
    LineStatus writeBlock(std::string_view data);

    // Reads up to a line feed; a carriage return before it is dropped. Bytes after the
    // line stay buffered for the next read.
    LineStatus readLine(std::string& line, std::chrono::milliseconds timeout) override;
    // The same with the settings' time-out.
    LineStatus readLine(std::string& line);
    // Reads a whole multi-line reply as it came, for relaying: every line up to and
    // including the lone "." is appended to `text` with CR LF, dot-stuffing kept.
    // `timeout` applies to each line. On failure `text` keeps the lines read so far.
    LineStatus readMultiLineReply(std::string& text, std::chrono::milliseconds timeout);
    LineStatus readMultiLineReply(std::string& text);
    // Reads the next lines of a multi-line reply for relaying as they arrive: waits (up to
    // `timeout`) only while no complete line is buffered, then appends every complete
    // line buffered to `out` as it came, except that a line ended by a bare line feed
    // gains its carriage return; dot-stuffing is kept. Stops after the lone "." with
    // `ended` set; bytes after it stay buffered for the next read. Line limit and trace
    // as readLine; a line over the limit fails only once the lines before it were
    // handed out. On failure `out` is unchanged.
    LineStatus readDataLines(std::string& out, bool& ended, std::chrono::milliseconds timeout);

    // Negotiates TLS as the client over the open connection (after STLS/STARTTLS was
    // accepted, or at once for implicit TLS), sending `hostName` as SNI and checking the
    // certificate against it unless options.verify is off. Data the server sent before
    // the negotiation is refused (Failed), so nothing unprotected passes as protected.
    // The handshake is bounded by the settings' time-out. On failure the connection is
    // unusable.
    LineStatus upgradeToTls(const std::string& hostName, const TlsOptions& options);
    LineStatus upgradeToTls(const std::string& hostName, bool verify) {
        return upgradeToTls(hostName, TlsOptions{verify, {}});
    }
    bool isTls() const { return m_tls != nullptr; }

    // Open and not known to be ended by either side. A peer that closed is noticed
    // without blocking once everything it sent before has been read.
    bool connected() const;
    // Closes the socket (a TLS close is sent first when possible). Safe to repeat.
    void close();
    // Makes a read or write blocked in another thread return at once (Closed, silent)
    // and every later one too; the owning thread still calls close(). Any thread.
    void interrupt();

    void setTimeout(std::chrono::milliseconds timeout) { m_settings.timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_settings.timeout; }
    const ConnectionSettings& settings() const { return m_settings; }
    // "address:port" of the other side, empty when unknown.
    std::string peerAddress() const;

    // Every line written and read from now on goes to `trace` (credentials masked)
    // under `label`. detachTrace() stops it.
    void attachTrace(std::shared_ptr<DebugTrace> trace, std::string label);
    void detachTrace();
    // A line about the connection itself into the attached trace, if any.
    void traceNote(std::string_view text);

  private:
    struct TlsState;
    enum class Wait { Read, Write };
    using Clock = std::chrono::steady_clock;

    // Marks the connection unusable: every later call answers the same.
    LineStatus fail(LineError error, std::string text);
    LineStatus fillBuffer(std::optional<Clock::time_point> deadline);
    // No whole line is buffered: fails when the partial one is over `limit` or the peer
    // has closed, else reads more.
    LineStatus awaitMoreInput(std::size_t limit, std::optional<Clock::time_point> deadline);
    LineStatus sendAll(std::string_view data, std::optional<Clock::time_point> deadline);
    // Until the socket is ready for `what`: a read spins first when m_readSpin says so.
    LineStatus waitFor(Wait what, std::optional<Clock::time_point> deadline);
    LineStatus sleepUntilReady(Wait what, std::optional<Clock::time_point> deadline);
    // Polls without sleeping for as long as m_readSpin allows and the deadline leaves;
    // true when the socket became ready meanwhile.
    bool spinUntilReadable(Clock::time_point start, std::optional<Clock::time_point> deadline);
    LineStatus closedStatus() const;
    LineStatus usableStatus() const;
    std::optional<Clock::time_point> deadlineFor(std::chrono::milliseconds timeout) const;
    void traceBlock(std::string_view data);

    std::atomic<int> m_fd{-1};
    mutable std::mutex m_fdMutex;  // between close() and interrupt() in another thread
    std::atomic<bool> m_interrupted{false};
    bool m_closedByUs = false;
    mutable bool m_peerClosed = false;
    bool m_broken = false;
    LineStatus m_brokenStatus;  // what every call answers once m_broken is set
    ConnectionSettings m_settings;
    ReadSpin m_readSpin;
    std::unique_ptr<TlsState> m_tls;
    std::unique_ptr<char[]> m_buffer;  // one read's worth
    std::string m_input;               // received, not yet returned
    std::size_t m_inputStart = 0;      // start of the unread part of m_input
    std::size_t m_scanned = 0;         // m_input holds no line feed before this position
    std::optional<TraceChannel> m_trace;
};

}  // namespace kestrova

#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/line_connection.h"
#include "platform/net_socket_connection.h"
#include "platform/net_tls.h"

namespace kestrova {

// One side of the POP3 relay - the mail client or the real server - as the session uses
// it. Results use LineConnection's vocabulary (None, Closed, TimedOut, TooLong, Failed;
// `silent` when our own side ended the connection). Owned by one session thread, except
// interrupt(), which any thread may call.
class Pop3Link {
  public:
    virtual ~Pop3Link() = default;

    // Reads up to a line feed (the carriage return before it dropped); a timeout of zero
    // or less waits without limit.
    virtual LineStatus readLine(std::string& line, std::chrono::milliseconds timeout) = 0;
    // Reads the next lines of a multi-line reply, at least one, for relaying: each is
    // appended to `out` with CR LF, dot-stuffing kept; `ended` is set after the lone ".".
    // A link may hand out every complete line it already holds at once; the default reads
    // a single line. On failure `out` is unchanged.
    virtual LineStatus readDataLines(std::string& out, bool& ended,
                                     std::chrono::milliseconds timeout);
    // Sends `line` followed by CR LF.
    virtual LineStatus writeLine(std::string_view line) = 0;
    // Sends `data` exactly as given (whole lines with their CR LF), in one piece.
    virtual LineStatus writeBlock(std::string_view data) = 0;
    // Negotiates TLS as the client after the server accepted STLS.
    virtual LineStatus upgradeToTls(const std::string& hostName, const TlsOptions& options) = 0;

    // Open and not known to be ended by either side.
    virtual bool connected() const = 0;
    // Closes without a word to the peer (never QUIT). Safe to repeat.
    virtual void close() = 0;
    // Makes a blocked read or write return at once, and every later one too. Any thread.
    virtual void interrupt() = 0;
    // Stops writing to the debug trace, if one is attached.
    virtual void detachTrace() {}
};

// A Pop3Link over a socket connection, owning it or not.
class SocketPop3Link final : public Pop3Link {
  public:
    explicit SocketPop3Link(std::unique_ptr<SocketConnection> owned);
    // `borrowed` must outlive the link (the listener's client connection).
    explicit SocketPop3Link(SocketConnection& borrowed);

    LineStatus readLine(std::string& line, std::chrono::milliseconds timeout) override;
    LineStatus readDataLines(std::string& out, bool& ended,
                             std::chrono::milliseconds timeout) override;
    LineStatus writeLine(std::string_view line) override;
    LineStatus writeBlock(std::string_view data) override;
    LineStatus upgradeToTls(const std::string& hostName, const TlsOptions& options) override;
    bool connected() const override;
    void close() override;
    void interrupt() override;
    void detachTrace() override;

    SocketConnection& connection() { return *m_connection; }

  private:
    std::unique_ptr<SocketConnection> m_owned;
    SocketConnection* m_connection;
};

}  // namespace kestrova

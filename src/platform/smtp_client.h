#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_debug_trace.h"
#include "platform/net_tls.h"

namespace kestrova {

class SocketConnection;

// Where an SMTP client stands toward one real server.
struct SmtpSettings {
    std::string host;
    int port = 25;
    Security security = Security::None;
    // Certificate checks for Tls and StartTls (a CA file replaces the system store in tests).
    TlsOptions tls;
    // Bounds the connect, the TLS handshake, every write and every single reply read.
    std::chrono::milliseconds timeout{60000};
    // The EHLO/HELO argument; empty: this machine's host name.
    std::string localName;
    // Authenticate with `user` and the deciphered `password` (LOGIN, else PLAIN).
    bool authenticate = false;
    std::string user;
    std::string password;
    // When set, the whole dialogue is traced (credentials masked) under `traceLabel`.
    std::shared_ptr<DebugTrace> trace;
    std::string traceLabel = "SMTP";
};

// The step of the dialogue that failed.
enum class SmtpStep {
    None,
    Connect,      // TCP connect or implicit TLS
    Greeting,     // the server's first reply
    Hello,        // EHLO, then HELO
    StartTls,     // STARTTLS and the TLS negotiation after it
    Auth,         // AUTH LOGIN / AUTH PLAIN
    MailFrom,     // MAIL FROM
    RecipientTo,  // RCPT TO
    Data,         // the DATA command
    Message,      // the message text and the server's reply to its end
    Quit,
};

enum class SmtpFailure {
    None,
    Permanent,  // the server refused with a 5xx reply
    Temporary,  // the server refused with a 4xx reply
    Transport,  // connect, TLS, time-out, closed or broken connection
    Protocol,   // the server answered something that is not the expected SMTP reply
    Local,      // we would not go on: STARTTLS or a usable AUTH method missing, bad address
};

// Outcome of an SMTP client call. On failure `text` says what failed for the user and,
// when the server refused, ends with the server's reply lines verbatim (joined by "\n"),
// e.g. "RCPT TO:<x@y> refused: 550 5.1.1 <x@y>: Recipient address rejected: User unknown".
// `reply` holds those lines alone and `code` their code (0 without a reply). No text ever
// holds the password or a line of the AUTH exchange other than the server's final reply.
struct SmtpResult {
    SmtpStep step = SmtpStep::None;
    SmtpFailure failure = SmtpFailure::None;
    std::string text;
    std::string reply;
    int code = 0;

    bool ok() const { return failure == SmtpFailure::None; }
    bool permanent() const { return failure == SmtpFailure::Permanent; }
};

// A client submitting messages to one real SMTP server: connect() (greeting, EHLO,
// STARTTLS, AUTH), then send() any number of times, then quit(). Every command is written
// in one piece and every reply read is bounded by the settings' time-out; a reply may
// have at most kMaxReplyLines lines of at most 1 MiB each. After a transport or protocol
// failure the connection is closed and a new connect() is needed. Owned by one thread;
// only interrupt() may be called from another.
class SmtpClient {
  public:
    static constexpr std::size_t kMaxReplyLines = 1000;

    explicit SmtpClient(SmtpSettings settings);
    // Closes the connection without QUIT.
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    const SmtpSettings& settings() const { return m_settings; }
    // Takes effect at the next connect().
    void setSettings(SmtpSettings settings) { m_settings = std::move(settings); }

    // Connects (closing any earlier connection first), reads the greeting, says EHLO
    // (HELO when EHLO is refused), negotiates STARTTLS when the settings ask for it and
    // authenticates when they ask for it. With StartTls a server that does not offer
    // STARTTLS, or refuses it, is left before anything else is sent. On failure the
    // connection is closed (after a polite QUIT when the server refused something).
    SmtpResult connect();

    // Submits `message` from `from` to every address of `recipients` (addresses with or
    // without angle brackets). `message` is the message text without an end-of-data
    // marker: line ends are made CR LF, lines beginning with "." are doubled, and the end
    // marker is added. Any refused recipient fails the whole transaction, which is then
    // reset, so nothing is delivered to only some of them; the connection stays usable
    // after a refusal.
    SmtpResult send(std::string_view from, const std::vector<std::string>& recipients,
                    std::string_view message);

    // Sends QUIT, reads the reply and closes. Without a connection: success.
    SmtpResult quit();
    // Closes at once, without QUIT. Safe to repeat.
    void disconnect();
    bool connected() const;

    // Makes a call blocked in another thread end at once with a transport failure. Any
    // thread; the owner still calls disconnect() or connect().
    void interrupt();

    // What the server's EHLO reply listed after its first line ("PIPELINING",
    // "AUTH LOGIN PLAIN", ...), as sent; empty after HELO.
    const std::vector<std::string>& capabilities() const { return m_capabilities; }

    // The dot-stuffed DATA text of `message` with CR LF line ends and the end marker.
    static std::string encodeData(std::string_view message);

  private:
    struct Reply {
        int code = 0;
        std::vector<std::string> lines;
        std::string joined() const;
    };

    SmtpResult readReply(SmtpStep step, std::string_view after, Reply& reply);
    SmtpResult command(SmtpStep step, std::string_view line, std::string_view shown, Reply& reply);
    SmtpResult refusal(SmtpStep step, std::string_view shown, const Reply& reply);
    SmtpResult transport(SmtpStep step, SmtpFailure failure, std::string text);
    SmtpResult hello();
    SmtpResult startTls();
    SmtpResult authenticate();
    SmtpResult authLogin();
    SmtpResult authPlain();
    bool offers(std::string_view keyword) const;
    bool offersAuth(std::string_view mechanism, bool& anyAuth) const;
    void resetTransaction();
    // QUIT without waiting for much, then close; for a refused connect().
    void leave();
    void closeConnection();

    SmtpSettings m_settings;
    std::unique_ptr<SocketConnection> m_connection;
    mutable std::mutex m_connectionMutex;  // between closeConnection() and interrupt()
    std::vector<std::string> m_capabilities;
    std::string m_localName;
};

}  // namespace kestrova

/*
 * Carries on the client side of an SMTP session over one connection, strictly one command and one
 * reply at a time. Commands go through command() and readReply(), which report success once a
 * complete, well-formed reply has arrived; the calling step then judges its code and turns an
 * unwanted one into a result with refusal(). Broken connections and malformed replies go through
 * transport(), which closes the connection, so later steps test m_connection before using it.
 * connect() must succeed before send(), and a refused envelope is followed by RSET so that the
 * session can take another message.
 */
#include "platform/smtp_client.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/net_socket_connection.h"
#include "platform/net_tcp_client.h"

namespace kestrova {

namespace {

// A QUIT on the way out of a refused session waits no longer than this for its reply.
constexpr std::chrono::milliseconds kLeaveWait{1000};

// Base64 gives 4 characters for each started group of 3 bytes: 4 bytes need 4 * ((4 + 2) / 3) = 8.
// EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
std::string base64(std::string_view data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(data.data()),
                                 static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(std::max(length, 0)));
    return out;
}

// Changes ASCII letters only, so keyword comparisons don't depend on the locale.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The address between the angle brackets of an envelope command; false when it could
// smuggle a second command or break the brackets.
bool envelopeAddress(std::string_view text, std::string& address) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    // One enclosing pair is removed, so "<a@b>" and "a@b" give the same address. "<>" gives an
    // empty one, which send() accepts as a sender but not as a recipient.
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
        text = text.substr(1, text.size() - 2);
    }
    for (char c : text) {
        // CR and LF fall under 0x20. The cast keeps bytes from 0x80 up, negative where char is
        // signed, from being taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '<' || c == '>') {
            return false;
        }
    }
    address = text;
    return true;
}

std::string machineName() {
    // The zeroed array and the byte held back from gethostname() keep the name terminated even if
    // it is cut short.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    std::string result(name);
    // The name becomes the EHLO argument, so one with any other character, such as an underscore,
    // is replaced as a whole by "localhost".
    bool usable = std::all_of(result.begin(), result.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' ||
               c == '.';
    });
    return usable ? result : "localhost";
}

// Meant for replies the caller did not want: a 250 where 354 was expected is neither 4xx nor 5xx
// and so counts as a protocol failure.
SmtpFailure failureOf(int code) {
    if (code >= 500 && code <= 599) {
        return SmtpFailure::Permanent;
    }
    if (code >= 400 && code <= 499) {
        return SmtpFailure::Temporary;
    }
    return SmtpFailure::Protocol;
}

}  // namespace

std::string SmtpClient::Reply::joined() const {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += line;
    }
    return text;
}

SmtpClient::SmtpClient(SmtpSettings settings) : m_settings(std::move(settings)) {}

SmtpClient::~SmtpClient() {
    closeConnection();
}

bool SmtpClient::connected() const {
    return m_connection && m_connection->connected();
}

void SmtpClient::interrupt() {
    // Holding the lock during the call keeps closeConnection() from taking and destroying the
    // connection while it is being interrupted.
    std::lock_guard lock(m_connectionMutex);
    if (m_connection) {
        m_connection->interrupt();
    }
}

void SmtpClient::disconnect() {
    closeConnection();
}

void SmtpClient::closeConnection() {
    std::unique_ptr<SocketConnection> connection;
    {
        // The pointer is taken out under the lock and closed after it is released. An interrupt()
        // that comes later finds null, and a second close has nothing to do.
        std::lock_guard lock(m_connectionMutex);
        connection = std::move(m_connection);
    }
    if (connection) {
        connection->close();
    }
}

std::string SmtpClient::encodeData(std::string_view message) {
    std::string data;
    data.reserve(message.size() + message.size() / 32 + 8);
    // True at the start too, so a dot that opens the message is doubled: ".a\nb" becomes "..a",
    // "b" and ".", each ended by CR LF.
    bool lineStart = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (c == '\r' || c == '\n') {
            // A CR LF pair is consumed as one line end; a lone CR or a lone LF also becomes CR LF.
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
                ++i;
            }
            data += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.') {
            data += '.';
        }
        data += c;
        lineStart = false;
    }
    // The end marker must stand on a line of its own, so an unfinished last line is closed first.
    // An empty message gives just the marker.
    if (!lineStart) {
        data += "\r\n";
    }
    data += ".\r\n";
    return data;
}

// Closes before the result is built, so callers can return it directly; a following leave() or
// resetTransaction() then finds no connection and sends nothing.
SmtpResult SmtpClient::transport(SmtpStep step, SmtpFailure failure, std::string text) {
    closeConnection();
    SmtpResult result;
    result.step = step;
    result.failure = failure;
    result.text = std::move(text);
    return result;
}

// An ordinary 4xx or 5xx leaves the connection open, so that the caller can still send RSET or
// QUIT. Code 421 and protocol failures close it here.
SmtpResult SmtpClient::refusal(SmtpStep step, std::string_view shown, const Reply& reply) {
    SmtpResult result;
    result.step = step;
    result.failure = failureOf(reply.code);
    result.code = reply.code;
    result.reply = reply.joined();
    result.text = std::string(shown) + " refused: " + result.reply;
    if (reply.code == 421) {
        closeConnection();  // the server is closing the session
    } else if (result.failure == SmtpFailure::Protocol) {
        result.text = "Unexpected reply to " + std::string(shown) + ": " + result.reply;
        closeConnection();
    }
    return result;
}

// An ok result means only that a whole reply was read; the caller must still check reply.code. In
// a reply of several lines "250-" marks a line with more to follow and "250 " the last one.
SmtpResult SmtpClient::readReply(SmtpStep step, std::string_view after, Reply& reply) {
    reply = Reply{};
    if (!m_connection) {
        return transport(step, SmtpFailure::Transport, "Not connected");
    }
    std::string line;
    for (;;) {
        LineStatus status = m_connection->readLine(line, m_settings.timeout);
        if (!status.ok()) {
            std::string what = step == SmtpStep::Greeting ? "No greeting from " : "No reply to ";
            return transport(step, SmtpFailure::Transport,
                             what + std::string(after) + ": " + status.text);
        }
        // The length is tested first because the digits are read by index. After them may come
        // nothing, a space or a hyphen.
        bool wellFormed = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) &&
                          isDigit(line[2]) &&
                          (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        if (!wellFormed || line[0] < '1' || line[0] > '5') {
            reply.lines.push_back(line);
            return transport(step, SmtpFailure::Protocol,
                             "Not an SMTP reply to " + std::string(after) + ": " + line);
        }
        int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        // The first line sets the code, and every later line of the same reply has to repeat it.
        if (reply.lines.empty()) {
            reply.code = code;
        } else if (code != reply.code) {
            return transport(step, SmtpFailure::Protocol,
                             "Mixed reply codes in the reply to " + std::string(after) + ": " +
                                 reply.joined() + "\n" + line);
        }
        reply.lines.push_back(line);
        if (line.size() == 3 || line[3] == ' ') {
            return {};
        }
        // Checked after the test for the last line, so a reply of exactly kMaxReplyLines lines is
        // still accepted.
        if (reply.lines.size() >= kMaxReplyLines) {
            return transport(step, SmtpFailure::Protocol,
                             "Reply to " + std::string(after) + " longer than " +
                                 std::to_string(kMaxReplyLines) + " lines");
        }
    }
}

// `line` goes to the server, while `shown` is what error texts name. They differ in the AUTH
// exchange, where the line holds credentials.
SmtpResult SmtpClient::command(SmtpStep step, std::string_view line, std::string_view shown,
                               Reply& reply) {
    if (!m_connection) {
        return transport(step, SmtpFailure::Transport, "Not connected");
    }
    LineStatus status = m_connection->writeLine(line);
    if (!status.ok()) {
        return transport(step, SmtpFailure::Transport,
                         "Can't send " + std::string(shown) + ": " + status.text);
    }
    return readReply(step, shown, reply);
}

void SmtpClient::leave() {
    if (m_connection && m_connection->writeLine("QUIT").ok()) {
        std::string line;
        // A 60 s time-out is cut to 1 s here and one of 500 ms is kept; zero or less also gives 1
        // s. The reply itself is ignored.
        std::chrono::milliseconds wait =
            m_settings.timeout.count() > 0 ? std::min(m_settings.timeout, kLeaveWait) : kLeaveWait;
        m_connection->readLine(line, wait);
    }
    closeConnection();
}

SmtpResult SmtpClient::connect() {
    closeConnection();
    m_capabilities.clear();
    // Settled once per connect, so EHLO before and after STARTTLS and a HELO give the same name.
    m_localName = m_settings.localName.empty() ? machineName() : m_settings.localName;
    std::string where = m_settings.host + ":" + std::to_string(m_settings.port);

    ConnectionSettings connectionSettings;
    connectionSettings.timeout = m_settings.timeout;
    ConnectResult connected = connectServer(m_settings.host, m_settings.port, m_settings.security,
                                            connectionSettings, m_settings.timeout, m_settings.tls);
    if (!connected.connection) {
        std::string text = connected.status.text;
        // A text that already begins this way is kept as it is, so the phrase does not appear
        // twice.
        if (text.rfind("Can't connect", 0) != 0) {
            text = "Can't connect to " + where + ": " + text;
        }
        return transport(SmtpStep::Connect, SmtpFailure::Transport, std::move(text));
    }
    {
        // The lock is for interrupt(), which may read the pointer from another thread. The owning
        // thread is the only one that changes it and reads it without locking.
        std::lock_guard lock(m_connectionMutex);
        m_connection = std::move(connected.connection);
    }
    if (m_settings.trace) {
        m_connection->attachTrace(m_settings.trace, m_settings.traceLabel);
        m_connection->traceNote("Connected to " + where);
    }

    Reply reply;
    SmtpResult result = readReply(SmtpStep::Greeting, where, reply);
    if (!result.ok()) {
        return result;
    }
    if (reply.code / 100 != 2) {
        result = refusal(SmtpStep::Greeting, "Session with " + where, reply);
        leave();
        return result;
    }
    result = hello();
    if (result.ok() && m_settings.security == Security::StartTls) {
        // What the server listed before TLS does not count afterwards, so EHLO is said again and
        // authenticate() sees only the list received over the encrypted connection.
        result = startTls();
        if (result.ok()) {
            result = hello();
        }
    }
    if (result.ok() && m_settings.authenticate) {
        result = authenticate();
    }
    // After a refusal this sends QUIT; after a transport failure the connection is already gone
    // and nothing is sent.
    if (!result.ok()) {
        leave();
    }
    return result;
}

SmtpResult SmtpClient::hello() {
    m_capabilities.clear();
    Reply reply;
    std::string ehlo = "EHLO " + m_localName;
    SmtpResult result = command(SmtpStep::Hello, ehlo, ehlo, reply);
    if (!result.ok()) {
        return result;
    }
    if (reply.code / 100 == 2) {
        // A successful readReply() leaves at least one line, so skipping the first stays within
        // the list.
        m_capabilities.assign(reply.lines.begin() + 1, reply.lines.end());
        for (std::string& capability : m_capabilities) {
            // Removes the code and its separator: "250-SIZE 1000" becomes "SIZE 1000". A bare
            // "250" becomes empty.
            capability.erase(0, 4);
        }
        return {};
    }
    // Only a 5xx leads on to HELO; a 4xx ends the attempt. After HELO the capability list stays
    // empty, so a required STARTTLS counts as not offered.
    if (reply.code / 100 != 5) {
        return refusal(SmtpStep::Hello, ehlo, reply);
    }
    // An old server that knows no extensions.
    std::string helo = "HELO " + m_localName;
    result = command(SmtpStep::Hello, helo, helo, reply);
    if (!result.ok()) {
        return result;
    }
    return reply.code / 100 == 2 ? SmtpResult{} : refusal(SmtpStep::Hello, helo, reply);
}

// Matches the keyword alone or followed by a space, so "SIZE" finds "SIZE 1000" but not "SIZEX".
bool SmtpClient::offers(std::string_view keyword) const {
    std::string wanted = upper(keyword);
    return std::any_of(m_capabilities.begin(), m_capabilities.end(),
                       [&](const std::string& capability) {
                           std::string text = upper(capability);
                           return text == wanted || text.rfind(wanted + " ", 0) == 0;
                       });
}

// `mechanism` must be in upper case, as only the server's text is converted. `anyAuth` tells a
// server with no AUTH line from one whose AUTH lines lack this mechanism.
bool SmtpClient::offersAuth(std::string_view mechanism, bool& anyAuth) const {
    anyAuth = false;
    bool found = false;
    for (const std::string& capability : m_capabilities) {
        std::string text = upper(capability);
        if (text.rfind("AUTH ", 0) != 0 && text.rfind("AUTH=", 0) != 0) {
            continue;
        }
        anyAuth = true;
        // The added spaces make the search match whole words: " LOGIN PLAIN " contains " LOGIN ",
        // while " XLOGIN " does not.
        std::string mechanisms = " " + text.substr(5) + " ";
        if (mechanisms.find(" " + std::string(mechanism) + " ") != std::string::npos) {
            found = true;
        }
    }
    return found;
}

SmtpResult SmtpClient::startTls() {
    // There is no falling back to plain text: this failure ends connect() before authenticate()
    // can send the credentials.
    if (!offers("STARTTLS")) {
        SmtpResult result;
        result.step = SmtpStep::StartTls;
        result.failure = SmtpFailure::Local;
        result.text = "The server " + m_settings.host +
                      " does not offer STARTTLS, which the account asks for; nothing more was "
                      "sent in the clear";
        return result;
    }
    Reply reply;
    SmtpResult result = command(SmtpStep::StartTls, "STARTTLS", "STARTTLS", reply);
    if (!result.ok()) {
        return result;
    }
    // Only 220 tells the client to begin the handshake, so other 2xx codes are not accepted here.
    if (reply.code != 220) {
        return refusal(SmtpStep::StartTls, "STARTTLS", reply);
    }
    LineStatus status = m_connection->upgradeToTls(m_settings.host, m_settings.tls);
    if (!status.ok()) {
        return transport(SmtpStep::StartTls, SmtpFailure::Transport,
                         "TLS negotiation with " + m_settings.host + " failed: " + status.text);
    }
    if (m_settings.trace) {
        m_connection->traceNote("TLS started");
    }
    return {};
}

SmtpResult SmtpClient::authenticate() {
    bool anyAuth = false;
    // offersAuth() has to run first because it sets anyAuth. A server that lists no AUTH at all,
    // as after HELO, is still tried with LOGIN.
    if (offersAuth("LOGIN", anyAuth) || !anyAuth) {
        return authLogin();
    }
    if (offersAuth("PLAIN", anyAuth)) {
        return authPlain();
    }
    SmtpResult result;
    result.step = SmtpStep::Auth;
    result.failure = SmtpFailure::Local;
    result.text = "The server " + m_settings.host +
                  " offers no authentication method this program speaks (LOGIN, PLAIN)";
    // Reached only when some AUTH line exists; the first one is added so that the user sees what
    // the server offers.
    for (const std::string& capability : m_capabilities) {
        std::string text = upper(capability);
        if (text.rfind("AUTH ", 0) == 0 || text.rfind("AUTH=", 0) == 0) {
            result.text += ": " + capability;
            break;
        }
    }
    return result;
}

SmtpResult SmtpClient::authLogin() {
    static constexpr std::string_view kShown = "AUTH LOGIN";
    Reply reply;
    SmtpResult result = command(SmtpStep::Auth, kShown, kShown, reply);
    if (!result.ok()) {
        return result;
    }
    // Our lines of the exchange never appear in a result: each is named by kShown.
    for (const std::string* secret : {&m_settings.user, &m_settings.password}) {
        // Each pass checks the reply to the line before it: 334 after AUTH LOGIN lets the user
        // name go out, and 334 after that the password. A refused user name therefore stops the
        // password from being sent. The reply to the password is judged after the loop.
        if (reply.code != 334) {
            return refusal(SmtpStep::Auth, kShown, reply);
        }
        result = command(SmtpStep::Auth, base64(*secret), kShown, reply);
        if (!result.ok()) {
            return result;
        }
    }
    if (reply.code / 100 != 2) {
        return refusal(SmtpStep::Auth, kShown, reply);
    }
    return {};
}

SmtpResult SmtpClient::authPlain() {
    static constexpr std::string_view kShown = "AUTH PLAIN";
    std::string credentials;
    // PLAIN carries three fields parted by NUL bytes; the first, the identity to act as, is left
    // empty. The NULs are appended as characters, since a "\0" literal would append nothing.
    credentials += '\0';
    credentials += m_settings.user;
    credentials += '\0';
    credentials += m_settings.password;
    Reply reply;
    SmtpResult result = command(SmtpStep::Auth, "AUTH PLAIN " + base64(credentials), kShown, reply);
    if (!result.ok()) {
        return result;
    }
    if (reply.code / 100 != 2) {
        return refusal(SmtpStep::Auth, kShown, reply);
    }
    return {};
}

// Returns nothing because the caller already holds the refusal it will report. When that refusal
// closed the connection, there is nothing left to reset.
void SmtpClient::resetTransaction() {
    if (!m_connection) {
        return;
    }
    Reply reply;
    SmtpResult result = command(SmtpStep::MailFrom, "RSET", "RSET", reply);
    if (result.ok() && reply.code / 100 != 2) {
        closeConnection();  // a server that won't reset can't be trusted with the next message
    }
}

SmtpResult SmtpClient::send(std::string_view from, const std::vector<std::string>& recipients,
                            std::string_view message) {
    auto local = [](SmtpStep step, std::string text) {
        SmtpResult result;
        result.step = step;
        result.failure = SmtpFailure::Local;
        result.text = std::move(text);
        return result;
    };
    // Sender and recipients are all checked before the first command, so a bad address leaves the
    // session as it was and needs no RSET.
    std::string sender;
    if (!envelopeAddress(from, sender)) {
        return local(SmtpStep::MailFrom, "Invalid sender address: " + std::string(from));
    }
    if (recipients.empty()) {
        return local(SmtpStep::RecipientTo, "No recipient address");
    }
    std::vector<std::string> addresses;
    for (const std::string& recipient : recipients) {
        std::string address;
        if (!envelopeAddress(recipient, address) || address.empty()) {
            return local(SmtpStep::RecipientTo, "Invalid recipient address: " + recipient);
        }
        addresses.push_back(std::move(address));
    }
    if (!m_connection) {
        return transport(SmtpStep::MailFrom, SmtpFailure::Transport, "Not connected");
    }

    Reply reply;
    std::string mailFrom = "MAIL FROM:<" + sender + ">";
    SmtpResult result = command(SmtpStep::MailFrom, mailFrom, mailFrom, reply);
    if (!result.ok()) {
        return result;
    }
    if (reply.code / 100 != 2) {
        result = refusal(SmtpStep::MailFrom, mailFrom, reply);
        resetTransaction();
        return result;
    }
    for (const std::string& address : addresses) {
        std::string rcptTo = "RCPT TO:<" + address + ">";
        result = command(SmtpStep::RecipientTo, rcptTo, rcptTo, reply);
        if (!result.ok()) {
            return result;
        }
        // The first refused recipient ends the transaction. RSET drops those accepted before it,
        // and as DATA has not been sent, none of them gets the message.
        if (reply.code / 100 != 2) {
            result = refusal(SmtpStep::RecipientTo, rcptTo, reply);
            resetTransaction();
            return result;
        }
    }
    result = command(SmtpStep::Data, "DATA", "DATA", reply);
    if (!result.ok()) {
        return result;
    }
    // Only 354 invites the message text. Any other 2xx or 3xx is a protocol failure, which closes
    // the connection and leaves the reset with nothing to do.
    if (reply.code != 354) {
        result = refusal(SmtpStep::Data, "DATA", reply);
        resetTransaction();
        return result;
    }
    LineStatus status = m_connection->writeBlock(encodeData(message));
    if (!status.ok()) {
        return transport(SmtpStep::Message, SmtpFailure::Transport,
                         "Can't send the message: " + status.text);
    }
    // A failure while waiting here does not prove that the message was rejected: the server may
    // have accepted it before its reply was lost. Sending it again can deliver it twice.
    result = readReply(SmtpStep::Message, "the message", reply);
    if (!result.ok()) {
        return result;
    }
    // No RSET is needed, because the end of the message text closes the transaction whatever the
    // server answers.
    if (reply.code / 100 != 2) {
        return refusal(SmtpStep::Message, "Message", reply);
    }
    return {};
}

SmtpResult SmtpClient::quit() {
    if (!m_connection) {
        return {};
    }
    Reply reply;
    SmtpResult result = command(SmtpStep::Quit, "QUIT", "QUIT", reply);
    if (result.ok() && reply.code / 100 != 2) {
        result = refusal(SmtpStep::Quit, "QUIT", reply);
    }
    // Closes whatever the outcome. The steps above may have done so already, in which case this
    // has no effect.
    closeConnection();
    return result;
}

}  // namespace kestrova

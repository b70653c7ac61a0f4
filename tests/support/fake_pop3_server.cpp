/*
 * Runs a small POP3 server on a loopback port inside the test process, with optional TLS and with
 * faults injected at chosen commands. The accept thread gives a connection its own thread, whose
 * Session reads a line, looks for a fault, builds the reply and sends it. A login copies the
 * shared mailbox and QUIT applies that session's deletions to it, so sessions don't disturb each
 * other's numbering. One mutex guards the state shared between threads, and one condition variable
 * wakes both waiting tests and stalled sessions. Shutdown sets the stop flag and shuts the sockets
 * down before it joins the threads.
 */
#include "support/fake_pop3_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "support/ended_sessions.h"

namespace kestrova::test {

namespace {

// Changes only ASCII a to z, so the result doesn't depend on the locale. Verbs and the AUTH
// mechanism are compared in this form.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

// A run of spaces counts as one separator: "RETR  2 " gives "RETR" and "2". An empty or blank text
// gives no words, so callers check the size before they index.
std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        words.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// Lines of `text` without their line ends; a last line without one counts too.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t feed = text.find('\n');
        // Without a feed, substr takes the whole rest. "a\r\n\nb" gives "a", "" and "b", while a
        // feed at the very end adds no empty line.
        std::string_view line = text.substr(0, feed);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        if (feed == std::string_view::npos) {
            break;
        }
        text.remove_prefix(feed + 1);
    }
    return lines;
}

// Brings stored messages to wire form, so their size can serve as the octet count in STAT, LIST
// and RETR. "a\nb" becomes "a\r\nb\r\n", 6 bytes.
std::string withCrLf(std::string_view text) {
    std::string result;
    for (const std::string& line : splitLines(text)) {
        result += line;
        result += "\r\n";
    }
    return result;
}

// Gives lower-case digits, high half of each byte first. The APOP check compares the text exactly,
// so a client that sends upper-case digits is refused.
std::string md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string base64Decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return {};
    }
    // Four characters decode to three bytes, and EVP_DecodeBlock counts padding as zero bytes.
    // "QQ==" therefore reports 3, and its two "=" are taken off again to leave "A".
    std::string out(text.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length < 0) {
        return {};
    }
    std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    out.resize(static_cast<std::size_t>(length) - std::min<std::size_t>(padding, 2));
    return out;
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a client that has left into an error return instead of a SIGPIPE that
        // would end the test process. A send may take only part of the data, so the loop goes on
        // with the rest.
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The bytes belong to the BIO, so they are copied here and the caller may free it afterwards.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The certificate is named as both issuer and subject because it signs itself. The "hash" value is
// computed from the subject's public key, so the key must be set before this is called.
// X509_add_ext stores a copy, which is why the extension is freed here.
void addExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) {
        throw std::runtime_error("test certificate: bad extension " + value);
    }
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

}  // namespace

TestCertificate makeTestCertificate(const std::string& names) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from an hour ago until a day ahead, so a small clock difference doesn't make it "not
    // yet valid".
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Kestrova test server"), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, NID_key_usage, "critical,keyCertSign,digitalSignature");
    addExtension(certificate, NID_subject_key_identifier, "hash");
    addExtension(certificate, NID_subject_alt_name, names);
    // Signing comes last because the signature covers the fields and extensions set above; a later
    // change would invalidate it.
    X509_sign(certificate, key, EVP_sha256());

    TestCertificate result;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    result.certificatePem = bioText(bio);
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    result.keyPem = bioText(bio);
    BIO_free(bio);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

FakePop3Server::FakePop3Server() : FakePop3Server(Options{}) {}

// When this returns, the port is known and the socket already listens: a client that connects
// before the accept thread runs waits in the backlog. Failures are thrown as runtime_error.
FakePop3Server::FakePop3Server(Options options) : m_options(std::move(options)) {
    if (m_options.tls != TlsMode::None) {
        if (m_options.certificate.certificatePem.empty()) {
            // Kept in m_options, not in a local, so the certificate in use stays available after
            // construction.
            m_options.certificate = makeTestCertificate();
        }
        m_tlsContext = SSL_CTX_new(TLS_server_method());
        const TestCertificate& pem = m_options.certificate;
        BIO* bio =
            BIO_new_mem_buf(pem.certificatePem.data(), static_cast<int>(pem.certificatePem.size()));
        X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        bio = BIO_new_mem_buf(pem.keyPem.data(), static_cast<int>(pem.keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        bool loaded = x509 && key && SSL_CTX_use_certificate(m_tlsContext, x509) == 1 &&
                      SSL_CTX_use_PrivateKey(m_tlsContext, key) == 1;
        // The context holds its own references to the certificate and key, so these are dropped
        // whether or not loading succeeded. Both free functions accept null.
        X509_free(x509);
        EVP_PKEY_free(key);
        if (!loaded) {
            SSL_CTX_free(m_tlsContext);
            throw std::runtime_error("fake POP3 server: unusable certificate");
        }
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        throw std::runtime_error("fake POP3 server: no socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers in parallel tests don't collide.
    // getsockname then writes the chosen port back into `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listenFd);
        SSL_CTX_free(m_tlsContext);
        throw std::runtime_error("fake POP3 server: can't listen");
    }
    m_port = ntohs(address.sin_port);
    // Started last, since the loop uses the socket and the TLS context set up above.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FakePop3Server::~FakePop3Server() {
    {
        // The flag and the shutdowns share one locked section. acceptLoop checks the flag under
        // the same lock, so it can't add a session after this list has been walked.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (int fd : m_sessionFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    // Wakes sessions held in a stall; shutting down their sockets alone would not, as they wait on
    // the condition variable.
    m_changed.notify_all();
    ::shutdown(m_listenFd, SHUT_RDWR);
    // The accept thread is the one that changes m_sessions, so after this join the list can be
    // walked without the lock. Holding the lock here would deadlock, because a session takes it in
    // order to finish. The listening socket is closed and the TLS context freed only after their
    // users have ended.
    m_acceptThread.join();
    for (std::thread& session : m_sessions) {
        session.join();
    }
    ::close(m_listenFd);
    SSL_CTX_free(m_tlsContext);
}

std::string FakePop3Server::greeting() const {
    // APOP clients take the timestamp from this line, and the digest check uses the same option,
    // so the two must stay the same text.
    return "+OK fake POP3 server ready " + m_options.timestamp;
}

void FakePop3Server::addMessage(std::string text, std::string uid) {
    std::lock_guard lock(m_mutex);
    // The serial identifies the message when deletions are committed. Tests may therefore give two
    // messages the same uid without one being deleted for the other.
    long serial = m_nextSerial++;
    if (uid.empty()) {
        uid = "uid-" + std::to_string(serial);
    }
    m_mailbox.push_back(Stored{serial, Message{withCrLf(text), std::move(uid)}});
}

void FakePop3Server::addFault(Fault fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

void FakePop3Server::releaseStall() {
    {
        std::lock_guard lock(m_mutex);
        // The flag is left set, so a release that comes before the session reaches its stall isn't
        // lost.
        m_stallReleased = true;
    }
    m_changed.notify_all();
}

std::vector<std::string> FakePop3Server::commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<FakePop3Server::Message> FakePop3Server::remaining() const {
    std::lock_guard lock(m_mutex);
    std::vector<Message> result;
    for (const Stored& stored : m_mailbox) {
        result.push_back(stored.message);
    }
    return result;
}

std::size_t FakePop3Server::sessionsEnded() const {
    std::lock_guard lock(m_mutex);
    return m_sessionsEnded;
}

// Counts commands of all sessions together. Returns false when `limit` passes first, which is also
// the result when recording is off and the list doesn't grow. wait_for tests the condition before
// it sleeps, so commands that came earlier count.
bool FakePop3Server::waitForCommands(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_commands.size() >= count; });
}

bool FakePop3Server::waitForSessionsEnded(std::size_t count,
                                          std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_sessionsEnded >= count; });
}

bool FakePop3Server::waitForStalled(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_stalled; });
}

void FakePop3Server::acceptLoop() {
    for (;;) {
        // Waits outside the lock, so tests and sessions can work meanwhile. A failed accept while
        // the server isn't stopping just leads to another round.
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                if (fd >= 0) {
                    ::close(fd);
                }
                return;
            }
            // Ended threads are collected under the lock but joined after it is released, so
            // sessions that need the lock aren't held up by the joins.
            ended = takeEndedSessions(m_sessions, m_finished);
            if (fd >= 0) {
                int one = 1;
                // Without Nagle's delay small writes go out at once, which keeps the pieces of a
                // split reply from being gathered into one segment.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Listed before its thread starts and in the same locked section as the stop
                // check, so the destructor can shut this session down.
                m_sessionFds.push_back(fd);
                m_sessions.emplace_back([this, fd] { serve(fd); });
            }
        }
        for (std::thread& session : ended) {
            session.join();
        }
    }
}

// One client's session. Owns its socket; the mailbox it sees is a copy taken at login.
class FakePop3Server::Session {
  public:
    Session(FakePop3Server& server, int fd) : m_server(server), m_fd(fd) {}
    // SSL_free accepts null and leaves the descriptor open, since SSL_set_fd doesn't take it over;
    // serve() closes it. No TLS closing alert is sent, so the client sees the connection simply
    // end.
    ~Session() { SSL_free(m_ssl); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Each return ends the session. With implicit TLS the handshake precedes the greeting, so a
    // "CONNECT" fault is applied inside the encrypted connection.
    void run() {
        if (m_server.m_options.tls == TlsMode::Implicit && !startTls()) {
            return;
        }
        if (!greet()) {
            return;
        }
        std::string line;
        while (readLine(line)) {
            std::vector<std::string> words = splitWords(line);
            std::string verb = words.empty() ? std::string() : upper(words[0]);
            FaultAction action;
            bool faulty = recordAndFindFault(line, verb, action);
            bool dropMidReply = false;
            if (faulty) {
                switch (action) {
                    case FaultAction::Drop:
                        return;
                    case FaultAction::Error:
                        // The command is answered but not carried out: after an injected error,
                        // DELE has marked nothing and QUIT has neither committed nor closed the
                        // session.
                        if (!reply("-ERR injected failure")) {
                            return;
                        }
                        continue;
                    case FaultAction::Garbage:
                        if (!reply("this is not a POP3 reply")) {
                            return;
                        }
                        continue;
                    case FaultAction::Stall:
                        if (!stall()) {
                            return;
                        }
                        // Once released, the command goes on below and gets its normal reply.
                        break;
                    case FaultAction::DropMidReply:
                        dropMidReply = true;
                        break;
                }
            }
            // Handled apart from answer(), because its reply must leave in plain text before the
            // handshake begins.
            if (verb == "STLS") {
                if (!stls()) {
                    return;
                }
                continue;
            }
            std::vector<std::string> lines;
            bool multiLine = false;
            bool end = false;
            // The command takes full effect before a mid-reply drop: a QUIT cut off this way has
            // committed its deletions though the client got no answer.
            answer(verb, words, lines, multiLine, end);
            if (dropMidReply) {
                // A multi-line reply holds at least the status line and the final ".", so the
                // subtraction can't go below zero. With 6 lines, 1 + 4 / 2 = 3 are sent: the
                // status and two of the four items. A single-line reply is dropped whole.
                std::size_t keep = multiLine ? 1 + (lines.size() - 2) / 2 : 0;
                lines.resize(keep);
                send(lines);
                return;
            }
            if (!send(lines) || end) {
                return;
            }
        }
    }

  private:
    bool startTls() {
        m_ssl = SSL_new(m_server.m_tlsContext);
        SSL_set_fd(m_ssl, m_fd);
        bool accepted = SSL_accept(m_ssl) == 1;
        // OpenSSL keeps its errors in a queue per thread. Clearing it after a call keeps old
        // entries from being taken for the result of a later one.
        ERR_clear_error();
        return accepted;
    }

    // False when the session must end.
    bool stls() {
        // A refusal leaves the session running in its present state; only a failed send ends it. A
        // non-null m_ssl means TLS is already on.
        if (m_server.m_options.tls != TlsMode::StartTls || m_ssl || m_authorized) {
            return reply("-ERR STLS not available");
        }
        m_input.clear();  // nothing sent before the negotiation counts
        // The order matters: transmit() writes plain text only while m_ssl is null, and startTls()
        // sets it.
        return reply("+OK begin TLS negotiation") && startTls();
    }

    // One read of the connection, through TLS once it is on.
    ssize_t receive(char* buffer, std::size_t size) {
        if (m_ssl) {
            int got = SSL_read(m_ssl, buffer, static_cast<int>(size));
            ERR_clear_error();
            // A closed connection and a TLS error both become -1; readLine() ends the session on
            // either.
            return got > 0 ? got : -1;
        }
        ssize_t got;
        while ((got = ::recv(m_fd, buffer, size, 0)) < 0 && errno == EINTR) {
        }
        return got;
    }

    bool transmit(std::string_view data) {
        if (!m_ssl) {
            return sendAll(m_fd, data);
        }
        // SSL_write is not meant for a length of zero, and the data is empty when a single-line
        // reply was dropped whole. On this blocking socket a successful write takes all of the
        // data, so any other count is a failure.
        bool sent = data.empty() || SSL_write(m_ssl, data.data(), static_cast<int>(data.size())) ==
                                        static_cast<int>(data.size());
        ERR_clear_error();
        return sent;
    }

    // One receive may bring several commands. The rest stays in m_input and is returned by the
    // next calls without touching the socket, which makes pipelining work. A last line without a
    // feed is discarded when the client closes.
    bool readLine(std::string& line) {
        for (;;) {
            std::size_t feed = m_input.find('\n');
            if (feed != std::string::npos) {
                line = m_input.substr(0, feed);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                m_input.erase(0, feed + 1);
                return true;
            }
            char buffer[4096];
            ssize_t received = receive(buffer, sizeof buffer);
            if (received <= 0) {
                return false;
            }
            m_input.append(buffer, static_cast<std::size_t>(received));
        }
    }

    bool send(const std::vector<std::string>& lines) {
        std::string data;
        for (const std::string& line : lines) {
            data += line;
            data += "\r\n";
        }
        std::size_t piece = m_server.m_options.pieceSize;
        if (piece == 0) {
            return transmit(data);
        }
        // With a piece size of 4, 10 bytes go out as 4, 4 and 2. The cuts ignore line borders, so
        // even "\r\n" may be split, and over TLS each piece is a write of its own.
        for (std::size_t at = 0; at < data.size(); at += piece) {
            if (!transmit(std::string_view(data).substr(at, piece))) {
                return false;
            }
        }
        return true;
    }

    bool reply(const std::string& line) { return send({line}); }

    // False when the session must end: the greeting, or the fault set for "CONNECT".
    bool greet() {
        FaultAction action;
        bool faulty;
        {
            // The lock ends with this block because stall() takes it again.
            std::lock_guard lock(m_server.m_mutex);
            faulty = countAndFindFault("CONNECT", action);
        }
        if (!faulty) {
            return reply(m_server.greeting());
        }
        switch (action) {
            case FaultAction::Error:
                return reply("-ERR injected failure");
            case FaultAction::Garbage:
                return reply("this is not a POP3 reply");
            case FaultAction::Stall:
                return stall() && reply(m_server.greeting());
            case FaultAction::Drop:
            case FaultAction::DropMidReply:
                break;
        }
        return false;
    }

    bool recordAndFindFault(const std::string& line, const std::string& verb, FaultAction& action) {
        std::lock_guard lock(m_server.m_mutex);
        if (m_server.m_options.recordCommands) {
            // Recorded before a fault is applied, so tests also see commands that were dropped.
            // The line is kept as received, but faults are matched on the upper-case verb, so a
            // fault must name it in capitals.
            m_server.m_commands.push_back(line);
        }
        m_server.m_changed.notify_all();
        return countAndFindFault(verb, action);
    }

    // Counts one more `verb`; true with the fault set for this occurrence. The caller
    // holds the server's lock.
    bool countAndFindFault(const std::string& verb, FaultAction& action) {
        // The counts belong to the server and run on across sessions: occurrence 2 of "CONNECT" is
        // the second connection. If two faults match the same occurrence, the one added first is
        // used.
        int count = ++m_server.m_counts[verb];
        for (const Fault& fault : m_server.m_faults) {
            if (fault.command == verb && fault.occurrence == count) {
                action = fault.action;
                return true;
            }
        }
        return false;
    }

    // False when the server is stopping.
    bool stall() {
        std::unique_lock lock(m_server.m_mutex);
        // Set before waiting, so waitForStalled() can return while this session hangs. The wait
        // gives up the lock; a client that hangs up meanwhile isn't noticed until the stall ends.
        m_server.m_stalled = true;
        m_server.m_changed.notify_all();
        m_server.m_changed.wait(lock,
                                [&] { return m_server.m_stallReleased || m_server.m_stopping; });
        return !m_server.m_stopping;
    }

    // The caller has already checked the credentials. Copying the mailbox fixes the message
    // numbers for the session, whatever other sessions remove or a test adds later.
    void login() {
        std::lock_guard lock(m_server.m_mutex);
        m_box = m_server.m_mailbox;
        m_deleted.assign(m_box.size(), false);
        m_authorized = true;
    }

    // The message numbered by `word` when it exists and is not deleted.
    const Message* message(const std::string& word, std::size_t& index) const {
        char* end = nullptr;
        long number = std::strtol(word.c_str(), &end, 10);
        // The whole word must be a number from 1 to the mailbox size, so "2x" fails. The range is
        // tested before m_deleted is read, which keeps the index inside the vector. `index` is set
        // only on success.
        if (word.empty() || *end != '\0' || number < 1 ||
            static_cast<std::size_t>(number) > m_box.size() || m_deleted[number - 1]) {
            return nullptr;
        }
        index = static_cast<std::size_t>(number - 1);
        return &m_box[index].message;
    }

    static void appendStuffed(std::vector<std::string>& lines, const std::string& line) {
        lines.push_back(!line.empty() && line[0] == '.' ? "." + line : line);
    }

    void answer(const std::string& verb, const std::vector<std::string>& words,
                std::vector<std::string>& lines, bool& multiLine, bool& end) {
        const Options& options = m_server.m_options;
        auto single = [&](std::string text) { lines.push_back(std::move(text)); };
        // QUIT, CAPA and NOOP work both before and after login, so they come ahead of the
        // authorization check. A QUIT before login has nothing to commit.
        if (verb == "QUIT") {
            if (m_authorized) {
                commit();
            }
            single("+OK bye");
            end = true;
            return;
        }
        if (verb == "CAPA") {
            if (!options.capa) {
                single("-ERR unknown command");
                return;
            }
            multiLine = true;
            lines = {"+OK capability list follows", "USER", "TOP"};
            if (options.uidl) {
                lines.push_back("UIDL");
            }
            if (options.pipelining) {
                lines.push_back("PIPELINING");
            }
            // Offered only until TLS is on, so the list differs before and after the negotiation.
            if (options.tls == TlsMode::StartTls && !m_ssl) {
                lines.push_back("STLS");
            }
            lines.push_back("SASL PLAIN");
            lines.push_back(".");
            return;
        }
        if (verb == "NOOP") {
            single("+OK");
            return;
        }
        if (!m_authorized) {
            answerAuthorization(verb, words, lines);
            return;
        }
        std::size_t index = 0;
        if (verb == "STAT") {
            std::size_t count = 0;
            std::size_t size = 0;
            for (std::size_t i = 0; i < m_box.size(); ++i) {
                if (!m_deleted[i]) {
                    ++count;
                    // The size is that of the stored text with its CR LF line ends; dots added on
                    // the wire aren't counted.
                    size += m_box[i].message.text.size();
                }
            }
            single("+OK " + std::to_string(count) + " " + std::to_string(size));
        } else if (verb == "LIST" || (verb == "UIDL" && options.uidl)) {
            // The number is the position in the login copy, so deletions leave gaps: with message
            // 2 of 3 deleted, the list shows 1 and 3. When UIDL is switched off it ends in the
            // unknown-command branch.
            auto item = [&](std::size_t i) {
                return std::to_string(i + 1) + " " +
                       (verb == "LIST" ? std::to_string(m_box[i].message.text.size())
                                       : m_box[i].message.uid);
            };
            if (words.size() > 1) {
                // The condition runs first, so message() has set `index` before item() uses it.
                single(message(words[1], index) ? "+OK " + item(index) : "-ERR no such message");
                return;
            }
            multiLine = true;
            single("+OK");
            for (std::size_t i = 0; i < m_box.size(); ++i) {
                if (!m_deleted[i]) {
                    single(item(i));
                }
            }
            single(".");
        } else if (verb == "RETR" || verb == "TOP") {
            const Message* found = words.size() > 1 ? message(words[1], index) : nullptr;
            if (!found) {
                single("-ERR no such message");
                return;
            }
            // Negative means no limit, as for RETR.
            long bodyLines = -1;
            if (verb == "TOP") {
                char* endOfNumber = nullptr;
                if (words.size() < 3 ||
                    (bodyLines = std::strtol(words[2].c_str(), &endOfNumber, 10)) < 0 ||
                    *endOfNumber != '\0') {
                    single("-ERR invalid arguments");
                    return;
                }
            }
            multiLine = true;
            single("+OK " + std::to_string(found->text.size()) + " octets");
            bool inBody = false;
            for (const std::string& line : splitLines(found->text)) {
                // The header and the blank line after it pass uncounted. For TOP with 1, the first
                // body line finds the count at 1, lowers it to 0 and is sent; the second finds 0
                // and stops. With 0 the reply ends at the blank line.
                if (inBody && bodyLines >= 0 && bodyLines-- == 0) {
                    break;
                }
                appendStuffed(lines, line);
                if (line.empty()) {
                    inBody = true;
                }
            }
            single(".");
        } else if (verb == "DELE") {
            // message() refuses deleted messages, so a second DELE of the same number gets the
            // error.
            if (words.size() < 2 || !message(words[1], index)) {
                single("-ERR no such message");
                return;
            }
            // Only this session's mark changes; the shared mailbox is untouched until QUIT, and
            // RSET can still undo it.
            m_deleted[index] = true;
            single("+OK message deleted");
        } else if (verb == "RSET") {
            m_deleted.assign(m_box.size(), false);
            single("+OK");
        } else {
            single("-ERR unknown command");
        }
    }

    // Handles the commands that can log in. A refused login leaves the session open for another
    // try.
    void answerAuthorization(const std::string& verb, const std::vector<std::string>& words,
                             std::vector<std::string>& lines) {
        const Options& options = m_server.m_options;
        if (verb == "USER" && words.size() > 1) {
            // Any name is accepted here; a wrong one shows only at PASS, with the same reply as a
            // wrong password.
            m_user = words[1];
            lines.push_back("+OK");
        } else if (verb == "PASS" && words.size() > 1) {
            if (m_user == options.user && words[1] == options.password) {
                login();
                lines.push_back("+OK maildrop ready");
            } else {
                lines.push_back("-ERR invalid login");
            }
        } else if (verb == "APOP" && words.size() > 2) {
            if (words[1] == options.user &&
                words[2] == md5Hex(options.timestamp + options.password)) {
                login();
                lines.push_back("+OK maildrop ready");
            } else {
                lines.push_back("-ERR invalid login");
            }
        } else if (verb == "AUTH" && words.size() > 1 && upper(words[1]) == "PLAIN") {
            std::string response;
            // The response may come on the AUTH line itself or on a line of its own after the "+ "
            // prompt.
            if (words.size() > 2) {
                response = words[2];
            } else if (!send({"+ "}) || !readLine(response)) {
                lines.push_back("-ERR authentication aborted");
                return;
            } else {
                // This line is read outside the command loop, so it is recorded here and adds to
                // what waitForCommands() counts. It has no verb and isn't checked for faults.
                std::lock_guard lock(m_server.m_mutex);
                if (options.recordCommands) {
                    m_server.m_commands.push_back(response);
                }
                m_server.m_changed.notify_all();
            }
            std::string decoded = base64Decode(response);
            // PLAIN sends an authorization name, a zero byte, the user, a zero byte and the
            // password; the first must be empty here. The explicit length 1 is needed because "\0"
            // alone would make an empty string. A failed decode gives "", which can't match a text
            // with two zero bytes.
            if (decoded ==
                std::string("\0", 1) + options.user + std::string("\0", 1) + options.password) {
                login();
                lines.push_back("+OK maildrop ready");
            } else {
                lines.push_back("-ERR invalid login");
            }
        } else {
            lines.push_back("-ERR not logged in");
        }
    }

    // Runs only for a QUIT after login, so a lost connection deletes nothing.
    void commit() {
        std::lock_guard lock(m_server.m_mutex);
        auto& mailbox = m_server.m_mailbox;
        for (std::size_t i = 0; i < m_box.size(); ++i) {
            if (!m_deleted[i]) {
                continue;
            }
            long serial = m_box[i].serial;
            // Found by serial, not by position, since the shared mailbox may have changed since
            // login. A message another session has already removed is just not found.
            std::erase_if(mailbox, [&](const Stored& stored) { return stored.serial == serial; });
        }
    }

    FakePop3Server& m_server;
    int m_fd;
    // Null while the connection is plain; receive() and transmit() choose their path by it.
    SSL* m_ssl = nullptr;
    // Bytes received but not yet returned as a line.
    std::string m_input;
    std::string m_user;
    bool m_authorized = false;
    std::vector<Stored> m_box;
    // Parallel to m_box, with the same index and size.
    std::vector<bool> m_deleted;
};

void FakePop3Server::serve(int fd) {
    // A client that leaves while TLS writes would raise SIGPIPE; blocked here, it stays
    // pending on this thread and goes with it.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    // The temporary Session is destroyed at the end of this statement, so its TLS state is freed
    // before the descriptor is closed and before the lock is taken.
    Session(*this, fd).run();
    std::lock_guard lock(m_mutex);
    // Removal and close share one locked section. Otherwise the destructor could shut down a
    // descriptor number that the process had already reused.
    std::erase(m_sessionFds, fd);
    ::close(fd);
    ++m_sessionsEnded;
    // Tells acceptLoop() that this thread can be joined at the next connection; the destructor
    // joins those still left.
    m_finished.push_back(std::this_thread::get_id());
    m_changed.notify_all();
}

}  // namespace kestrova::test

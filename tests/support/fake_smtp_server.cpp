/*
 * Runs a scripted SMTP server on a loopback port for tests, with optional TLS and replies that a
 * test can replace, delay or cut off. The accept loop gives each connection a thread, and serve()
 * runs a Session there that reads lines and sends each command through step(), which looks for an
 * override before answer() acts. Commands, messages, counters and overrides belong to the server
 * and are shared under m_mutex; m_changed is notified when they move on, which drives the waitFor
 * calls. The envelope, login and TLS state belong to one Session. Destruction stops the sessions
 * and joins their threads.
 */
#include "support/fake_smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <iterator>
#include <memory>
#include <stdexcept>

#include "support/ended_sessions.h"

namespace kestrova::test {

namespace {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Changes ASCII letters only, whatever the locale, so that verbs and mechanism names compare
// without regard to case.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

// Yields an empty string for input that is empty, not a multiple of four characters long, or
// refused by the decoder; callers get no separate error.
std::string base64Decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return {};
    }
    std::string out(text.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length < 0) {
        return {};
    }
    // EVP_DecodeBlock counts the padding as decoded zero bytes, so these are cut off here. "YWI="
    // decodes to 3 bytes with 1 padding character, which leaves the 2 bytes "ab".
    std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    out.resize(static_cast<std::size_t>(length) - std::min<std::size_t>(padding, 2));
    return out;
}

// Copies the text, since the memory behind `data` belongs to the BIO and goes away with BIO_free.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The certificate is passed as issuer and subject alike because it signs itself. An extension that
// OpenSSL can't build from `value` is left out without an error.
void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension) {
        // X509_add_ext stores a copy (-1 appends it), so the extension made here still has to be
        // freed.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

// Builds a context from the PEM pair and throws if either half can't be parsed or is refused. The
// BIOs only read from the strings in `pem`, which must stay in place until the parsing is done.
std::unique_ptr<SSL_CTX, SslCtxFree> serverContext(const FakeSmtpServer::Certificate& pem) {
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_server_method()));
    BIO* bio =
        BIO_new_mem_buf(pem.certificatePem.data(), static_cast<int>(pem.certificatePem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(pem.keyPem.data(), static_cast<int>(pem.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // The certificate goes in before the key, so that OpenSSL also refuses a key that doesn't
    // belong to it. The context takes its own references, which is why both objects are freed
    // below on success and failure alike.
    bool usable = ctx && certificate && key &&
                  SSL_CTX_use_certificate(ctx.get(), certificate) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx.get(), key) == 1;
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!usable) {
        throw std::runtime_error("fake SMTP server: unusable certificate");
    }
    return ctx;
}

// The address inside the angle brackets after "FROM:" or "TO:", parameters dropped.
std::string pathArgument(std::string_view argument) {
    std::size_t open = argument.find('<');
    std::size_t close = argument.find('>', open == std::string_view::npos ? 0 : open);
    if (open != std::string_view::npos && close != std::string_view::npos) {
        return std::string(argument.substr(open + 1, close - open - 1));
    }
    std::size_t end = argument.find(' ');
    return std::string(argument.substr(0, end));
}

}  // namespace

// Makes a fresh P-256 key and a certificate signed with it, both returned as PEM text. The public
// key must be set before the extensions are added, because the key identifier is a hash of it, and
// the signature comes last because it covers everything set before.
FakeSmtpServer::Certificate FakeSmtpServer::makeCertificate() {
    Certificate result;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from an hour ago until a day from now, which leaves room for a clock that is slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name; with CA:TRUE and keyCertSign below, the certificate
    // can stand in a CA file as its own authority.
    X509_set_issuer_name(certificate, name);
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, NID_key_usage, "critical,keyCertSign,digitalSignature");
    addExtension(certificate, NID_subject_key_identifier, "hash");
    addExtension(certificate, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    X509_sign(certificate, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    result.certificatePem = bioText(bio);
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted, so serverContext() can read it
    // back without a prompt.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    result.keyPem = bioText(bio);
    BIO_free(bio);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

FakeSmtpServer::FakeSmtpServer() : FakeSmtpServer(Options{}) {}

// The socket is already listening when the constructor returns, so a client may connect at once,
// even before the accept thread has run.
FakeSmtpServer::FakeSmtpServer(Options options) : m_options(std::move(options)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        throw std::runtime_error("fake SMTP server: no socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname() below reads the choice back into
    // `address`, from which m_port is set. Servers running side by side therefore don't compete
    // for a fixed number.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listenFd);
        // The destructor doesn't run when the constructor throws, hence the explicit close before
        // this.
        throw std::runtime_error("fake SMTP server: can't listen");
    }
    m_port = ntohs(address.sin_port);
    // Started last, because the accept loop uses m_listenFd as soon as it runs.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// Shutting the sockets down wakes threads blocked in accept, recv or an OpenSSL read, and the
// notification wakes stalled sessions. The listening descriptor is closed only after the joins, so
// its number can't be reused while the accept loop still uses it.
FakeSmtpServer::~FakeSmtpServer() {
    {
        // Setting the flag and walking the descriptors under one lock leaves no gap: a connection
        // accepted meanwhile is either in m_sessionFds already or is closed by the accept loop
        // when it sees m_stopping.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (int fd : m_sessionFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    m_changed.notify_all();
    ::shutdown(m_listenFd, SHUT_RDWR);
    // The accept thread goes first, since it is the one that adds to and removes from m_sessions.
    // After this join the vector can be walked without the lock.
    m_acceptThread.join();
    for (std::thread& session : m_sessions) {
        session.join();
    }
    ::close(m_listenFd);
}

// May be called while sessions run. The earliest added match wins, and occurrences count from the
// server's start, not from this call.
void FakeSmtpServer::addOverride(Override override) {
    std::lock_guard lock(m_mutex);
    m_overrides.push_back(std::move(override));
}

// The flag stays set, so a later stall passes straight through.
void FakeSmtpServer::releaseStall() {
    {
        std::lock_guard lock(m_mutex);
        m_stallReleased = true;
    }
    m_changed.notify_all();
}

std::vector<std::string> FakeSmtpServer::commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<FakeSmtpServer::Message> FakeSmtpServer::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::size_t FakeSmtpServer::messagesAccepted() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

std::size_t FakeSmtpServer::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::size_t FakeSmtpServer::sessionsEnded() const {
    std::lock_guard lock(m_mutex);
    return m_sessionsEnded;
}

// Returns the predicate's value when the time is up, so a count reached at the last moment still
// gives true. With the `record` option off no command is stored, and waiting for one or more runs
// into the limit.
bool FakeSmtpServer::waitForCommands(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_commands.size() >= count; });
}

// Looks at the accepted counter rather than the stored messages, so it works with the `record`
// option off too.
bool FakeSmtpServer::waitForMessages(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_accepted >= count; });
}

bool FakeSmtpServer::waitForSessionsEnded(std::size_t count,
                                          std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_sessionsEnded >= count; });
}

// m_stalled isn't set back when a stall is released, so this tells that a stall has begun, not
// that one is still holding.
bool FakeSmtpServer::waitForStalled(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_stalled; });
}

// Takes one connection per round and joins the sessions that have ended by then, so finished
// threads are collected when the next connection arrives, or by the destructor.
void FakeSmtpServer::acceptLoop() {
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(m_mutex);
            // Checked under the lock and before anything is registered, so no session starts once
            // the destructor has walked m_sessionFds.
            if (m_stopping) {
                if (fd >= 0) {
                    ::close(fd);
                }
                return;
            }
            ended = takeEndedSessions(m_sessions, m_finished);
            if (fd >= 0) {
                int one = 1;
                // Replies are short; without this option, Nagle's algorithm could hold one back
                // until the client has acknowledged the one before.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ++m_connections;
                // Descriptor and thread are registered under one lock. serve() needs the same lock
                // to finish, so a session can't report its end before its thread is in m_sessions.
                m_sessionFds.push_back(fd);
                m_sessions.emplace_back([this, fd] { serve(fd); });
                m_changed.notify_all();
            }
        }
        // Joined after the lock is released, so that other sessions and waiting tests aren't held
        // up while a thread winds down.
        for (std::thread& session : ended) {
            session.join();
        }
    }
}

// One client's session over its socket, plain or TLS.
class FakeSmtpServer::Session {
  public:
    Session(FakeSmtpServer& server, int fd)
        : m_server(server), m_options(server.m_options), m_fd(fd) {}

    // Runs the session to its end on the calling thread. With implicit TLS the handshake precedes
    // the greeting, so even an override for "CONNECT" is sent encrypted. A replaced greeting
    // doesn't end the session; commands are read as usual after it.
    void run() {
        if (m_options.implicitTls && !startTls(*m_options.implicitTls)) {
            return;
        }
        if (!step("CONNECT", [&] { return reply("220 " + m_options.hostName + " ESMTP fake"); })) {
            return;
        }
        std::string line;
        while (readLine(line)) {
            record(line);
            std::size_t blank = line.find(' ');
            std::string verb = upper(line.substr(0, blank));
            std::string argument = blank == std::string::npos ? "" : line.substr(blank + 1);
            if (verb == "MAIL" || verb == "RCPT") {
                std::size_t colon = line.find(':');
                argument = colon == std::string::npos ? "" : line.substr(colon + 1);
            }
            bool goOn = step(
                verb, [&] { return answer(verb, argument); }, verb == "MAIL" || verb == "RCPT");
            // QUIT ends the session through answer(). If an override replaces the reply to QUIT,
            // answer() isn't called and the session goes on reading until the client closes.
            if (!goOn || m_ended) {
                return;
            }
        }
    }

  private:
    // Applies an override for `verb` if there is one, else `act`. False ends the session.
    template <typename Act>
    bool step(const std::string& verb, Act act, bool positiveActs = false) {
        // Looked up once per call, because the lookup also counts the occurrence.
        std::optional<Override> found = findOverride(verb);
        if (!found) {
            return act();
        }
        switch (found->action) {
            case Action::Drop:
                return false;
            case Action::Stall:
                return stall() && act();
            case Action::Reply:
                // For MAIL and RCPT a 2xx override changes the wording only: the command still has
                // to take effect, or the RCPT or DATA after it would be refused. Any other
                // override text is sent in place of acting, so a "550" for RCPT adds no recipient.
                if (positiveActs && !found->reply.empty() && found->reply[0] == '2') {
                    m_replyOverride = found->reply;
                    bool result = act();
                    return result;
                }
                return reply(found->reply);
        }
        return false;
    }

    // Counts each use of `verb` over all connections, whether or not an override matches. An
    // override for "RCPT" with occurrence 2 hits the second RCPT the server sees, even if it comes
    // from another client; occurrence 0 hits every one. Names are compared as they stand, so
    // commands must be given in upper case.
    std::optional<Override> findOverride(const std::string& verb) {
        std::lock_guard lock(m_server.m_mutex);
        int count = ++m_server.m_counts[verb];
        for (const Override& override : m_server.m_overrides) {
            if (override.command == verb &&
                (override.occurrence == 0 || override.occurrence == count)) {
                // Returned by value, since addOverride() may reallocate the vector once the lock
                // is released.
                return override;
            }
        }
        return std::nullopt;
    }

    // False when the server is stopping.
    bool stall() {
        std::unique_lock lock(m_server.m_mutex);
        m_server.m_stalled = true;
        m_server.m_changed.notify_all();
        // The wait gives up the mutex, so other sessions and the test carry on. The destructor
        // also ends it, and then the command is not acted on.
        m_server.m_changed.wait(lock,
                                [&] { return m_server.m_stallReleased || m_server.m_stopping; });
        return !m_server.m_stopping;
    }

    // Notifies even when nothing is stored. run() calls this before step(), so a command is
    // visible to waiting tests before it is answered, stalled or dropped.
    void record(const std::string& line) {
        std::lock_guard lock(m_server.m_mutex);
        if (m_options.record) {
            m_server.m_commands.push_back(line);
        }
        m_server.m_changed.notify_all();
    }

    // Takes one line from m_input and receives more only when no complete line is left, so
    // pipelined commands are served one by one. Both CR LF and a bare LF end a line. False means
    // the connection ended or failed; an unfinished last line is dropped.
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
            int received = 0;
            if (m_ssl) {
                received = SSL_read(m_ssl.get(), buffer, sizeof buffer);
            } else {
                ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                received = static_cast<int>(got);
            }
            if (received <= 0) {
                return false;
            }
            m_input.append(buffer, static_cast<std::size_t>(received));
        }
    }

    // Repeats until all of `data` is sent, as one call may take only part of it. False means the
    // connection is unusable, which ends the session when passed up through step().
    bool write(std::string_view data) {
        while (!data.empty()) {
            int sent = 0;
            if (m_ssl) {
                sent = SSL_write(m_ssl.get(), data.data(), static_cast<int>(data.size()));
            } else {
                // MSG_NOSIGNAL turns a write to a closed connection into an error return instead
                // of SIGPIPE.
                ssize_t done = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (done < 0 && errno == EINTR) {
                    continue;
                }
                sent = static_cast<int>(done);
            }
            if (sent <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    bool reply(const std::string& text) { return write(text + "\r\n"); }

    // Once m_ssl is set, readLine() and write() go through it, so the change to TLS needs no other
    // switch. A failed handshake clears it again and ends the session. SSL_set_fd leaves the
    // descriptor with its owner, and serve() closes it.
    bool startTls(const Certificate& certificate) {
        m_context = serverContext(certificate);
        m_ssl.reset(SSL_new(m_context.get()));
        SSL_set_fd(m_ssl.get(), m_fd);
        if (SSL_accept(m_ssl.get()) != 1) {
            m_ssl.reset();
            return false;
        }
        m_tlsOn = true;
        return true;
    }

    // Sender and recipients are cleared together, which keeps the rule that recipients exist only
    // along with a sender.
    void resetTransaction() {
        m_from.reset();
        m_recipients.clear();
    }

    bool offersStartTls() const { return m_options.startTls && !m_tlsOn; }

    bool offersAuth(const std::string& mechanism) const {
        return std::any_of(m_options.authMechanisms.begin(), m_options.authMechanisms.end(),
                           [&](const std::string& offered) { return upper(offered) == mechanism; });
    }

    bool answer(const std::string& verb, const std::string& argument) {
        // Taken out before any check, so a MAIL or RCPT refused for its order uses the override up
        // and it can't leak into a later command. The clear() is needed because a moved-from
        // string has no guaranteed content.
        std::string override = std::move(m_replyOverride);
        m_replyOverride.clear();
        if (verb == "EHLO") {
            // Leaves m_greeted untouched, so a client has to fall back to HELO before MAIL is
            // accepted.
            if (!m_options.ehlo) {
                return reply("502 5.5.2 Error: command not recognized");
            }
            m_greeted = true;
            resetTransaction();
            std::vector<std::string> lines = {m_options.hostName};
            if (m_options.pipelining) {
                lines.push_back("PIPELINING");
            }
            lines.push_back("8BITMIME");
            if (offersStartTls()) {
                lines.push_back("STARTTLS");
            }
            if (!m_options.authMechanisms.empty()) {
                std::string auth = "AUTH";
                for (const std::string& mechanism : m_options.authMechanisms) {
                    auth += " " + mechanism;
                }
                lines.push_back(auth);
            }
            lines.insert(lines.end(), m_options.extraCapabilities.begin(),
                         m_options.extraCapabilities.end());
            std::string text;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // A hyphen after the code announces another line and a blank marks the last. With
                // host name "h" and no options the reply is "250-h" and then "250 8BITMIME". It
                // goes out through one write().
                text += (i + 1 < lines.size() ? "250-" : "250 ") + lines[i] + "\r\n";
            }
            return write(text);
        }
        if (verb == "HELO") {
            m_greeted = true;
            resetTransaction();
            return reply("250 " + m_options.hostName);
        }
        if (verb == "STARTTLS") {
            if (!offersStartTls()) {
                return reply("502 5.5.1 Error: command not implemented");
            }
            // This reply must leave in plain text, before startTls() sets m_ssl.
            if (!reply("220 2.0.0 Ready to start TLS")) {
                return false;
            }
            m_input.clear();  // nothing sent before the negotiation counts as protected
            // The client has to greet again after the handshake. That second EHLO no longer lists
            // STARTTLS, as m_tlsOn is set by then.
            m_greeted = false;
            m_authenticated = false;
            resetTransaction();
            return startTls(*m_options.startTls);
        }
        if (verb == "AUTH") {
            return answerAuth(argument);
        }
        if (verb == "MAIL") {
            if (!m_greeted) {
                return reply("503 5.5.1 Error: send HELO/EHLO first");
            }
            if (m_options.requireAuth && !m_authenticated) {
                return reply("530 5.7.0 Authentication required");
            }
            if (m_from) {
                return reply("503 5.5.1 Error: nested MAIL command");
            }
            // May hold an empty string for "<>"; the optional, not the text, tells whether a MAIL
            // is open.
            m_from = pathArgument(argument);
            return reply(override.empty() ? "250 2.1.0 Ok" : override);
        }
        if (verb == "RCPT") {
            if (!m_from) {
                return reply("503 5.5.1 Error: need MAIL command");
            }
            m_recipients.push_back(pathArgument(argument));
            return reply(override.empty() ? "250 2.1.5 Ok" : override);
        }
        if (verb == "DATA") {
            // Recipients are only added while m_from is set, so passing this check also guarantees
            // the sender that receiveData() dereferences.
            if (m_recipients.empty()) {
                return reply("503 5.5.1 Error: need RCPT command");
            }
            return receiveData();
        }
        if (verb == "RSET") {
            resetTransaction();
            return reply("250 2.0.0 Ok");
        }
        if (verb == "NOOP") {
            return reply("250 2.0.0 Ok");
        }
        if (verb == "QUIT") {
            m_ended = true;
            reply("221 2.0.0 Bye");
            return false;
        }
        return reply("502 5.5.2 Error: command not recognized");
    }

    // Handles LOGIN as two separate answers and any other offered mechanism as a single response
    // in the PLAIN layout. The first answer may come with the command itself. A refusal leaves the
    // session open for another try.
    bool answerAuth(const std::string& argument) {
        std::size_t blank = argument.find(' ');
        std::string mechanism = upper(argument.substr(0, blank));
        std::string initial = blank == std::string::npos ? "" : argument.substr(blank + 1);
        if (m_authenticated) {
            return reply("503 5.5.1 Error: already authenticated");
        }
        if (!offersAuth(mechanism)) {
            return reply("504 5.5.4 Unrecognized authentication type");
        }
        // Sends a challenge and reads the answer. Answers are recorded like commands, so they
        // count for commands() and waitForCommands(), but they don't pass through step() and
        // overrides don't see them.
        auto next = [&](const std::string& challenge, std::string& response) {
            if (!reply(challenge) || !readLine(response)) {
                return false;
            }
            record(response);
            return true;
        };
        std::string user;
        std::string password;
        if (mechanism == "LOGIN") {
            std::string response = initial;
            if (response.empty() && !next("334 VXNlcm5hbWU6", response)) {
                return false;
            }
            if (response == "*") {
                return reply("501 5.7.0 Authentication aborted");
            }
            user = base64Decode(response);
            if (!next("334 UGFzc3dvcmQ6", response)) {
                return false;
            }
            if (response == "*") {
                return reply("501 5.7.0 Authentication aborted");
            }
            password = base64Decode(response);
        } else {
            std::string response = initial;
            if (response.empty() && !next("334 ", response)) {
                return false;
            }
            std::string decoded = base64Decode(response);
            // The response holds three fields split by NUL bytes. In "\0user\0secret" the NULs are
            // at 0 and 5, so the user is the 4 bytes from 1 and the password starts at 6. The
            // field before the first NUL is ignored. Undecodable input comes back empty and is
            // refused for lack of separators.
            std::size_t first = decoded.find('\0');
            std::size_t second = first == std::string::npos ? first : decoded.find('\0', first + 1);
            if (second == std::string::npos) {
                return reply("501 5.5.2 Error: invalid response");
            }
            user = decoded.substr(first + 1, second - first - 1);
            password = decoded.substr(second + 1);
        }
        if (user != m_options.user || password != m_options.password) {
            return reply("535 5.7.8 Error: authentication failed: authentication failure");
        }
        m_authenticated = true;
        return reply("235 2.7.0 Authentication successful");
    }

    // Reads the message up to the line with a single dot. These lines aren't recorded as commands.
    // If the connection ends before the dot, the message is discarded and not counted.
    bool receiveData() {
        if (!reply("354 End data with <CR><LF>.<CR><LF>")) {
            return false;
        }
        std::string data;
        std::string line;
        for (;;) {
            if (!readLine(line)) {
                return false;
            }
            if (line == ".") {
                break;
            }
            // Undoes dot stuffing: "..x" becomes ".x". Each line is stored with CR LF, however it
            // arrived.
            data += !line.empty() && line[0] == '.' ? line.substr(1) : line;
            data += "\r\n";
        }
        Message message{*m_from, m_recipients, std::move(data)};
        // Done before the final step, so the client must start again with MAIL even if the message
        // is refused.
        resetTransaction();
        // The end of data counts as a command named ".", so a test can drop, stall or refuse at
        // the moment of acceptance. With a Reply override, the message is neither counted nor
        // stored.
        return step(".", [&] {
            std::size_t number;
            {
                std::lock_guard lock(m_server.m_mutex);
                // Counted before the reply is sent: a client that vanishes without seeing the 250
                // has still had its message accepted. The number runs over the whole server.
                number = ++m_server.m_accepted;
                if (m_options.record) {
                    m_server.m_messages.push_back(std::move(message));
                }
                m_server.m_changed.notify_all();
            }
            return reply("250 2.0.0 Ok: queued as " + std::to_string(number));
        });
    }

    FakeSmtpServer& m_server;
    // Refers to the server's own options, which outlive the session because the destructor joins
    // its thread.
    const Options& m_options;
    int m_fd;
    std::unique_ptr<SSL_CTX, SslCtxFree> m_context;
    std::unique_ptr<SSL, SslFree> m_ssl;
    bool m_tlsOn = false;
    // Bytes received but not yet taken as lines; may hold several pipelined commands.
    std::string m_input;
    bool m_greeted = false;
    bool m_authenticated = false;
    bool m_ended = false;
    std::optional<std::string> m_from;
    std::vector<std::string> m_recipients;
    // Set by step() for the one answer() call that follows, which empties it.
    std::string m_replyOverride;
};

void FakeSmtpServer::serve(int fd) {
    // OpenSSL writes with write(), which would raise SIGPIPE for a client that is gone.
    sigset_t block;
    // The mask belongs to the calling thread, so the signal handling of the test's other threads
    // stays as it was.
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    // The Session is a temporary and is destroyed at the end of this statement, so its TLS objects
    // are gone before the descriptor is closed.
    Session(*this, fd).run();
    std::lock_guard lock(m_mutex);
    // Removed before the close and under the lock; otherwise the destructor could shut down a
    // descriptor number already reused for something else.
    std::erase(m_sessionFds, fd);
    ::close(fd);
    ++m_sessionsEnded;
    // Hands this thread to the accept loop for joining, since a thread can't join itself.
    m_finished.push_back(std::this_thread::get_id());
    m_changed.notify_all();
}

}  // namespace kestrova::test

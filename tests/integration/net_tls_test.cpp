/*
 * Runs the client side of TLS against a loopback server that lives on its own thread and takes one
 * connection. A test starts the server with a chosen opening, connects to its port, and negotiates
 * either inside the connect call or later through upgradeToTls(). Success is proved by an
 * encrypted echo, refusal by the error kind, its text and the state of the connection. One
 * certificate, made once for the suite, is both what the server presents and what each test writes
 * out as its CA file. The last test needs no socket and checks how security names are parsed.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/net_tcp_client.h"
#include "support/fake_pop3_server.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

using test::makeTestCertificate;
using test::TestCertificate;

// A loopback server for one connection: optionally a plain greeting and "STLS" first,
// then TLS with the test certificate, "+OK secure" and an echo of one line.
class TlsTestServer {
  public:
    enum class Start { Implicit, AfterStls, AfterStlsWithExtraData };

    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns: the kernel queues the connection even if serve() has not reached
    // accept() yet.
    TlsTestServer(const TestCertificate& certificate, Start start) : m_start(start) {
        m_context = SSL_CTX_new(TLS_server_method());
        BIO* bio = BIO_new_mem_buf(certificate.certificatePem.data(),
                                   static_cast<int>(certificate.certificatePem.size()));
        X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        bio =
            BIO_new_mem_buf(certificate.keyPem.data(), static_cast<int>(certificate.keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        SSL_CTX_use_certificate(m_context, x509);
        SSL_CTX_use_PrivateKey(m_context, key);
        // SSL_CTX_use_certificate() and SSL_CTX_use_PrivateKey() take their own references, so the
        // context stays usable after these two are freed.
        X509_free(x509);
        EVP_PKEY_free(key);

        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which makes bind() pick a free one.
        // getsockname() then reads back the real port for port().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listenFd, 1);
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    // The shutdown wakes a thread still blocked in accept() when no client ever came. The join
    // must come before the descriptor and the context are released, because serve() uses both
    // until it returns.
    ~TlsTestServer() {
        ::shutdown(m_listenFd, SHUT_RDWR);
        m_thread.join();
        ::close(m_listenFd);
        SSL_CTX_free(m_context);
    }

    int port() const { return m_port; }

  private:
    static bool sendPlain(int fd, std::string_view text) {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    // Reads one byte at a time so that nothing after the line feed is taken from the socket: the
    // next bytes may already belong to the TLS handshake. The carriage return stays in the result,
    // hence the comparison with "STLS\r". On a timeout or a closed connection it returns what came
    // so far.
    static std::string readPlainLine(int fd) {
        std::string line;
        char c;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    void serve() {
        int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        // Limits each plain or TLS read and write to ten seconds, so that a silent client cannot
        // hold this thread, and the destructor joining it, forever.
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (m_start != Start::Implicit) {
            sendPlain(fd, "+OK plain greeting\r\n");
            if (readPlainLine(fd) != "STLS\r") {
                ::close(fd);
                return;
            }
            // The extra line goes out in the same send as the go-ahead, ahead of any handshake
            // bytes, so the client can have it buffered when it starts TLS.
            sendPlain(fd, m_start == Start::AfterStls ? "+OK begin TLS\r\n"
                                                      : "+OK begin TLS\r\n+OK injected\r\n");
        }
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, fd);
        // The handshake also fails when the client rejects the certificate. That is an expected
        // outcome in several tests, so the thread just goes on to the cleanup.
        if (SSL_accept(ssl) == 1) {
            const char greeting[] = "+OK secure\r\n";
            SSL_write(ssl, greeting, sizeof greeting - 1);
            std::string line;
            char c;
            while (SSL_read(ssl, &c, 1) == 1 && c != '\n') {
                line += c;
            }
            // The line still ends in its carriage return, so only the line feed is added:
            // "hello\r\n" is read as "hello\r" and goes back as "echo hello\r\n".
            std::string echo = "echo " + line + "\n";
            SSL_write(ssl, echo.data(), static_cast<int>(echo.size()));
            SSL_shutdown(ssl);
        }
        // SSL_set_fd() does not hand over ownership of the descriptor, so it is closed separately
        // below.
        SSL_free(ssl);
        ERR_clear_error();
        ::close(fd);
    }

    Start m_start;
    SSL_CTX* m_context = nullptr;
    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_thread;
};

class Tls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_certificate = new TestCertificate(makeTestCertificate()); }
    static void TearDownTestSuite() {
        delete s_certificate;
        s_certificate = nullptr;
    }

    // Runs for each test with a new directory. The server's own certificate is stored as the CA
    // file, so a client given m_caFile trusts exactly what the server presents.
    void SetUp() override {
        m_caFile = m_dir.path("test-ca.pem").string();
        m_dir.write("test-ca.pem", s_certificate->certificatePem);
        m_settings.timeout = 10s;
    }

    // Reads "+OK secure", sends a line and expects it echoed: the channel works.
    static void expectSecureExchange(SocketConnection& connection) {
        std::string line;
        LineStatus status = connection.readLine(line);
        // A failed ASSERT returns from this helper only; the calling test carries on after the
        // call.
        ASSERT_TRUE(status.ok()) << status.text;
        EXPECT_EQ(line, "+OK secure");
        ASSERT_TRUE(connection.writeLine("hello").ok());
        status = connection.readLine(line);
        ASSERT_TRUE(status.ok()) << status.text;
        EXPECT_EQ(line, "echo hello");
        EXPECT_TRUE(connection.isTls());
    }

    static TestCertificate* s_certificate;
    test::TempDataDir m_dir;
    std::string m_caFile;
    ConnectionSettings m_settings;
};

TestCertificate* Tls::s_certificate = nullptr;

TEST_F(Tls, CertificateChecksDecideWhetherTheHandshakeSucceeds) {
    struct Case {
        const char* name;
        std::string hostName;
        bool verify;
        bool useTestCa;
        bool succeeds;
        const char* errorPart;  // what the failure text must say
    };
    const Case cases[] = {
        {"verification off accepts anything", "localhost", false, false, true, ""},
        {"system store does not know the test certificate", "localhost", true, false, false,
         "certificate"},
        {"trusted authority and matching name", "localhost", true, true, true, ""},
        {"trusted authority and matching address", "127.0.0.1", true, true, true, ""},
        {"trusted authority but another name", "mail.example.org", true, true, false,
         "hostname mismatch"},
        {"trusted authority but another address", "127.0.0.2", true, true, false, "mismatch"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        TlsTestServer server(*s_certificate, TlsTestServer::Start::Implicit);
        ConnectResult plain = connectTcp("127.0.0.1", server.port(), m_settings, 5s);
        ASSERT_TRUE(plain.status.ok()) << plain.status.text;
        TlsOptions options{item.verify, item.useTestCa ? m_caFile : std::string()};
        LineStatus status = plain.connection->upgradeToTls(item.hostName, options);
        if (item.succeeds) {
            ASSERT_TRUE(status.ok()) << status.text;
            expectSecureExchange(*plain.connection);
        } else {
            EXPECT_EQ(status.error, LineError::Failed);
            EXPECT_NE(status.text.find(item.errorPart), std::string::npos) << status.text;
            // A failed upgrade must also end the connection, so that a caller cannot go on in the
            // clear by mistake.
            EXPECT_FALSE(plain.connection->connected());
        }
    }
}

TEST_F(Tls, ImplicitTlsConnects) {
    TlsTestServer server(*s_certificate, TlsTestServer::Start::Implicit);
    ConnectResult result = connectServer("127.0.0.1", server.port(), Security::Tls, m_settings, 5s,
                                         TlsOptions{true, m_caFile});
    ASSERT_TRUE(result.status.ok()) << result.status.text;
    expectSecureExchange(*result.connection);
}

TEST_F(Tls, ImplicitTlsRefusalLeavesNoConnection) {
    TlsTestServer server(*s_certificate, TlsTestServer::Start::Implicit);
    // Default options are enough to have the test certificate refused. Here the result holds no
    // connection at all, whereas after a failed upgradeToTls() the caller still has a disconnected
    // object.
    ConnectResult result = connectTls("127.0.0.1", server.port(), m_settings, 5s, TlsOptions{});
    EXPECT_FALSE(result.connection);
    EXPECT_EQ(result.status.error, LineError::Failed);
    EXPECT_NE(result.status.text.find("certificate"), std::string::npos) << result.status.text;
}

TEST_F(Tls, StartTlsUpgradesAPlainConnection) {
    TlsTestServer server(*s_certificate, TlsTestServer::Start::AfterStls);
    // With StartTls the connect call returns a plain connection. The caller exchanges the greeting
    // and STLS itself, then passes the options that count for the handshake to upgradeToTls().
    ConnectResult result =
        connectServer("127.0.0.1", server.port(), Security::StartTls, m_settings, 5s, TlsOptions{});
    ASSERT_TRUE(result.status.ok()) << result.status.text;
    SocketConnection& connection = *result.connection;
    EXPECT_FALSE(connection.isTls());
    std::string line;
    ASSERT_TRUE(connection.readLine(line).ok());
    EXPECT_EQ(line, "+OK plain greeting");
    ASSERT_TRUE(connection.writeLine("STLS").ok());
    ASSERT_TRUE(connection.readLine(line).ok());
    EXPECT_EQ(line, "+OK begin TLS");
    LineStatus status = connection.upgradeToTls("localhost", TlsOptions{true, m_caFile});
    ASSERT_TRUE(status.ok()) << status.text;
    expectSecureExchange(connection);
}

TEST_F(Tls, DataSentBeforeTheNegotiationIsRefused) {
    // Lines pushed in the clear right after the go-ahead would otherwise be taken as
    // coming from the protected server.
    TlsTestServer server(*s_certificate, TlsTestServer::Start::AfterStlsWithExtraData);
    ConnectResult result = connectTcp("127.0.0.1", server.port(), m_settings, 5s);
    ASSERT_TRUE(result.status.ok()) << result.status.text;
    SocketConnection& connection = *result.connection;
    std::string line;
    ASSERT_TRUE(connection.readLine(line).ok());
    ASSERT_TRUE(connection.writeLine("STLS").ok());
    ASSERT_TRUE(connection.readLine(line).ok());
    EXPECT_EQ(line, "+OK begin TLS");
    // Verification is off, so the certificate cannot be the reason for the failure. What remains
    // is the unread "+OK injected" line that came before the handshake.
    LineStatus status = connection.upgradeToTls("localhost", TlsOptions{false, {}});
    EXPECT_EQ(status.error, LineError::Failed);
    EXPECT_FALSE(status.text.empty());
    connection.close();
}

TEST_F(Tls, MissingCaFileIsReported) {
    TlsTestServer server(*s_certificate, TlsTestServer::Start::Implicit);
    ConnectResult result = connectTls("127.0.0.1", server.port(), m_settings, 5s,
                                      TlsOptions{true, m_dir.path("no-such-ca.pem").string()});
    EXPECT_FALSE(result.connection);
    // The error has to name the file, so that a wrong path can be told from a server whose
    // certificate was rejected.
    EXPECT_NE(result.status.text.find("no-such-ca.pem"), std::string::npos) << result.status.text;
}

TEST(Security, NamesReadInAnyCase) {
    struct Case {
        const char* text;
        std::optional<Security> expected;
    };
    const Case cases[] = {
        {"none", Security::None}, {"STARTTLS", Security::StartTls},
        {"Tls", Security::Tls},   {"", std::nullopt},
        {"ssl", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(parseSecurity(item.text), item.expected);
        // Each known value must also survive the way back through its own name: the text from
        // securityName() has to parse to the same value. Unknown names give nullopt and have no
        // name to check.
        if (item.expected) {
            EXPECT_EQ(parseSecurity(securityName(*item.expected)), item.expected);
        }
    }
}

}  // namespace
}  // namespace kestrova

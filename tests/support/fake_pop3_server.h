#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace kestrova::test {

// A certificate and its key in PEM form.
struct TestCertificate {
    std::string certificatePem;
    std::string keyPem;
};

// A self-signed certificate, its own authority, for `names` (a subjectAltName value such
// as "DNS:localhost,IP:127.0.0.1"): a CA file holding it makes it trusted.
TestCertificate makeTestCertificate(const std::string& names = "DNS:localhost,IP:127.0.0.1");

// A scripted POP3 server on an ephemeral port of 127.0.0.1, serving each connection on a
// thread of its own. It keeps a mailbox, records every command line it receives, commits
// deletions only on QUIT (a dropped session deletes nothing, as a real server does) and
// can misbehave at a chosen command.
class FakePop3Server {
  public:
    enum class TlsMode { None, StartTls, Implicit };

    struct Options {
        std::string user = "user";
        std::string password = "secret";
        // The greeting carries the APOP time stamp.
        std::string timestamp = "<1896.697170952@fake.example>";
        bool capa = true;  // answers CAPA; otherwise "-ERR"
        bool uidl = true;  // UIDL works and CAPA lists it
        bool pipelining = false;
        // Replies go out in pieces of this many bytes (0: whole), each piece sent by
        // itself, so that readers meet lines split across reads.
        std::size_t pieceSize = 0;
        // TLS from the first byte, or after STLS (then offered in CAPA), with
        // `certificate` (a self-signed one for "localhost" and 127.0.0.1 when empty).
        TlsMode tls = TlsMode::None;
        TestCertificate certificate;
        // False: commands() stays empty, so that a long run does not grow without bound.
        bool recordCommands = true;
    };

    enum class FaultAction {
        Drop,          // close the connection without answering
        DropMidReply,  // send the first line and half of a multi-line reply, then close
        Error,         // answer "-ERR injected failure" instead of acting
        Garbage,       // answer a line that is neither "+OK" nor "-ERR"
        Stall,         // answer nothing until releaseStall() (then act normally)
    };

    struct Fault {
        // The command word, upper case ("RETR"); "CONNECT" is the greeting (Error and
        // Garbage replace it, then commands are served as usual).
        std::string command;
        int occurrence = 1;  // counted over the server's life, from 1
        FaultAction action = FaultAction::Drop;
    };

    struct Message {
        std::string text;  // lines ending in CR LF
        std::string uid;
    };

    FakePop3Server();
    explicit FakePop3Server(Options options);
    // Ends every session (stalls included) and joins all threads.
    ~FakePop3Server();
    FakePop3Server(const FakePop3Server&) = delete;
    FakePop3Server& operator=(const FakePop3Server&) = delete;

    int port() const { return m_port; }
    // The certificate the server presents (PEM), to be written into a test's CA file.
    const std::string& certificatePem() const { return m_options.certificate.certificatePem; }
    const Options& options() const { return m_options; }
    std::string greeting() const;

    // Adds a message (LF or CR LF line ends; stored with CR LF); an empty uid becomes
    // "uid-" and a serial number. Sessions see the mailbox as it was at their login.
    void addMessage(std::string text, std::string uid = {});
    void addFault(Fault fault);
    // Lets stalled commands go on; later stalls no longer hold.
    void releaseStall();

    // Every command line received so far, by every session, in order.
    std::vector<std::string> commands() const;
    // What the mailbox holds now (deletions of sessions that ended with QUIT removed).
    std::vector<Message> remaining() const;
    std::size_t sessionsEnded() const;

    // Wait until the predicate over the server holds, or the time is up; false then.
    bool waitForCommands(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool waitForSessionsEnded(std::size_t count,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool waitForStalled(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  private:
    struct Stored {
        long serial;
        Message message;
    };
    class Session;

    void acceptLoop();
    void serve(int fd);

    Options m_options;
    struct ssl_ctx_st* m_tlsContext = nullptr;  // OpenSSL's SSL_CTX
    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Stored> m_mailbox;
    long m_nextSerial = 1;
    std::vector<std::string> m_commands;
    std::vector<Fault> m_faults;
    std::map<std::string, int> m_counts;
    bool m_stallReleased = false;
    bool m_stalled = false;
    bool m_stopping = false;
    std::size_t m_sessionsEnded = 0;
    std::vector<int> m_sessionFds;
    std::vector<std::thread> m_sessions;
    // Sessions that have ended and wait to be joined by the accept loop, so that a
    // long run keeps no more threads than it has live connections.
    std::vector<std::thread::id> m_finished;
};

}  // namespace kestrova::test

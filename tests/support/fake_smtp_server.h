#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::test {

// A scripted SMTP server on an ephemeral port of 127.0.0.1, serving each connection on a
// thread of its own. It speaks enough ESMTP for a submitting client (EHLO/HELO, STARTTLS,
// AUTH LOGIN/PLAIN, MAIL, RCPT, DATA, RSET, NOOP, QUIT), answers pipelined commands one
// by one in order, records every command line and every message it accepts, and can
// answer a chosen command with a reply of the test's, drop the connection or stall there.
class FakeSmtpServer {
  public:
    // A PEM certificate with its private key.
    struct Certificate {
        std::string certificatePem;
        std::string keyPem;
    };
    // A self-signed certificate (its own CA) for "localhost" and 127.0.0.1, valid for a day.
    static Certificate makeCertificate();

    struct Options {
        std::string hostName = "fake.example";
        bool ehlo = true;  // false: EHLO is answered "502 5.5.2 Error: command not recognized"
        bool pipelining = true;
        // Offered by EHLO, as listed; empty: no AUTH line and AUTH is refused.
        std::vector<std::string> authMechanisms = {"LOGIN", "PLAIN"};
        std::string user = "user";
        std::string password = "secret";
        bool requireAuth = false;  // MAIL before AUTH is refused with 530
        // STARTTLS is offered (before TLS only) with this certificate.
        std::optional<Certificate> startTls;
        // TLS from the first byte with this certificate.
        std::optional<Certificate> implicitTls;
        // Further EHLO keywords, as listed.
        std::vector<std::string> extraCapabilities;
        // False: commands() and messages() stay empty (messagesAccepted() still counts),
        // so that a long run does not grow without bound.
        bool record = true;
    };

    enum class Action {
        Reply,  // send `reply` instead of the normal answer
        Drop,   // close the connection without answering
        Stall,  // answer nothing until releaseStall(), then act normally
    };

    // Applies to the command whose verb is `command` (upper case: "MAIL", "RCPT", "DATA",
    // "EHLO", ...); "CONNECT" is the greeting and "." the end of a message's data (after
    // the whole data was read). `occurrence` counts that verb over the server's life from
    // 1; 0 applies to every occurrence. An overriding reply may hold several lines
    // separated by "\r\n". A command answered by an override is not carried out, except
    // MAIL and RCPT answered with a 2xx reply.
    struct Override {
        std::string command;
        int occurrence = 0;
        Action action = Action::Reply;
        std::string reply;
    };

    // A message as accepted: the envelope, and the data with its dot-stuffing undone,
    // lines ended by CR LF, without the final "." line.
    struct Message {
        std::string from;
        std::vector<std::string> recipients;
        std::string data;
    };

    FakeSmtpServer();
    explicit FakeSmtpServer(Options options);
    // Ends every session (stalls included) and joins all threads.
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    int port() const { return m_port; }
    const Options& options() const { return m_options; }

    void addOverride(Override override);
    // Lets stalled commands go on.
    void releaseStall();

    // Every command line received so far (AUTH continuation lines included, message data
    // excluded), by every session, in order.
    std::vector<std::string> commands() const;
    std::vector<Message> messages() const;
    std::size_t messagesAccepted() const;
    std::size_t connections() const;
    std::size_t sessionsEnded() const;

    // Wait until the count is reached or the time is up; false then.
    bool waitForCommands(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool waitForMessages(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool waitForSessionsEnded(std::size_t count,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool waitForStalled(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  private:
    class Session;

    void acceptLoop();
    void serve(int fd);

    Options m_options;
    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_commands;
    std::vector<Message> m_messages;
    std::vector<Override> m_overrides;
    std::map<std::string, int> m_counts;
    bool m_stallReleased = false;
    bool m_stalled = false;
    bool m_stopping = false;
    std::size_t m_connections = 0;
    std::size_t m_sessionsEnded = 0;
    std::size_t m_accepted = 0;
    std::vector<int> m_sessionFds;
    std::vector<std::thread> m_sessions;
    // Sessions that have ended and wait to be joined by the accept loop, so that a
    // long run keeps no more threads than it has live connections.
    std::vector<std::thread::id> m_finished;
};

}  // namespace kestrova::test

#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::test {

// The outcome of a finished command: its exit code (-1 when it could not be started,
// was killed at its deadline or by a signal) and what it wrote to stdout and stderr.
struct CommandResult {
    int exitCode = -1;
    std::string output;
    bool ok() const { return exitCode == 0; }
};

// Runs argv[0] (looked up in PATH) in its own process group with stdin from /dev/null
// and this process's environment plus `environment` ("NAME=value" entries, which win);
// the whole group is killed when it has not ended by `timeout`.
CommandResult runCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30),
                         const std::vector<std::string>& environment = {});

// A private Dovecot POP3 server on 127.0.0.1 with its own configuration, run directory,
// log and Maildir, all inside a temporary folder removed with the fixture. One user with
// a password; POP3 (with STLS) and POP3S on ephemeral ports, both with a self-signed
// certificate for 127.0.0.1 and "localhost" that caFile() trusts. Running as root, the
// mail belongs to the unprivileged system user kestrova-e2e (created once): Dovecot does
// not serve mail as root. Dovecot is stopped, with every process it started, by the
// destructor, and also when the process running the fixture dies.
class DovecotServer {
  public:
    // Why no server can be run here, "" when one can (the reason to skip a test).
    static std::string unavailableReason();

    // Prepares the folder, the Maildir holding `messages` in this order, the
    // certificate and the configuration; start() runs the server and reports what
    // failed here.
    explicit DovecotServer(const std::vector<std::string>& messages = {});
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Starts Dovecot and waits until both ports accept connections. Returns "" on
    // success, else what failed with the end of Dovecot's log.
    std::string start();
    // Stops Dovecot and everything it started; waits for them. Safe to call twice.
    void stop();

    int pop3Port() const { return m_pop3Port; }
    int pop3sPort() const { return m_pop3sPort; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    const std::filesystem::path& caFile() const { return m_caFile; }
    const std::filesystem::path& maildir() const { return m_maildir; }
    const std::filesystem::path& folder() const { return m_folder; }

    // Adds a message after the existing ones; a running server sees it at the next login.
    void addMessage(const std::string& text);
    // Removes every message and puts `messages` in their place, in this order.
    void replaceMessages(const std::vector<std::string>& messages);
    // The texts of the messages now in the Maildir, in mailbox order.
    std::vector<std::string> messages() const;
    // The end of Dovecot's log, for failure messages.
    std::string logTail() const;

  private:
    std::string prepareMailOwner();
    std::string writeCertificate();
    std::string writeConfiguration();
    void writeMessageFile(const std::string& text);
    // Runs Dovecot once with the present configuration; "" when both ports answer.
    std::string launch();

    std::filesystem::path m_folder;
    std::filesystem::path m_maildir;
    std::filesystem::path m_caFile;
    std::filesystem::path m_keyFile;
    std::filesystem::path m_config;
    std::filesystem::path m_log;
    std::string m_user = "tester";
    std::string m_password = "e2e-Secret";
    uid_t m_mailUid = 0;
    gid_t m_mailGid = 0;
    std::string m_mailUser;
    int m_pop3Port = 0;
    int m_pop3sPort = 0;
    int m_nextMessage = 0;
    pid_t m_pid = -1;
    std::string m_setupError;
};

}  // namespace kestrova::test

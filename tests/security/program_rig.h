#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/startup.h"
#include "platform/data_directory.h"
#include "platform/net_socket_connection.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/fake_pop3_server.h"
#include "support/fake_smtp_server.h"
#include "support/wait_until.h"

namespace kestrova::security {

using test::waitUntil;

// A fresh directory of its own under the system's temporary folder, removed with
// everything in it at the end. The data directory is one level down, so that a file the
// program writes beside it (outside the data directory) is still found and cleaned up.
class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return m_root; }

  private:
    std::filesystem::path m_root;
};

// Every regular file below `root`, with its path relative to it.
std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& root);
// The whole content of `file`, "" when it cannot be read.
std::string readAll(const std::filesystem::path& file);
void writeAll(const std::filesystem::path& file, const std::string& content);
// The permission bits of `file`, or -1 when it does not exist.
int modeOf(const std::filesystem::path& file);

// The whole program on a fresh data directory with one account "Home" (AccountId 0042)
// whose real POP3 and SMTP servers are fakes on loopback. Options and account keys may
// be added before start().
class ProgramRig {
  public:
    explicit ProgramRig(test::FakePop3Server::Options pop3 = {},
                        test::FakeSmtpServer::Options smtp = {});
    ~ProgramRig();
    ProgramRig(const ProgramRig&) = delete;
    ProgramRig& operator=(const ProgramRig&) = delete;

    // Lines added to [General] of Kestrova.ini, to the account's section of Accounts.ini,
    // and whole sections appended to Kestrova.ini.
    std::string general;
    std::string account;
    std::string extraOptions;

    // Writes a file of the data directory before start().
    void put(const std::string& name, const std::string& content) const {
        writeAll(m_dir.file(name), content);
    }
    // Writes the option files (unless `keepFiles`) and starts the program.
    Program& start(bool keepFiles = false);
    Program& program() { return *m_program; }
    // Shuts the program down (saves lists, flushes logs); 0 on success.
    int stop();

    const DataDirectory& dir() const { return m_dir; }
    const Sandbox& sandbox() const { return m_sandbox; }
    test::FakePop3Server& pop3() { return *m_pop3; }
    test::FakeSmtpServer& smtp() { return *m_smtp; }
    ScriptedUserInterface& ui() { return m_ui; }
    std::string errors() const { return m_err.str(); }
    int pop3Local() const { return m_pop3Local; }
    int smtpLocal() const { return m_smtpLocal; }

    // Every text the program handed to the user-interface bridge: messages, questions,
    // progress rows, the rows of reviews opened and key-choice requests.
    std::vector<std::string> uiTexts() const;

    // A plain client connected to the local port on 127.0.0.1 with the greeting read;
    // null when that failed.
    std::unique_ptr<SocketConnection> client(int port, std::string* greeting = nullptr);

  private:
    void writeOptionFiles();

    Sandbox m_sandbox;
    DataDirectory m_dir;
    std::unique_ptr<test::FakePop3Server> m_pop3;
    std::unique_ptr<test::FakeSmtpServer> m_smtp;
    ScriptedUserInterface m_ui;
    std::ostringstream m_err;
    HeadlessStartupHooks m_hooks{m_err};
    int m_pop3Local = 0;
    int m_smtpLocal = 0;
    std::unique_ptr<Program> m_program;
};

// Sends `line` and reads one reply line ("<...>" when that failed).
std::string command(SocketConnection& client, const std::string& line);
// A whole SMTP reply, continuation lines included, each ended by "\n".
std::string smtpReply(SocketConnection& client);

}  // namespace kestrova::security

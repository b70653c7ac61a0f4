/*
 * Runs the complete program between real client sockets and fake POP3 and SMTP servers on
 * loopback, and checks relaying, start modes, error messages, saved lists and clean shutdown.
 * ProgramTest writes a configuration with one account and builds the Program at the first
 * program() call; tests that need other settings rewrite the files before that or reset m_program.
 * ProgramStoresTest adds stored quarantine, candidate and sent-list files and reads them back from
 * disk to compare with the lists in memory. One test starts the built binary as a child process
 * instead and ends it with a signal.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/startup.h"
#include "core/texts.h"
#include "lists/block_list_operations.h"
#include "platform/browser_history.h"
#include "platform/net_listener.h"
#include "platform/net_tcp_client.h"
#include "platform/random_source.h"
#include "platform/slot_file.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "pop3/candidate_record.h"
#include "pop3/quarantine_record.h"
#include "pop3/sent_record.h"
#include "smtp/program.h"
#include "support/fake_pop3_server.h"
#include "support/fake_smtp_server.h"
#include "support/free_port.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Polls every 5 ms. The predicate runs at least once, even with a limit of zero, and is tested
// again after the last sleep before the time limit can end the wait.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::seconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

using kestrova::test::freeLoopbackPort;

// An IPv4 address of this machine other than loopback, if it has one.
std::optional<std::string> nonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    // The search ends through the loop condition instead of a return, so the list is freed whether
    // or not an address was found.
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

using test::NoBrowserHistory;

// Builds one section of Accounts.ini. The extra text lands inside this section because it comes
// last, so it must consist of whole lines ending in "\r\n". AccountId is 0042 whatever the section
// number, which matches the records the store tests write.
std::string accountSection(int section, const std::string& name, int pop3Local, int pop3Server,
                           int smtpLocal, int smtpServer, const std::string& extra = {}) {
    std::ostringstream text;
    text << "[ACCOUNT" << section << "]\r\nNAME=" << name << "\r\nSMTPLocalPort=" << smtpLocal
         << "\r\nSMTPServerPort=" << smtpServer
         << "\r\nSMTPServerAddress=127.0.0.1\r\nSMTPServerTimeout=1\r\nPOP3LocalPort=" << pop3Local
         << "\r\nPOP3ServerPort=" << pop3Server
         << "\r\nPOP3ServerAddress=127.0.0.1\r\nPOP3ServerTimeout=1\r\nAccountId=0042\r\n"
         << extra;
    return text.str();
}

// The whole program on a fresh data directory, with one account whose real servers
// are fakes on loopback.
class ProgramTest : public ::testing::Test {
  protected:
    // Only files are written here. The fakes already listen, so their ports can go into the
    // account, but nothing of the program exists until a test calls program().
    void SetUp() override {
        m_pop3.addMessage("From: alice@example.org\r\nSubject: one\r\n\r\nbody\r\n", "uid-a");
        m_pop3Local = freeLoopbackPort();
        m_smtpLocal = freeLoopbackPort();
        writeOptions("ListenAtStartUp=0\r\n");
        m_dir.write("Accounts.ini", accountSection(0, "Home", m_pop3Local, m_pop3.port(),
                                                   m_smtpLocal, m_smtp.port()));
    }

    // Replaces the whole file, so each caller passes every option it needs. Leaving out
    // ListenAtStartUp starts the program in AskMe instead of on duty.
    void writeOptions(const std::string& general) {
        m_dir.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\n" + general);
    }

    // Built on first use, and again after m_program.reset(), so the next call works with the files
    // as they are by then.
    Program& program() {
        if (!m_program) {
            m_program = std::make_unique<Program>(m_dir.dir(), m_ui, systemRandom(), m_hooks,
                                                  std::make_unique<NoBrowserHistory>());
        }
        return *m_program;
    }

    std::unique_ptr<SocketConnection> connectClient(int port) {
        ConnectionSettings settings;
        settings.timeout = 10s;
        ConnectResult result = connectTcp("127.0.0.1", port, settings, 5s);
        // Google Test allows ASSERT macros only in functions returning void, so a failed connect
        // is recorded here and the callers stop on the empty pointer.
        EXPECT_TRUE(result.status.ok()) << result.status.text;
        return std::move(result.connection);
    }

    // Sends one line and reads one line back. A reply with continuation lines would leave its rest
    // to be taken as the answer to the next command; smtpReply reads those. A read failure comes
    // back as "<...>", which matches none of the expected reply codes.
    static std::string command(SocketConnection& client, const std::string& line) {
        EXPECT_TRUE(client.writeLine(line).ok());
        std::string reply;
        LineStatus status = client.readLine(reply);
        return status.ok() ? reply : "<" + status.text + ">";
    }

    // A whole SMTP reply, continuation lines included, each ended by "\n".
    static std::string smtpReply(SocketConnection& client) {
        std::string reply;
        for (;;) {
            std::string line;
            if (!client.readLine(line).ok()) {
                return reply + "<failed>";
            }
            reply += line + "\n";
            // A '-' after the three-digit code announces another line: "250-AUTH" goes on, "250
            // OK" ends the reply. The size test keeps line[3] in range, and a line that short ends
            // the reply as well.
            if (line.size() < 4 || line[3] != '-') {
                return reply;
            }
        }
    }

    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : m_ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    test::TempDataDir m_dir;
    test::FakePop3Server m_pop3;
    test::FakeSmtpServer m_smtp;
    ScriptedUserInterface m_ui;
    std::ostringstream m_err;
    // Takes m_err by reference, so m_err has to be declared before it.
    HeadlessStartupHooks m_hooks{m_err};
    int m_pop3Local = 0;
    int m_smtpLocal = 0;
    // Last member, hence destroyed before the fakes, the directory and the hooks it works with.
    std::unique_ptr<Program> m_program;
};

TEST_F(ProgramTest, StartsOnDutyAndRelaysAPop3LoginThroughLoopbackOnly) {
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    // The only message comes from a known addressee, so the check passes it on duty.
    AFriend alice;
    alice.FriendName = "Alice";
    alice.FriendEMail = "alice@example.org";
    // Added after startUp(), so it joins the lists already loaded, and before the client logs in,
    // when the check needs it.
    program().known().append(alice);
    EXPECT_EQ(program().modes().current(), Mode::OnDuty);
    EXPECT_TRUE(program().servers().AnyServerActive());
    EXPECT_EQ(program().servers().pop3Server(0).address(), "127.0.0.1");
    EXPECT_EQ(program().servers().smtpServer(0).address(), "127.0.0.1");
    EXPECT_EQ(program().servers().pop3Server(0).port(), m_pop3Local);

    auto client = connectClient(m_pop3Local);
    ASSERT_TRUE(client);
    std::string greeting;
    ASSERT_TRUE(client->readLine(greeting).ok());
    // The client sees the real server's greeting, which shows that the proxy has connected
    // upstream and passes the text on.
    EXPECT_EQ(greeting, m_pop3.greeting());
    EXPECT_EQ(command(*client, "USER user"), "+OK");
    EXPECT_THAT(command(*client, "PASS secret"), ::testing::StartsWith("+OK"));
    EXPECT_THAT(command(*client, "STAT"), ::testing::StartsWith("+OK 1 "));
    EXPECT_THAT(command(*client, "QUIT"), ::testing::StartsWith("+OK"));

    // On a machine with no address besides loopback this part is skipped and the address() checks
    // above have to do.
    if (auto address = nonLoopbackAddress()) {
        ConnectionSettings settings;
        ConnectResult outside = connectTcp(*address, m_pop3Local, settings, 2s);
        EXPECT_FALSE(outside.status.ok()) << "the POP3 port answers on " << *address;
    }
    EXPECT_EQ(program().shutDown(), 0);
    // shutDown() leaves the Program object in place, so its state can still be queried.
    EXPECT_FALSE(program().servers().AnyServerActive());
    EXPECT_TRUE(shownTexts().empty());
}

// The fake server's EHLO reply passes through the proxy, which must remove the PIPELINING line and
// still leave a well-formed reply.
TEST_F(ProgramTest, RelaysAnSmtpDialogueWithoutPipeliningOrStartTls) {
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    auto client = connectClient(m_smtpLocal);
    ASSERT_TRUE(client);
    EXPECT_THAT(smtpReply(*client), ::testing::StartsWith("220"));
    ASSERT_TRUE(client->writeLine("EHLO client.example").ok());
    std::string ehlo = smtpReply(*client);
    EXPECT_THAT(ehlo, ::testing::StartsWith("250-"));
    EXPECT_THAT(ehlo, HasSubstr("AUTH"));
    EXPECT_THAT(ehlo, Not(HasSubstr("PIPELINING")));
    EXPECT_THAT(ehlo, HasSubstr("\n250 "));  // the last line still ends the reply
    EXPECT_THAT(command(*client, "MAIL FROM:<me@example.org>"), ::testing::StartsWith("250"));
    EXPECT_THAT(command(*client, "RCPT TO:<you@example.org>"), ::testing::StartsWith("250"));
    EXPECT_THAT(command(*client, "DATA"), ::testing::StartsWith("354"));
    // The empty line ends the header. SMTP doubles a dot at the start of a body line, so
    // "..dotted" stands for ".dotted", which is what the server must have stored at the end.
    for (const char* line : {"Subject: hello", "", "..dotted", "body"}) {
        ASSERT_TRUE(client->writeLine(line).ok());
    }
    // A lone dot ends the message, so the 250 here answers the whole DATA part.
    EXPECT_THAT(command(*client, "."), ::testing::StartsWith("250"));
    EXPECT_THAT(command(*client, "QUIT"), ::testing::StartsWith("221"));

    ASSERT_TRUE(m_smtp.waitForMessages(1));
    auto messages = m_smtp.messages();
    EXPECT_EQ(messages[0].from, "me@example.org");
    // The outgoing processing names the program in the header; the body is untouched.
    EXPECT_EQ(messages[0].data, "Subject: hello\r\nX-Mailer: Kestrova " +
                                    std::string(kVersionText) + "\r\n\r\n.dotted\r\nbody\r\n");
    EXPECT_EQ(program().shutDown(), 0);
}

TEST_F(ProgramTest, SecuresTheUpstreamSmtpConnectionWithStartTlsBeforeTheGreeting) {
    // A second fake server, used in place of m_smtp, that offers STARTTLS with a certificate made
    // for this run.
    test::FakeSmtpServer::Options options;
    options.startTls = test::FakeSmtpServer::makeCertificate();
    test::FakeSmtpServer secured(options);
    m_dir.write("ca.pem", options.startTls->certificatePem);
    m_dir.write("Accounts.ini", accountSection(0, "Home", m_pop3Local, m_pop3.port(), m_smtpLocal,
                                               secured.port(), "SMTPSecurity=starttls\r\n"));
    // Must come before startUp() and the first connection, since the proxy checks the server's
    // certificate against this file.
    program().setTlsCaFile(m_dir.path("ca.pem").string());
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    auto client = connectClient(m_smtpLocal);
    ASSERT_TRUE(client);
    EXPECT_THAT(smtpReply(*client), ::testing::StartsWith("220"));
    ASSERT_TRUE(client->writeLine("EHLO client.example").ok());
    // The client's own link is plain, and the upstream one is already encrypted by now, so the
    // client must not be told to start TLS.
    EXPECT_THAT(smtpReply(*client), Not(HasSubstr("STARTTLS")));
    EXPECT_THAT(command(*client, "MAIL FROM:<me@example.org>"), ::testing::StartsWith("250"));
    EXPECT_THAT(command(*client, "RCPT TO:<you@example.org>"), ::testing::StartsWith("250"));
    EXPECT_THAT(command(*client, "DATA"), ::testing::StartsWith("354"));
    ASSERT_TRUE(client->writeLine("Subject: secured").ok());
    EXPECT_THAT(command(*client, "."), ::testing::StartsWith("250"));
    EXPECT_THAT(command(*client, "QUIT"), ::testing::StartsWith("221"));
    ASSERT_TRUE(secured.waitForMessages(1));
    // Index 0 is left unchecked. Index 1 shows that the proxy sent STARTTLS by itself, and index 2
    // that the client's EHLO followed only after it.
    auto commands = secured.commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[1], "STARTTLS");
    EXPECT_EQ(commands[2], "EHLO client.example");
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_EQ(program().shutDown(), 0);
}

TEST_F(ProgramTest, AnUnreachableSmtpServerIsShownUnlessSwitchedOff) {
    struct Case {
        const char* name;
        const char* general;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"shown", "ListenAtStartUp=0\r\n", true},
        {"switched off", "ListenAtStartUp=0\r\nNotShowConnectionError=1\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeOptions(c.general);
        // The SMTP server port is a free one with no listener, so the connection upstream is
        // refused. The local ports stay the same in both cases, which works because shutDown()
        // releases them.
        m_dir.write("Accounts.ini", accountSection(0, "Home", m_pop3Local, m_pop3.port(),
                                                   m_smtpLocal, freeLoopbackPort()));
        // The old program goes first and the messages are cleared after it, so anything shown
        // while it was being destroyed is not counted in the next case.
        m_program.reset();
        m_ui.clear();
        ASSERT_EQ(program().startUp(), Program::StartResult::Running);
        auto client = connectClient(m_smtpLocal);
        ASSERT_TRUE(client);
        std::string line;
        // The client gets no greeting, just a closed connection. The texts are read right
        // afterwards without waiting, so the message must be shown before the connection is
        // closed.
        EXPECT_EQ(client->readLine(line).error, LineError::Closed) << line;
        auto texts = shownTexts();
        if (c.shown) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_THAT(texts[0],
                        ::testing::StartsWith(std::string(texts::msg::kCantConnectToSmtpServer) +
                                              "127.0.0.1\r\n"));
        } else {
            EXPECT_TRUE(texts.empty());
        }
        EXPECT_EQ(program().shutDown(), 0);
    }
}

TEST_F(ProgramTest, AServerThatDropsTheDialogueEndsTheClientsConnection) {
    // Makes the fake server close the connection when MAIL arrives instead of answering.
    m_smtp.addOverride({"MAIL", 0, test::FakeSmtpServer::Action::Drop, {}});
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    auto client = connectClient(m_smtpLocal);
    ASSERT_TRUE(client);
    EXPECT_THAT(smtpReply(*client), ::testing::StartsWith("220"));
    // HELO has a reply of one line, unlike EHLO, so command() reads all of it.
    EXPECT_THAT(command(*client, "HELO client.example"), ::testing::StartsWith("250"));
    ASSERT_TRUE(client->writeLine("MAIL FROM:<me@example.org>").ok());
    std::string line;
    EXPECT_EQ(client->readLine(line).error, LineError::Closed) << line;
    // The server closing is not a failure to report.
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_EQ(program().shutDown(), 0);
}

TEST_F(ProgramTest, WithoutAnAccountStaysStoppedAndSaysSo) {
    // The file exists but has no account section, so it counts as having no account.
    m_dir.write("Accounts.ini", "# Don't edit this file manually\r\n");
    EXPECT_EQ(program().startUp(), Program::StartResult::NoAccount);
    EXPECT_EQ(program().modes().current(), Mode::Stop);
    EXPECT_FALSE(program().servers().AnyServerActive());
    // The headless hooks write to m_err, so the notice is looked for there and not among the user
    // interface's messages.
    EXPECT_THAT(m_err.str(), HasSubstr(kNoProxyAccountHeadless));
    EXPECT_EQ(program().shutDown(), 0);
}

TEST_F(ProgramTest, StartModesFromTheOptions) {
    struct Case {
        const char* general;
        Mode mode;
        bool active;
    };
    // The active column tells whether any server listens. Stop is the one mode here without
    // listening ports; the empty text covers a missing option.
    const std::vector<Case> cases = {
        {"ListenAtStartUp=2\r\n", Mode::Sleep, true},
        {"ListenAtStartUp=3\r\n", Mode::Stop, false},
        {"", Mode::AskMe, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.general);
        writeOptions(c.general);
        m_program.reset();
        // Running means that the program is up, not that it listens: the Stop case returns it too.
        ASSERT_EQ(program().startUp(), Program::StartResult::Running);
        EXPECT_EQ(program().modes().current(), c.mode);
        EXPECT_EQ(program().servers().AnyServerActive(), c.active);
        EXPECT_EQ(program().shutDown(), 0);
    }
}

TEST_F(ProgramTest, APortInUseIsReportedAndTheProgramStaysStopped) {
    // Takes the account's POP3 port before the program starts. start() returns an empty text on
    // success and the error otherwise.
    Listener occupant;
    occupant.setPort(m_pop3Local);
    ASSERT_EQ(occupant.start(), "");

    // A port that cannot be opened does not make startUp() fail. The program runs on in Stop, so
    // the user can correct the settings.
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    EXPECT_EQ(program().modes().current(), Mode::Stop);
    EXPECT_FALSE(program().servers().AnyServerActive());
    EXPECT_FALSE(program().servers().pop3Server(0).active());
    auto texts = shownTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0],
                ::testing::StartsWith(std::string(texts::msg::kCantStartServers) + "Home\n\r"));
    // "Home\n\r" has 4 + 2 = 6 characters, so a longer text proves that a reason follows the
    // account's name.
    EXPECT_GT(texts[0].size(), std::string(texts::msg::kCantStartServers).size() + 6);
    EXPECT_EQ(program().shutDown(), 0);
}

TEST_F(ProgramTest, AnotherAccountsFailureDoesNotKeepTheFirstFromServing) {
    // Used as the SMTP port of "Work" below. Its POP3 port is free, so just one of its two servers
    // has a reason to fail.
    const int taken = freeLoopbackPort();
    Listener occupant;
    occupant.setPort(taken);
    ASSERT_EQ(occupant.start(), "");
    m_dir.write(
        "Accounts.ini",
        accountSection(0, "Home", m_pop3Local, m_pop3.port(), m_smtpLocal, m_smtp.port()) +
            accountSection(1, "Work", freeLoopbackPort(), m_pop3.port(), taken, m_smtp.port()));
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    EXPECT_EQ(program().modes().current(), Mode::OnDuty);
    EXPECT_TRUE(program().servers().pop3Server(0).active());
    EXPECT_FALSE(program().servers().smtpServer(1).active());
    // The POP3 port of "Work" could have been opened, yet it must not stay active: an account
    // serves with both servers or with neither.
    EXPECT_FALSE(program().servers().pop3Server(1).active());
    auto texts = shownTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0], HasSubstr("Work\n\r"));
    EXPECT_EQ(program().shutDown(), 0);
}

TEST_F(ProgramTest, ShutdownSavesAChangedList) {
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    ASSERT_TRUE(AddBlockEntryIfNew(program().blockList(), "spam@bad.example", "test",
                                   todayDayNumber() + 30));
    // Adding an entry changes the list in memory; the file must not have it until the list is
    // saved.
    EXPECT_FALSE(m_dir.read("BlockList.dat").find("spam@bad.example") != std::string::npos);
    EXPECT_EQ(program().shutDown(), 0);
    EXPECT_THAT(m_dir.read("BlockList.dat"), HasSubstr("spam@bad.example"));
    // Saving clears the changed mark, so a later save point would not write the list again.
    EXPECT_FALSE(program().blockList().changed());
}

TEST_F(ProgramTest, DebugTracesAreOpenedPrivatelyAndHideThePassword) {
    writeOptions("ListenAtStartUp=0\r\nSaveDebugInfo=1\r\n");
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    // Both files must exist right after the start, before any client has connected.
    for (const char* name : {"DebugIncomingMail.log", "DebugOutgoingMail.log"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(::stat(m_dir.path(name).c_str(), &info), 0);
        // The mask drops the file type bits of st_mode. 0600 leaves reading and writing to the
        // owner and gives group and others nothing.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    auto client = connectClient(m_pop3Local);
    ASSERT_TRUE(client);
    std::string greeting;
    ASSERT_TRUE(client->readLine(greeting).ok());
    EXPECT_EQ(command(*client, "USER user"), "+OK");
    EXPECT_THAT(command(*client, "PASS secret"), ::testing::StartsWith("+OK"));
    EXPECT_THAT(command(*client, "QUIT"), ::testing::StartsWith("+OK"));
    EXPECT_EQ(program().shutDown(), 0);
    // Read after shutDown(), when the session is over. Finding "USER user" proves that the login
    // was traced, so the missing password means it was hidden and not that the trace is empty.
    std::string trace = m_dir.read("DebugIncomingMail.log");
    EXPECT_THAT(trace, HasSubstr("USER user"));
    EXPECT_THAT(trace, Not(HasSubstr("secret")));
}

// The real program: --headless serves until SIGTERM and then ends cleanly.
TEST_F(ProgramTest, HeadlessProgramEndsCleanlyOnSigterm) {
    // Made before fork(), so the child finds the finished string in its copy of memory. program()
    // is not called in this test, which leaves the account's ports to the child.
    const std::string dataDir = m_dir.root().string();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child does nothing but replace itself with the binary. If that fails it leaves through
    // _exit, which skips the parent's exit handlers and buffered output that a normal exit would
    // run a second time; 127 then shows up as a failed start.
    if (child == 0) {
        ::execl(KESTROVA_BINARY, KESTROVA_BINARY, "--headless", "--data-dir", dataDir.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child needs time to open its ports, so connecting is tried again until it succeeds.
    ASSERT_TRUE(waitUntil([this] {
        ConnectionSettings settings;
        return connectTcp("127.0.0.1", m_pop3Local, settings, 1s).status.ok();
    })) << "the program never listened";
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and its process id once it has
    // ended, which also collects the exit status.
    bool ended = waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    // Kills and collects a child that hangs before the assertion below leaves the test, so that it
    // does not outlive the run and hold the ports.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the program did not end after SIGTERM";
    // Fails if the signal itself ended the process: the program has to handle SIGTERM and exit by
    // its own means with status 0.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A held message of the fixture's account whose header is stored in quarantine/.
AKarantinMsg heldRecord(std::int32_t recno) {
    // The record number is worked into the names: 2 gives "msg0042_2_1.eml", "uid-2" and
    // "TMP000002". Numbers up to 9 keep the challenge id at nine characters.
    AKarantinMsg r;
    r.Recno = recno;
    r.AccountId = "0042";
    r.FileName = "msg0042_" + std::to_string(recno) + "_1.eml";
    r.UniqueId = "uid-" + std::to_string(recno);
    r.ChallengeId = "TMP00000" + std::to_string(recno);
    // Dated today with a lifetime of 30 days, so the record is not due to expire during a test.
    r.KarantinDate = todayDayNumber();
    r.SenderAddress = "joe@example.org";
    r.ReplyAddress = "joe@example.org";
    r.MsgState = quarantine_state::kChallengePutOff;
    r.MessageSize = 2048;
    r.KarantinLifeTime = 30;
    return r;
}

ACandidate candidateRecord(const std::string& from) {
    // CandState keeps its default, which the store test later expects to read back as
    // kCandidateStateNone for the untouched record.
    ACandidate c;
    c.FromText = from;
    c.SenderText = from;
    c.ToText = "me@home.org";
    c.SubjectText = "hello";
    c.CandDateReceived = todayDayNumber();
    c.CandAcountId = "0042";
    return c;
}

ASentAddress sentRecord(const std::string& messageId, DayNumber expiresOn) {
    // The caller picks the expiry day: one in the past makes a record that startUp() has to drop.
    ASentAddress r;
    r.MessageId = messageId;
    r.FromAddress = "me@home.org";
    r.ToAddress = "ann@a.example";
    r.ExpiresOn = expiresOn;
    return r;
}

// The program over a data directory that already holds a quarantine with its stored
// headers, a candidates file and a sent-messages list with one live and one expired
// record.
class ProgramStoresTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The SlotFile objects here only format slots, hence the placeholder name; m_dir writes
        // the files.
        const SlotFile quarantineFormat("unused", kQuarantineSlotSize);
        std::string quarantine;
        // Slots are joined in record order, so record 1 is at index 0 and record 2 at index 1 in
        // the tests.
        for (std::int32_t recno : {1, 2}) {
            const AKarantinMsg record = heldRecord(recno);
            quarantine += quarantineFormat.formatSlot(formatQuarantineSlot(record));
            // Each record needs its stored header, and the clean-up of stray files at the start
            // must leave these in place.
            m_dir.write("quarantine/" + record.FileName, "From: joe@example.org\r\n\r\n");
        }
        m_dir.write("quarantine.dat", quarantine);
        const SlotFile candidateFormat("unused", kCandidateSlotSize);
        m_dir.write(
            "Candidates.dat",
            candidateFormat.formatSlot(formatCandidateSlot(candidateRecord("ann@a.example"))) +
                candidateFormat.formatSlot(formatCandidateSlot(candidateRecord("bob@b.example"))));
        const SlotFile sentFormat("unused", kSentSlotSize);
        m_dir.write(std::string(kSentListFileName),
                    sentFormat.formatSlot(
                        formatSentSlot(sentRecord("<live@home.org>", todayDayNumber() + 30))) +
                        sentFormat.formatSlot(
                            formatSentSlot(sentRecord("<old@home.org>", todayDayNumber() - 5))));
    }

    std::vector<AKarantinMsg> quarantineOnDisk() const {
        // Reads the file anew instead of asking the program, so it shows what was really saved.
        // Slots that cannot be parsed are skipped, so callers compare the number of records as
        // well.
        std::vector<AKarantinMsg> records;
        for (const auto& slot :
             SlotFile(m_dir.path("quarantine.dat"), kQuarantineSlotSize).load().live) {
            if (auto record = parseQuarantineSlot(slot.text, slot.recno)) {
                records.push_back(*record);
            }
        }
        return records;
    }

    std::vector<ACandidate> candidatesOnDisk() const {
        // Same approach as quarantineOnDisk(), in slot order, for the candidates file.
        std::vector<ACandidate> records;
        for (const auto& slot :
             SlotFile(m_dir.path("Candidates.dat"), kCandidateSlotSize).load().live) {
            if (auto record = parseCandidateSlot(slot.text)) {
                records.push_back(*record);
            }
        }
        return records;
    }

    // Message-Ids of the live slots of SentAddress.dat.
    std::vector<std::string> sentOnDisk() const {
        std::vector<std::string> ids;
        for (const auto& slot :
             SlotFile(m_dir.path(std::string(kSentListFileName)), kSentSlotSize).load().live) {
            if (auto record = parseSentSlot(slot.text)) {
                ids.push_back(record->MessageId);
            }
        }
        return ids;
    }
};

TEST_F(ProgramStoresTest, StartUpLoadsTheQuarantineAndTheCandidatesAndShutdownWritesTheirChanges) {
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    const auto held = program().quarantine().snapshot();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].UniqueId, "uid-1");
    EXPECT_EQ(held[1].FileName, "msg0042_2_1.eml");
    EXPECT_EQ(program().quarantineView().snapshot().size(), 2u);
    const auto candidates = program().candidates().snapshot();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[1].FromText, "bob@b.example");
    EXPECT_EQ(program().candidateView().rows.size(), 2u);
    // Loading must not mark a list as changed, or each save point would rewrite unchanged files.
    EXPECT_FALSE(program().quarantine().changed());
    EXPECT_FALSE(program().candidates().changed());

    {
        // The inner block releases the lock before shutDown() runs and saves the list.
        auto guard = program().quarantine().lock();
        SetQuarantineState(program().quarantine(), program().quarantine().records()[1],
                           quarantine_state::kWillBeDelivered);
    }
    {
        auto guard = program().candidates().lock();
        // Setting a field directly marks nothing, so the record and the list are both flagged by
        // hand. SetQuarantineState above needs no such step.
        program().candidates().records()[0].CandState = kCandidateStateKnown;
        program().candidates().records()[0].Modified = true;
        program().candidates().setChanged(true);
    }
    EXPECT_EQ(program().shutDown(), 0);

    const auto storedHeld = quarantineOnDisk();
    ASSERT_EQ(storedHeld.size(), 2u);
    // The record next to the changed one must come back as it was, which shows that saving one
    // change does not disturb other slots.
    EXPECT_EQ(storedHeld[0].MsgState, quarantine_state::kChallengePutOff);
    EXPECT_EQ(storedHeld[1].MsgState, quarantine_state::kWillBeDelivered);
    const auto storedCandidates = candidatesOnDisk();
    ASSERT_EQ(storedCandidates.size(), 2u);
    EXPECT_EQ(storedCandidates[0].CandState, kCandidateStateKnown);
    EXPECT_EQ(storedCandidates[1].CandState, kCandidateStateNone);
    EXPECT_FALSE(program().quarantine().changed());
    EXPECT_FALSE(program().candidates().changed());
    // The view follows the written state.
    EXPECT_EQ(program().quarantineView().snapshot()[1].MsgState,
              quarantine_state::kWillBeDelivered);
}

TEST_F(ProgramStoresTest, StartUpExpiresTheSentListAndShutdownWritesItsAdditions) {
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    // The expired record is gone from the file already after the start, not just from memory, and
    // the changed mark is clear again.
    EXPECT_EQ(sentOnDisk(), std::vector<std::string>{"<live@home.org>"});
    EXPECT_TRUE(program().sentList().FindSentMessage("<live@home.org>").found);
    EXPECT_FALSE(program().sentList().FindSentMessage("<old@home.org>").found);
    EXPECT_FALSE(program().sentList().changed());

    program().sentList().AddSentRecord("", "<new@home.org>", "me@home.org", "bob@b.example", false);
    EXPECT_EQ(program().shutDown(), 0);
    // The addition follows the record that was kept, so the order on disk is part of the check.
    EXPECT_EQ(sentOnDisk(), (std::vector<std::string>{"<live@home.org>", "<new@home.org>"}));
    EXPECT_FALSE(program().sentList().changed());
}

TEST_F(ProgramStoresTest, StartUpInstallsTheDeliveryErrorTemplatesOnlyWhenMissing) {
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    EXPECT_EQ(m_dir.read(std::string(kDeliveryErrorTemplatesFileName)),
              DefaultDeliveryErrorTemplates());
    // A realistic server reply with extra text around the known phrase: the signatures look for a
    // part of the line, not for the whole of it.
    EXPECT_TRUE(program().deliveryErrorSignatures().matchesAny(
        "550 5.1.1 <nobody@example.org>: Recipient address rejected: User unknown"));
    EXPECT_EQ(program().shutDown(), 0);
}

TEST_F(ProgramStoresTest, StartUpKeepsTheUsersOwnDeliveryErrorTemplates) {
    // Written before startUp(), so the file is not missing and must be left alone.
    m_dir.write(std::string(kDeliveryErrorTemplatesFileName), "mailbox is full\r\n");
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    EXPECT_EQ(m_dir.read(std::string(kDeliveryErrorTemplatesFileName)), "mailbox is full\r\n");
    // The capital M differs from the template, so matching has to ignore case. The next check
    // shows that the built-in templates are not mixed in with the user's own.
    EXPECT_TRUE(program().deliveryErrorSignatures().matchesAny("Mailbox is full"));
    EXPECT_FALSE(program().deliveryErrorSignatures().matchesAny("User unknown"));
    EXPECT_EQ(program().shutDown(), 0);
}

TEST_F(ProgramStoresTest, TheSavePointWritesOnlyListsThatChanged) {
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    // A file written at the save point would appear again.
    std::filesystem::remove(m_dir.path("quarantine.dat"));
    std::filesystem::remove(m_dir.path("Candidates.dat"));
    std::filesystem::remove(m_dir.path(std::string(kSentListFileName)));
    // Nothing has changed since loading, so none of the three removed files may come back.
    program().saveChangedLists();
    EXPECT_FALSE(m_dir.exists("quarantine.dat"));
    EXPECT_FALSE(m_dir.exists("Candidates.dat"));
    EXPECT_FALSE(m_dir.exists(std::string(kSentListFileName)));
    EXPECT_EQ(program().shutDown(), 0);
}

TEST_F(ProgramStoresTest, StartUpRemovesQuarantineFilesNoRecordNames) {
    // The first two names follow the pattern of stored messages and challenges, but no record
    // names them. The third does not fit the pattern, so it must survive although no record names
    // it either.
    m_dir.write("quarantine/msg0042_9_1.eml", "stray header");
    m_dir.write("quarantine/chl0042_9_1.eml", "stray challenge");
    m_dir.write("quarantine/notes.txt", "not ours");
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    EXPECT_FALSE(m_dir.exists("quarantine/msg0042_9_1.eml"));
    EXPECT_FALSE(m_dir.exists("quarantine/chl0042_9_1.eml"));
    EXPECT_TRUE(m_dir.exists("quarantine/notes.txt"));
    // Files named by records 1 and 2 stay, so the clean-up has to compare with the loaded
    // quarantine and cannot go by the pattern alone.
    EXPECT_TRUE(m_dir.exists("quarantine/msg0042_1_1.eml"));
    EXPECT_TRUE(m_dir.exists("quarantine/msg0042_2_1.eml"));
    EXPECT_EQ(program().shutDown(), 0);
}

}  // namespace
}  // namespace kestrova

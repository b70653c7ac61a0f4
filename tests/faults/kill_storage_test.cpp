#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lists/block_list_operations.h"
#include "lists/trash.h"
#include "platform/file_io.h"
#include "platform/net_tcp_client.h"
#include "platform/user_interface.h"
#include "support/fake_pop3_server.h"
#include "support/fake_smtp_server.h"
#include "support/free_port.h"
#include "support/temp_data_dir.h"
#include "support/wait_until.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using FaultAction = test::FakePop3Server::FaultAction;
using ::testing::Contains;
using ::testing::IsEmpty;

// The program built with these tests: <build>/src/app/kestrova beside
// <build>/tests/faults/<this test>, unless the build names it.
std::filesystem::path programFile() {
#ifdef KESTROVA_BINARY
    return KESTROVA_BINARY;
#else
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path() /
           "src" / "app" / "kestrova";
#endif
}

// The real program, headless, on a data directory; killed with SIGKILL if still running
// when this goes away.
class RunningProgram {
  public:
    explicit RunningProgram(const std::filesystem::path& dataDir) {
        const std::string program = programFile().string();
        const std::string dir = dataDir.string();
        const std::string errors = (dataDir / "program-stderr.txt").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDERR_FILENO);
                ::dup2(fd, STDOUT_FILENO);
            }
            ::execl(program.c_str(), program.c_str(), "--headless", "--data-dir", dir.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~RunningProgram() {
        if (m_pid > 0) {
            kill(SIGKILL);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return m_pid > 0; }

    // Sends `signal` and waits for the end; the exit status, or -1 when it did not end.
    int kill(int signal) {
        if (m_pid <= 0) {
            return -1;
        }
        ::kill(m_pid, signal);
        int status = 0;
        const bool ended = waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        return ended ? status : -1;
    }

  private:
    pid_t m_pid = -1;
};

constexpr char kStranger[] = "stranger@spam.example";

std::string strangerMessage(int number) {
    std::string text = std::string("From: ") + kStranger +
                       "\r\nTo: me@home.example\r\nSubject: Offer " + std::to_string(number) +
                       "\r\n\r\n";
    for (int line = 0; line < 40; ++line) {
        text += "line " + std::to_string(line) + " of offer " + std::to_string(number) + "\r\n";
    }
    return text;
}

// A data directory for the real program: account 0 in front of fakes on loopback, "On
// Duty" at start, no safe delete, and every message deleted by the check copied whole to
// the trash first.
class KillRun {
  public:
    KillRun() {
        m_pop3Local = test::freeLoopbackPort();
        std::ostringstream accounts;
        accounts << "[ACCOUNT0]\r\nNAME=Home\r\nSMTPLocalPort=" << test::freeLoopbackPort()
                 << "\r\nSMTPServerPort=" << smtp.port()
                 << "\r\nSMTPServerAddress=127.0.0.1\r\nSMTPServerTimeout=2\r\nPOP3LocalPort="
                 << m_pop3Local << "\r\nPOP3ServerPort=" << pop3.port()
                 << "\r\nPOP3ServerAddress=127.0.0.1\r\nPOP3ServerTimeout=5\r\nAccountId=0042\r\n";
        data.write("Accounts.ini", accounts.str());
        data.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=0\r\n");
        data.write("MailOptions.ini",
                   "[Incoming Mail]\r\nEnableSafeDelete=0\r\nDeleteOthers=M\r\n");
    }

    std::unique_ptr<RunningProgram> start() {
        return std::make_unique<RunningProgram>(data.root());
    }

    // A mail client's session through the program: login, STAT, QUIT. The STAT reply, or
    // "<...>" saying where it failed. `quit` false leaves without QUIT once logged in.
    std::string clientSession(bool quit = true) {
        std::unique_ptr<SocketConnection> client;
        const bool connected = waitUntil([&] {
            ConnectionSettings settings;
            settings.timeout = 20s;
            ConnectResult result = connectTcp("127.0.0.1", m_pop3Local, settings, 1s);
            client = std::move(result.connection);
            return client != nullptr;
        });
        if (!connected) {
            return "<the program never listened>";
        }
        std::string line;
        if (!client->readLine(line).ok()) {
            return "<no greeting>";
        }
        for (const char* command : {"USER user", "PASS secret", "STAT"}) {
            if (!client->writeLine(command).ok() || !client->readLine(line).ok()) {
                return std::string("<") + command + " failed>";
            }
            if (!line.starts_with("+OK")) {
                return std::string("<") + command + ": " + line + ">";
            }
        }
        const std::string stat = line;
        if (quit && (!client->writeLine("QUIT").ok() || !client->readLine(line).ok())) {
            return "<QUIT failed>";
        }
        client->close();
        return stat;
    }

    std::vector<std::string> trash() const {
        std::vector<std::string> contents;
        for (const TrashEntry& entry : ListTrashEntries(data.dir())) {
            contents.push_back(data.read("trash/" + entry.FileName));
        }
        return contents;
    }

    test::TempDataDir data;
    test::FakePop3Server pop3;
    test::FakeSmtpServer smtp;

  private:
    int m_pop3Local = 0;
};

// ---------------------------------------------------------------------------------------
// SIGKILL in the middle of a mail check: the server's session ends without QUIT, so
// nothing is deleted; the next start loads, and its check deletes each message only with
// its whole copy in the trash.

TEST(KillDuringCheck, NothingIsDeletedAndTheNextCheckFinishesTheWork) {
    struct Case {
        std::string name;
        std::string command;  // the server holds its answer to this one when the kill comes
        int occurrence;
    };
    const std::vector<Case> cases = {
        {"reading the headers", "TOP", 2},
        {"copying a message to the trash", "RETR", 2},
        {"deleting", "DELE", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KillRun run;
        std::vector<std::string> texts;
        for (int number = 1; number <= 3; ++number) {
            texts.push_back(strangerMessage(number));
            run.pop3.addMessage(texts.back(), "uid-" + std::to_string(number));
        }
        run.pop3.addFault({c.command, c.occurrence, FaultAction::Stall});

        {
            auto program = run.start();
            ASSERT_TRUE(program->started());
            std::thread client([&] { run.clientSession(); });
            const bool stalled = run.pop3.waitForStalled(20s);
            program->kill(SIGKILL);
            client.join();
            ASSERT_TRUE(stalled) << "the check never reached " << c.command;
        }
        run.pop3.releaseStall();
        EXPECT_EQ(run.pop3.remaining().size(), 3u) << "a killed check deleted mail";

        auto program = run.start();
        EXPECT_EQ(run.clientSession(), "+OK 0 0");
        EXPECT_EQ(program->kill(SIGTERM), 0);
        EXPECT_THAT(run.pop3.remaining(), IsEmpty());
        const std::vector<std::string> trash = run.trash();
        for (const std::string& text : texts) {
            EXPECT_THAT(trash, Contains(text));
        }
    }
}

// ---------------------------------------------------------------------------------------
// SIGKILL while the program saves a big list: the start-up drops an expired entry from a
// block list of many entries and saves it at once. Whatever moment the kill comes, the
// list as the next start reads it is the old version or the new one, never a part.

constexpr int kBlockEntries = 100000;

std::vector<ABlockList> bigBlockList() {
    const DayNumber today = std::floor(todayDayNumber());
    std::vector<ABlockList> entries;
    entries.reserve(kBlockEntries);
    for (int i = 0; i < kBlockEntries; ++i) {
        ABlockList entry;
        entry.AddressField =
            "sender" + std::to_string(i) + "@blocked" + std::to_string(i % 97) + ".example";
        entry.CommentField = "entry " + std::to_string(i);
        entry.CreatedDateField = today - 10;
        // The first one has expired: the start-up drops it and saves the list.
        entry.WillBeDeleteDateField = i == 0 ? today - 5 : today + 300;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The block list file SaveBlockList writes for `entries`.
std::string blockListText(std::vector<ABlockList> entries) {
    test::TempDataDir scratch;
    BlockList list;
    list.modify([&](std::vector<ABlockList>& all) { all = std::move(entries); });
    ScriptedUserInterface ui;
    EXPECT_TRUE(SaveBlockList(list, scratch.dir(), ui));
    return scratch.read(std::string(kBlockListFileName));
}

TEST(KillDuringSave, TheBigListIsReadAsTheOldOrTheNewVersion) {
    const std::vector<ABlockList> entries = bigBlockList();
    const std::string oldText = blockListText(entries);
    const std::string newText = blockListText({entries.begin() + 1, entries.end()});
    ASSERT_NE(oldText, newText);

    struct Case {
        std::string name;
        std::function<bool(const test::TempDataDir&)> killNow;
    };
    const auto size = [](const test::TempDataDir& dir, const char* name) -> std::uintmax_t {
        struct stat info {};
        return ::stat(dir.path(name).c_str(), &info) == 0
                   ? static_cast<std::uintmax_t>(info.st_size)
                   : 0;
    };
    const std::vector<Case> cases = {
        {"as the new version is begun",
         [](const test::TempDataDir& dir) { return dir.exists("BlockList.dat.tmp"); }},
        {"with half the new version written",
         [&](const test::TempDataDir& dir) {
             return size(dir, "BlockList.dat.tmp") >= newText.size() / 2;
         }},
        {"while the backup alone holds the list",
         [](const test::TempDataDir& dir) { return !dir.exists("BlockList.dat"); }},
        {"as the list file changes",
         [&](const test::TempDataDir& dir) {
             return size(dir, "BlockList.dat") != oldText.size();
         }},
        {"once the old version is the backup",
         [](const test::TempDataDir& dir) { return dir.exists("BlockList.bak"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KillRun run;
        run.pop3.addMessage(strangerMessage(1), "uid-1");
        run.data.write(std::string(kBlockListFileName), oldText);
        {
            auto program = run.start();
            ASSERT_TRUE(program->started());
            // Looked for without a pause; a moment that passes between two looks makes the
            // kill come a little later (at the latest once the save is over), which the
            // outcome must survive all the same.
            const auto saveOver = [](const test::TempDataDir& dir) {
                return dir.exists("BlockList.bak") && dir.exists("BlockList.dat") &&
                       !dir.exists("BlockList.dat.tmp");
            };
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!c.killNow(run.data) && !saveOver(run.data) &&
                   std::chrono::steady_clock::now() < deadline) {
            }
            program->kill(SIGKILL);
        }
        std::string error;
        const auto text =
            readFileWithBackup(run.data.path(std::string(kBlockListFileName)), &error);
        ASSERT_TRUE(text.has_value()) << error;
        EXPECT_TRUE(*text == oldText || *text == newText)
            << "the block list as read after the kill is neither version (" << text->size()
            << " bytes; old " << oldText.size() << ", new " << newText.size() << ")";

        auto program = run.start();
        EXPECT_EQ(run.clientSession(), "+OK 0 0");
        EXPECT_EQ(program->kill(SIGTERM), 0);
        EXPECT_EQ(run.data.read(std::string(kBlockListFileName)), newText);
        EXPECT_THAT(run.trash(), Contains(strangerMessage(1)));
    }
}

}  // namespace
}  // namespace kestrova

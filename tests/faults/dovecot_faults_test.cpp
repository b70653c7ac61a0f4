/*
 * Cuts a POP3 session off while the proxy is still checking mail, once from the client's side and
 * once by killing Dovecot's session process, then runs a second session that must finish the job.
 * SetUp fills a Dovecot with mailbox(), points the account at its port and starts the listener
 * clients connect to. loggingIn() returns with the answer to PASS still unread, so the test can
 * watch the trash fill and strike before that answer. Both sessions share one Dovecot and one
 * trash directory, so the second starts from what the first left.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "lists/known_list.h"
#include "lists/trash.h"
#include "platform/net_listener.h"
#include "platform/net_tcp_client.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_listener_events.h"
#include "process_resources.h"
#include "support/dovecot_fixture.h"
#include "support/incoming_lists_fixture.h"
#include "support/wait_until.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::DovecotServer;
using test::ProcessResources;
using test::waitUntil;

// With the friend's message the mailbox starts at 61 messages, and a finished check must leave 1.
constexpr int kStrangers = 60;

// Puts a '\r' before each '\n' without looking at what precedes it, so the input must use bare
// '\n' as mailbox() does: "a\n" becomes "a\r\n".
std::string withCrLf(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}

// A known addressee's message first, then strangers whose messages the check deletes
// after copying each whole to the trash: enough of them that the check is still busy
// when the test strikes.
std::vector<std::string> mailbox() {
    std::vector<std::string> messages = {
        "From: friend@known.example\nTo: me@home.example\nSubject: notes\n\nSee you.\n"};
    for (int i = 1; i <= kStrangers; ++i) {
        std::string text = "From: stranger" + std::to_string(i) +
                           "@spam.example\nTo: me@home.example\nSubject: offer " +
                           std::to_string(i) + "\n\n";
        for (int line = 0; line < 40; ++line) {
            text += (line % 5 == 0 ? "." : "") + std::string(60, 'a' + line % 26) + "\n";
        }
        messages.push_back(text);
    }
    return messages;
}

// The pop3 processes of the Dovecot this test started: children of its master, which
// is a child of this process.
std::vector<pid_t> pop3Processes() {
    struct Process {
        pid_t pid;
        pid_t parent;
        std::string name;
    };
    // The whole list is read before anything is picked, because a child can be listed ahead of its
    // parent.
    std::vector<Process> processes;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return {};
    }
    while (dirent* entry = ::readdir(proc)) {
        // Entries that are not processes, such as "self" or "..", give 0 here and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        // A process may end between the listing and this open; the line then stays empty and the
        // search for parentheses skips it.
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t open = line.find('(');
        // The last ')' is taken because a process name may itself contain one. For "812 (pop3) S
        // 790 1", '(' is at 4 and ')' at 9, so the name is the 4 characters from 5 and the
        // parent's pid starts at 9 + 4 = 13.
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size()) {
            continue;
        }
        // After the name: " S PPID ...".
        processes.push_back({pid, static_cast<pid_t>(std::atoi(line.c_str() + close + 4)),
                             line.substr(open + 1, close - open - 1)});
    }
    ::closedir(proc);
    std::vector<pid_t> masters;
    for (const Process& process : processes) {
        if (process.parent == ::getpid()) {
            masters.push_back(process.pid);
        }
    }
    std::vector<pid_t> sessions;
    for (const Process& process : processes) {
        // The name must match exactly, so a "pop3-login" process is not counted.
        if (process.name == "pop3" &&
            std::find(masters.begin(), masters.end(), process.parent) != masters.end()) {
            sessions.push_back(process.pid);
        }
    }
    return sessions;
}

enum class Strike {
    ClientLeaves,   // the mail client closes its connection during the check
    SessionKilled,  // Dovecot's process serving the session is killed during the check
};

struct DovecotFault {
    const char* name;
    Strike strike;
};

// Names the case in test listings instead of the bytes of the parameter.
void PrintTo(const DovecotFault& fault, std::ostream* out) {
    *out << fault.name;
}

// The proxy for account 0 in front of a real Dovecot holding mailbox().
class DovecotFaultTest : public ::testing::TestWithParam<DovecotFault> {
  protected:
    void SetUp() override {
        if (std::string reason = DovecotServer::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        m_messages = mailbox();
        dovecot = std::make_unique<DovecotServer>(m_messages);
        ASSERT_EQ(dovecot->start(), "");
        TypeAccountRecord& account = fx.accounts[0];
        account.POP3ServerPort = dovecot->pop3Port();
        account.POP3ServerTimeout = 5;
        // These two options make the check delete strangers' mail during the session; the known
        // address added below spares the friend's message.
        fx.options.incoming.EnableSafeDelete = false;
        fx.options.incoming.DeleteOthers = "M";
        AFriend known;
        known.FriendName = "Friend";
        known.FriendEMail = "friend@known.example";
        fx.known.append(known);
        context = std::make_shared<Pop3Context>(fx.accounts, fx.options, fx.ui);
        context->lists = &fx.lists;
        listener.setEvents(makePop3ListenerEvents(context));
        listener.setSettings(pop3ListenerSettings());
        listener.setTag(0);
        ASSERT_EQ(listener.start(), "");
    }

    // Googletest also calls this after SetUp skips or fails, when the listener may not have been
    // started.
    void TearDown() override { listener.stop(); }

    // Gives null if any step fails. On success the greeting and the USER reply are consumed, and
    // the caller's first readLine gets the answer to PASS.
    std::unique_ptr<SocketConnection> loggingIn() {
        ConnectionSettings settings;
        settings.timeout = 30s;
        ConnectResult result = connectTcp("127.0.0.1", listener.port(), settings, 5s);
        if (!result.connection) {
            return nullptr;
        }
        std::string line;
        if (!result.connection->readLine(line).ok() ||
            !result.connection->writeLine("USER " + dovecot->user()).ok() ||
            !result.connection->readLine(line).ok() ||
            !result.connection->writeLine("PASS " + dovecot->password()).ok()) {
            return nullptr;
        }
        // The connection is a member of result, not a local variable, so it has to be moved
        // explicitly.
        return std::move(result.connection);
    }

    std::size_t trashFiles() const { return ListTrashEntries(fx.data.dir()).size(); }

    // Each trash file is the whole text of a message of the mailbox.
    ::testing::AssertionResult trashHoldsWholeMessages() const {
        // An empty trash passes, and so do two copies of one message: this checks that copies are
        // complete, not how many there are.
        for (const TrashEntry& entry : ListTrashEntries(fx.data.dir())) {
            const std::string copy = fx.data.read("trash/" + entry.FileName);
            if (std::none_of(m_messages.begin(), m_messages.end(),
                             [&](const std::string& text) { return withCrLf(text) == copy; })) {
                return ::testing::AssertionFailure() << entry.FileName << " is no whole message";
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Declared first so that it is destroyed last: context keeps a pointer to fx.lists.
    test::IncomingListsFixture fx;
    std::unique_ptr<DovecotServer> dovecot;
    std::shared_ptr<Pop3Context> context;
    Listener listener;
    std::vector<std::string> m_messages;
};

TEST_P(DovecotFaultTest, NothingIsDeletedAndTheNextCheckWorks) {
    const DovecotFault& c = GetParam();
    // Taken once Dovecot and the listener are running, so that only what the broken session leaves
    // behind counts as a difference.
    const ProcessResources before = ProcessResources::now();
    std::unique_ptr<SocketConnection> client = loggingIn();
    ASSERT_TRUE(client);
    // The check is under way once it has copied a message to the trash.
    ASSERT_TRUE(waitUntil([&] { return trashFiles() > 0; }));
    if (c.strike == Strike::ClientLeaves) {
        client->close();
    } else {
        const std::vector<pid_t> sessions = pop3Processes();
        // One client is logged in, so one process must be found; any other count stops the test
        // before it signals a process.
        ASSERT_EQ(sessions.size(), 1u);
        ::kill(sessions[0], SIGKILL);
        std::string line;
        // A closed connection and an error reply are both accepted; only "+OK" is wrong.
        EXPECT_FALSE(client->readLine(line).ok() && line.starts_with("+OK"))
            << "the client was told the login worked: " << line;
        client->close();
    }
    // Mailbox and trash are judged only after the proxy has dropped the session, since until then
    // it could still change them.
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == 0; }));
    // Dovecot removes messages only when the session ends with QUIT.
    EXPECT_EQ(dovecot->messages().size(), m_messages.size());
    EXPECT_TRUE(trashHoldsWholeMessages());
    ProcessResources after;
    EXPECT_TRUE(test::waitForResourcesBack(before, after))
        << "before: " << before.describe() << ", after: " << after.describe();

    // Drops whatever the broken session reported, so the last expectation covers the second
    // session alone.
    fx.ui.clear();
    client = loggingIn();
    ASSERT_TRUE(client);
    std::string line;
    ASSERT_TRUE(client->readLine(line).ok());
    EXPECT_TRUE(line.starts_with("+OK")) << line;
    ASSERT_TRUE(client->writeLine("STAT").ok());
    ASSERT_TRUE(client->readLine(line).ok());
    // The space after the 1 keeps counts such as 10 or 12 from matching.
    EXPECT_TRUE(line.starts_with("+OK 1 ")) << line;
    ASSERT_TRUE(client->writeLine("QUIT").ok());
    ASSERT_TRUE(client->readLine(line).ok());
    EXPECT_TRUE(line.starts_with("+OK")) << line;
    client->close();
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == 0; }));
    // Polled because the removal may become visible only after the client has its QUIT reply.
    ASSERT_TRUE(waitUntil([&] { return dovecot->messages().size() == 1; }))
        << dovecot->messages().size() << " messages left";
    EXPECT_TRUE(dovecot->messages()[0].starts_with("From: friend@known.example"));
    EXPECT_TRUE(trashHoldsWholeMessages());
    // front() is evaluated only when the expectation fails, which means there is a message to
    // show.
    EXPECT_TRUE(fx.ui.messages().empty()) << fx.ui.messages().front().text;
}

// The generator's names end the test names, as in ".../ClientLeaves", and must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(MidCheck, DovecotFaultTest,
                         ::testing::Values(DovecotFault{"ClientLeaves", Strike::ClientLeaves},
                                           DovecotFault{"SessionKilled", Strike::SessionKilled}),
                         [](const ::testing::TestParamInfo<DovecotFault>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kestrova

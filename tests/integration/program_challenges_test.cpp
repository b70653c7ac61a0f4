/*
 * Starts the whole program in this process and checks when its challenge senders run and that a
 * waiting challenge reaches the mail server. The fixture writes the ini files first and builds the
 * Program at the first program() call, so a test can still change files on disk until then.
 * Senders work on their own threads, so the tests poll with waitUntil or wait on the fake server
 * instead of expecting results at once.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/startup.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/slot_file.h"
#include "platform/user_interface.h"
#include "pop3/quarantine_record.h"
#include "smtp/program.h"
#include "support/fake_smtp_server.h"
#include "support/free_port.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// The predicate is tested before the clock, so a condition that comes true during the last sleep
// still counts as success.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

using kestrova::test::freeLoopbackPort;

using test::NoBrowserHistory;

// Two accounts whose real SMTP server is a fake: "Home" (AccountId 0042) with
// challenge/response on, "Work" (0043) with it off.
class ProgramChallengesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ostringstream accounts;
        const std::array<std::pair<const char*, const char*>, 2> slots = {
            {{"Home", "0042"}, {"Work", "0043"}}};
        // Both accounts share the fake SMTP server but get local ports of their own. Only index 0
        // gets EnableCR=1, which is why slot 1 has no sender at all.
        for (std::size_t i = 0; i < slots.size(); ++i) {
            accounts << "[ACCOUNT" << i << "]\r\nNAME=" << slots[i].first
                     << "\r\nSMTPLocalPort=" << freeLoopbackPort()
                     << "\r\nSMTPServerPort=" << m_smtp.port()
                     << "\r\nSMTPServerAddress=127.0.0.1\r\nSMTPServerTimeout=1\r\nPOP3LocalPort="
                     << freeLoopbackPort()
                     << "\r\nPOP3ServerPort=1\r\nPOP3ServerAddress=127.0.0.1\r\nPOP3ServerTimeout=1"
                     << "\r\nAccountId=" << slots[i].second
                     << "\r\nFromAddress=me@home.example\r\nEnableCR=" << (i == 0 ? 1 : 0)
                     << "\r\n";
        }
        m_dir.write("Accounts.ini", accounts.str());
        // An hour's wait: only a send-now request starts a cycle during the test.
        m_dir.write("ChallengeResponse.ini", "[General]\r\nPauseBetweenTrySendChallenges=3600\r\n");
        startIn("0");
    }

    // Replaces Kestrova.ini completely. It has an effect only before startUp() reads the options:
    // "0" starts on duty, "3" starts stopped.
    void startIn(const std::string& listenAtStartUp) {
        m_dir.write("Kestrova.ini",
                    "[General]\r\nFirstRun=0\r\nListenAtStartUp=" + listenAtStartUp + "\r\n");
    }

    Program& program() {
        if (!m_program) {
            m_program = std::make_unique<Program>(m_dir.dir(), m_ui, systemRandom(), m_hooks,
                                                  std::make_unique<NoBrowserHistory>());
        }
        return *m_program;
    }

    // A sender that was asked to stop counts as not running even while its thread is still
    // finishing. Tests that need the thread gone wait for running() separately. A slot without a
    // sender gives false.
    bool senderRunning(int slot) {
        const TSendQueryThread* sender = program().challengeSender(slot);
        return sender != nullptr && sender->running() && !sender->stopRequested();
    }

    test::TempDataDir m_dir;
    test::FakeSmtpServer m_smtp;
    ScriptedUserInterface m_ui;
    std::ostringstream m_err;
    HeadlessStartupHooks m_hooks{m_err};
    // Declared last so that it is destroyed first, while the directory, server, user interface and
    // hooks it was given still exist.
    std::unique_ptr<Program> m_program;
};

TEST_F(ProgramChallengesTest, SendersFollowTheModes) {
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    EXPECT_TRUE(program().onlineWatch().running());
    EXPECT_TRUE(senderRunning(0));
    EXPECT_EQ(program().challengeSender(1), nullptr);

    struct Step {
        Mode mode;
        bool running;
    };
    // Stop appears twice: first straight from on duty, then after Sleep and AskMe, so a sender
    // must also restart and end again.
    const std::array<Step, 4> steps = {
        {{Mode::Stop, false}, {Mode::Sleep, true}, {Mode::AskMe, true}, {Mode::Stop, false}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(modeName(step.mode)));
        ASSERT_TRUE(program().setMode(step.mode));
        EXPECT_EQ(senderRunning(0), step.running);
        // setMode returns once the stop is requested; the thread itself may end a little later.
        if (!step.running) {
            EXPECT_TRUE(waitUntil([&] { return !program().challengeSender(0)->running(); }));
        }
    }

    // Puts a sender back to work, so shutDown() has a live thread to end.
    ASSERT_TRUE(program().setMode(Mode::OnDuty));
    EXPECT_EQ(program().shutDown(), 0);
    EXPECT_FALSE(program().challengeSender(0)->running());
    EXPECT_FALSE(program().onlineWatch().running());
}

TEST_F(ProgramChallengesTest, StartModeStopEndsTheSenders) {
    // Overwrites the "0" that SetUp wrote, before program() is first called.
    startIn("3");
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);
    EXPECT_FALSE(senderRunning(0));
    EXPECT_TRUE(waitUntil([&] { return !program().challengeSender(0)->running(); }));
}

TEST_F(ProgramChallengesTest, SendChallengesNowSendsAWaitingChallenge) {
    AKarantinMsg record;
    record.Recno = 1;
    // Ties the record to the "Home" account, the one with a sender. ChallengeFileName must
    // likewise match the file stored below.
    record.AccountId = "0042";
    record.ChallengeFileName = "chl0042_1_1.eml";
    record.ChallengeId = "TMP000001";
    record.ChallengeMessageId = "<1-2-3-4-0042me@home.example>";
    record.KarantinDate = 46000;
    record.SenderAddress = "joe@example.org";
    record.ReplyAddress = "joe@example.org";
    record.KarantinLifeTime = 30;
    // Used for its slot format only; the text reaches the disk through m_dir.
    const SlotFile format("unused", kQuarantineSlotSize);
    m_dir.write("quarantine.dat", format.formatSlot(formatQuarantineSlot(record)));
    m_dir.write("quarantine/" + record.ChallengeFileName,
                "From: \"TMP000001\" <me@home.example>\r\nTo: <joe@example.org>\r\n"
                "Subject: RE: hi\r\n\r\nPlease answer.\r\n\r\n\r\n.\r\n");
    ASSERT_EQ(program().startUp(), Program::StartResult::Running);

    // With the pause set to an hour, this request is what makes the sender look at the quarantine
    // within the test's time limits.
    program().sendChallengesNow();
    ASSERT_TRUE(m_smtp.waitForMessages(1, 20s));
    const auto message = m_smtp.messages().front();
    EXPECT_EQ(message.from, "me@home.example");
    EXPECT_EQ(message.recipients, std::vector<std::string>{"joe@example.org"});
    // The server can have the message before the sender has updated the record, so the state is
    // polled. The empty check guards front().
    ASSERT_TRUE(waitUntil([&] {
        const auto records = program().quarantine().snapshot();
        return !records.empty() && records.front().MsgState == '1';
    }));
    // The request for slot 0 must be cleared once served.
    EXPECT_TRUE(waitUntil([&] { return !program().sendNowRequests().isSet(0); }));
    // The sent list learns the challenge just after the record's state changes, outside
    // the quarantine lock.
    EXPECT_TRUE(waitUntil([&] {
        return program().sentList().FindSentMessage(record.ChallengeMessageId).isChallenge;
    }));
    EXPECT_EQ(program().shutDown(), 0);
}

}  // namespace
}  // namespace kestrova

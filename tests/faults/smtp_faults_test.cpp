#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_listener.h"
#include "platform/net_tcp_client.h"
#include "pop3/challenge_composer.h"
#include "pop3/challenge_sender.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_view.h"
#include "pop3/sent_list.h"
#include "process_resources.h"
#include "smtp/outgoing_header.h"
#include "smtp/smtp_relay.h"
#include "support/fake_smtp_server.h"
#include "support/incoming_lists_fixture.h"
#include "support/wait_until.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::FakeSmtpServer;
using test::ProcessResources;
using test::waitUntil;
using Action = FakeSmtpServer::Action;

// One way the real SMTP server fails at a step.
struct SmtpFault {
    const char* step;
    const char* name;
    FakeSmtpServer::Override fault;
};

// Every step of a submission (the greeting is "CONNECT", the end of data ".") with each
// failure: a dropped connection, silence past the time-out, a temporary and a permanent
// refusal, a line that is no reply.
std::vector<SmtpFault> smtpFaults() {
    struct Step {
        const char* name;
        const char* command;
    };
    const Step steps[] = {{"greeting", "CONNECT"}, {"EHLO", "EHLO"}, {"MAIL", "MAIL"},
                          {"RCPT", "RCPT"},        {"DATA", "DATA"}, {"end_of_data", "."},
                          {"QUIT", "QUIT"}};
    struct Failure {
        const char* name;
        Action action;
        const char* reply;
    };
    const Failure failures[] = {
        {"Drop", Action::Drop, ""},
        {"Stall", Action::Stall, ""},
        {"Temporary", Action::Reply, "421 4.3.2 Service shutting down"},
        {"Permanent", Action::Reply, "554 5.3.0 Transaction failed"},
        {"Garbage", Action::Reply, "this is no SMTP reply"},
    };
    std::vector<SmtpFault> faults;
    for (const Step& step : steps) {
        for (const Failure& failure : failures) {
            faults.push_back(
                {step.name, failure.name, {step.command, 1, failure.action, failure.reply}});
        }
    }
    return faults;
}

// Names the case in test listings instead of the bytes of the parameter.
void PrintTo(const SmtpFault& fault, std::ostream* out) {
    *out << fault.step << ", " << fault.name;
}

std::string faultName(const ::testing::TestParamInfo<SmtpFault>& info) {
    return std::string(info.param.step) + "_" + info.param.name;
}

// SentAddress.dat read into an empty list gives the records in memory.
::testing::AssertionResult sentListLoadsWhole(test::IncomingListsFixture& f) {
    ScriptedUserInterface ui;
    SentList reloaded(f.data.path("SentAddress.dat"), f.options, ui, [&f] { return f.now; });
    if (!reloaded.LoadSentList() || !ui.messages().empty()) {
        return ::testing::AssertionFailure()
               << "SentAddress.dat does not load: "
               << (ui.messages().empty() ? "" : ui.messages().front().text);
    }
    auto ids = [](const std::vector<ASentAddress>& records) {
        std::vector<std::string> result;
        for (const ASentAddress& record : records) {
            result.push_back(record.MessageId + " " + record.ToAddress);
        }
        return result;
    };
    if (ids(reloaded.snapshot()) != ids(f.sentList.snapshot())) {
        return ::testing::AssertionFailure()
               << "SentAddress.dat holds " << reloaded.snapshot().size() << " records, the list "
               << f.sentList.snapshot().size();
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------
// The relay of a mail client's submission.

class SmtpRelayFault : public ::testing::TestWithParam<SmtpFault> {
  protected:
    SmtpRelayFault()
        : outgoing(f.keys, f.known, f.logs, f.sentList, f.options, f.modes, f.ui, f.random,
                   [this] { return f.now; }) {
        TypeAccountRecord& account = f.accounts[0];
        account.SMTPServerAddress = "127.0.0.1";
        account.SMTPServerPort = server.port();
        account.SMTPServerTimeout = 1;
        f.options.outgoing.AddToKnown = "AUTO";
        f.options.outgoing.AutoKeyGeneration = false;
        auto context = std::make_shared<SmtpRelayContext>(f.accounts, f.options, f.ui);
        context->outgoing = &outgoing;
        listener.setEvents(makeSmtpRelayEvents(context));
        listener.setSettings(smtpListenerSettings());
    }

    void SetUp() override { ASSERT_EQ(listener.start(), ""); }
    void TearDown() override {
        server.releaseStall();
        listener.stop();
    }

    // A client's whole submission of one message, stopping at the first reply that is
    // not what a working server gives; true when it got through to "221".
    // With `giveUpWhenStalled` the client stops waiting once the server stalls (the
    // account's time-out is whole minutes).
    bool submit(const std::string& messageId, bool giveUpWhenStalled = false) {
        ConnectionSettings settings;
        settings.timeout = 10s;
        ConnectResult connected = connectTcp("127.0.0.1", listener.port(), settings, 5s);
        if (!connected.connection) {
            return false;
        }
        SocketConnection& client = *connected.connection;
        std::jthread patience;
        if (giveUpWhenStalled) {
            patience = std::jthread([&] {
                if (server.waitForStalled()) {
                    client.interrupt();
                }
            });
        }
        auto replyCode = [&] {
            std::string line;
            do {
                if (!client.readLine(line).ok()) {
                    return std::string("closed");
                }
            } while (line.size() > 3 && line[3] == '-');
            return line.substr(0, 3);
        };
        const std::pair<std::string, const char*> script[] = {
            {"", "220"},
            {"EHLO me\r\n", "250"},
            {"MAIL FROM:<me@home.example>\r\n", "250"},
            {"RCPT TO:<friend@x.example>\r\n", "250"},
            {"DATA\r\n", "354"},
            {"From: me@home.example\r\nTo: friend@x.example\r\nMessage-ID: " + messageId +
                 "\r\nSubject: hello\r\n\r\n.dotted\r\nbody\r\n.\r\n",
             "250"},
            {"QUIT\r\n", "221"},
        };
        bool through = true;
        for (const auto& [block, expected] : script) {
            if ((!block.empty() && !client.writeBlock(block).ok()) || replyCode() != expected) {
                through = false;
                break;
            }
        }
        if (patience.joinable()) {
            patience.join();
        }
        return through;
    }

    test::IncomingListsFixture f;
    FakeSmtpServer server;
    OutgoingContext outgoing;
    Listener listener;
};

TEST_P(SmtpRelayFault, RegistersOnlyWhatWasSentAndRecovers) {
    const SmtpFault& c = GetParam();
    server.addOverride(c.fault);
    const ProcessResources before = ProcessResources::now();

    EXPECT_FALSE(submit("<faulty@home.example>", c.fault.action == Action::Stall));
    server.releaseStall();
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == 0; }));
    ASSERT_TRUE(server.waitForSessionsEnded(1));
    // A message counts as sent only when the server accepted it; a stalled end of data
    // may still be taken by the server after the relay gave up, never the other way.
    const std::size_t accepted = server.messages().size();
    const std::size_t registered = f.sentList.snapshot().size();
    if (c.fault.action == Action::Stall) {
        EXPECT_LE(registered, accepted);
    } else {
        EXPECT_EQ(registered, accepted);
    }
    EXPECT_TRUE(sentListLoadsWhole(f));
    ProcessResources after;
    EXPECT_TRUE(test::waitForResourcesBack(before, after))
        << "before: " << before.describe() << ", after: " << after.describe();

    EXPECT_TRUE(submit("<healthy@home.example>"));
    ASSERT_TRUE(server.waitForMessages(accepted + 1));
    EXPECT_EQ(server.messages().back().recipients, std::vector<std::string>{"friend@x.example"});
    EXPECT_EQ(f.sentList.snapshot().size(), registered + 1);
    EXPECT_TRUE(sentListLoadsWhole(f));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SmtpRelayFault, ::testing::ValuesIn(smtpFaults()), faultName);

// ---------------------------------------------------------------------------------------
// The challenge sender's delivery of a held message's challenge.

// Lets the sender begin a cycle only when the test allows one more.
class CycleGate final : public SenderTicks {
  public:
    explicit CycleGate(std::function<std::size_t()> cyclesBegun)
        : m_cyclesBegun(std::move(cyclesBegun)) {}

    void sleepTick(std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, stop, [this] { return m_cyclesBegun() < m_allowed; });
        m_waiting = false;
    }

    void allow(std::size_t cycles) {
        std::lock_guard lock(m_mutex);
        m_allowed = cycles;
        m_changed.notify_all();
    }

    // Allows `cycles` cycles in all and waits until the sender waits after them.
    bool runCycles(std::size_t cycles) {
        std::unique_lock lock(m_mutex);
        m_allowed = cycles;
        m_changed.notify_all();
        return m_changed.wait_for(lock, 10s,
                                  [&] { return m_waiting && m_cyclesBegun() == cycles; });
    }

  private:
    std::function<std::size_t()> m_cyclesBegun;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::size_t m_allowed = 0;
    bool m_waiting = false;
};

class ChallengeSendFault : public ::testing::TestWithParam<SmtpFault> {
  protected:
    ChallengeSendFault()
        : gate(std::make_shared<CycleGate>([this] { return sender ? sender->cyclesBegun() : 0; })),
          context{.accounts = f.accounts,
                  .options = f.options,
                  .dir = f.data.dir(),
                  .quarantine = f.quarantine,
                  .sentList = f.sentList,
                  .logs = f.logs,
                  .ui = f.ui,
                  .sendNow = sendNow,
                  .ticks = gate,
                  .today = [this] { return f.now; },
                  .errorListTicks = 1} {
        TypeAccountRecord& account = f.accounts[0];
        account.SMTPServerAddress = "127.0.0.1";
        account.SMTPServerPort = server.port();
        account.SMTPServerTimeout = 1;
        account.EnableCR = true;
        f.options.challenge.PauseBetweenTrySendChallenges = 1;
    }

    void TearDown() override {
        server.releaseStall();
        if (sender) {
            sender->stop();
        }
    }

    // A held message whose challenge waits in its file, saved as a check leaves it.
    void holdOne() {
        AKarantinMsg record;
        record.AccountId = "0001";
        record.ChallengeFileName = "chl0001_1_1.eml";
        record.ChallengeId = "TMP000001";
        record.ChallengeMessageId = "<1-0001me@home.example>";
        record.SenderAddress = "sender@example.org";
        record.UniqueId = "uid-1";
        record.KarantinDate = f.now - 1;
        record.KarantinLifeTime = 30;
        record.Appended = true;
        const ChallengeEnvironment environment{f.data.dir(), f.options, f.accounts};
        ASSERT_TRUE(
            ComposeChallenge(environment, "From: sender@example.org\r\nSubject: hi", 0, record));
        {
            const auto held = f.quarantine.lock();
            f.quarantine.records().push_back(record);
            f.quarantine.setChanged(true);
        }
        ASSERT_TRUE(FlushQuarantine(f.quarantine, f.data.dir(), f.ui));
    }

    AKarantinMsg record() const { return f.quarantine.snapshot().at(0); }

    // quarantine.dat read into an empty list gives the record in memory.
    ::testing::AssertionResult quarantineLoadsWhole() {
        QuarantineList reloaded;
        QuarantineView view;
        ScriptedUserInterface ui;
        QuarantineContext reloading{reloaded,   view,   f.blockList, f.data.dir(), f.options,
                                    f.accounts, f.logs, ui,          f.random};
        if (!LoadQuarantine(reloading) || !ui.messages().empty()) {
            return ::testing::AssertionFailure() << "quarantine.dat does not load";
        }
        const std::vector<AKarantinMsg> records = reloaded.snapshot();
        if (records.size() != 1 || records[0].MsgState != record().MsgState ||
            records[0].ChallengeSent != record().ChallengeSent) {
            return ::testing::AssertionFailure()
                   << "quarantine.dat holds " << records.size() << " records, the first in state "
                   << (records.empty() ? '-' : records[0].MsgState) << "; the list's is in state "
                   << record().MsgState;
        }
        return ::testing::AssertionSuccess();
    }

    test::IncomingListsFixture f;
    FakeSmtpServer server;
    SendNowRequests sendNow;
    std::shared_ptr<CycleGate> gate;
    ChallengeSenderContext context;
    std::unique_ptr<TSendQueryThread> sender;
};

TEST_P(ChallengeSendFault, MarksSentOnlyWhatWasAcceptedAndSendsItLater) {
    const SmtpFault& c = GetParam();
    server.addOverride(c.fault);
    holdOne();
    sender = std::make_unique<TSendQueryThread>(context, "0001", 999, 1);
    sender->start();
    ASSERT_TRUE(gate->runCycles(0));
    const ProcessResources before = ProcessResources::now();

    if (c.fault.action == Action::Stall) {
        // The program ends while the server is silent (the account's time-out is whole
        // minutes); the next start sends again.
        gate->allow(1);
        ASSERT_TRUE(server.waitForStalled());
        sender->stop();
        // The new sender must not begin its first cycle before the test lets it.
        gate->allow(0);
        sender = std::make_unique<TSendQueryThread>(context, "0001", 999, 1);
        sender->start();
        ASSERT_TRUE(gate->runCycles(0));
    } else {
        ASSERT_TRUE(gate->runCycles(1));
    }
    server.releaseStall();
    ASSERT_TRUE(server.waitForSessionsEnded(1));
    const std::size_t accepted = server.messages().size();
    // Marked sent exactly when the server took it (a stalled end of data may be taken
    // after the sender gave up: then it is sent again, never lost).
    if (c.fault.action != Action::Stall) {
        EXPECT_EQ(record().MsgState, accepted > 0 ? '1' : '0');
        EXPECT_EQ(f.sentList.snapshot().size(), accepted);
    }
    EXPECT_EQ(f.data.exists("quarantine/chl0001_1_1.eml"), record().MsgState == '0');
    EXPECT_TRUE(quarantineLoadsWhole());
    EXPECT_TRUE(sentListLoadsWhole(f));
    ProcessResources after;
    EXPECT_TRUE(test::waitForResourcesBack(before, after))
        << "before: " << before.describe() << ", after: " << after.describe();

    ASSERT_TRUE(gate->runCycles(c.fault.action == Action::Stall ? 1 : 2));
    EXPECT_EQ(record().MsgState, '1');
    EXPECT_EQ(record().ChallengeSent, '1');
    EXPECT_GE(server.messages().size(), 1u);
    EXPECT_EQ(f.sentList.snapshot().size(), 1u);
    EXPECT_FALSE(f.data.exists("quarantine/chl0001_1_1.eml"));
    EXPECT_TRUE(quarantineLoadsWhole());
    EXPECT_TRUE(sentListLoadsWhole(f));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, ChallengeSendFault, ::testing::ValuesIn(smtpFaults()),
                         faultName);

}  // namespace
}  // namespace kestrova

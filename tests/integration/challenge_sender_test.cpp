/*
 * Integration tests that run a real TSendQueryThread against a fake SMTP server and compare the
 * quarantine records, challenge files, sent list, log and progress rows it leaves behind.
 * SenderHarness joins the lists fixture, the server and the sender, while PacedTicks turns the
 * sender's waiting into a gate. A typical test adds waiting records, adjusts options, accounts or
 * context, calls start(), lets a number of cycles run and asserts while the sender is held.
 * Settings are changed before start(), since the sender is built from the context there.
 * Assertions on shared lists rely on the sender being held or stopped.
 */
#include "pop3/challenge_sender.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/password_cipher.h"
#include "lists/mail_log.h"
#include "platform/online_watch.h"
#include "platform/user_interface.h"
#include "pop3/challenge_composer.h"
#include "pop3/quarantine_store.h"
#include "pop3/sent_list.h"
#include "support/fake_smtp_server.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::FakeSmtpServer;

// The sender's fixed "today", so sent dates can be compared exactly whatever day the tests run.
constexpr DayNumber kToday = 46000;
// The progress row the sender is expected to use for account "0001"; tests also cancel the task
// through this same id.
const ProgressRowId kSenderRow{"0001", '2', true};

// Lets the sender's ticks pass only while it has begun fewer cycles than the test
// allows, so that a test runs a chosen number of cycles and then looks.
class PacedTicks final : public SenderTicks {
  public:
    // Must be called before the sender thread starts: m_cycles is set without the lock, and the
    // first tick calls it.
    void follow(std::function<std::size_t()> cyclesBegun) { m_cycles = std::move(cyclesBegun); }

    // Runs on the sender's thread. With m_allowed at 1 and no cycle begun, 0 < 1 lets ticks
    // through at once; after the first cycle begins, 1 < 1 is false and the next tick blocks until
    // allow() raises the limit or a stop is requested.
    void sleepTick(std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        // Set and announced under the lock, so a waiting test can see it only once the wait below
        // has released the mutex. A tick that passes at once keeps the mutex throughout and is not
        // mistaken for a held sender.
        m_holding = true;
        m_changed.notify_all();
        // The stop token is part of the wait; without it, stopping a held sender would block for
        // good.
        m_changed.wait(lock, stop, [this] { return m_cycles() < m_allowed; });
        m_holding = false;
        if (!stop.stop_requested()) {
            // Counted only after the wait, so the tick in which the sender is currently held is
            // not included, nor is one ended by a stop.
            ++m_ticks;
        }
    }

    // The limit is a total since the start, not an increment: after allow(1), allow(2) permits one
    // more cycle.
    void allow(std::size_t cycles) {
        {
            std::lock_guard lock(m_mutex);
            m_allowed = cycles;
        }
        m_changed.notify_all();
    }

    // Waits until the sender, having begun `cycles` cycles, is held in a tick.
    bool heldAfter(std::size_t cycles) {
        std::unique_lock lock(m_mutex);
        // Comparing the cycle count as well as m_holding matters right after allow(): the sender
        // may still be marked as held from the previous cycle, and only the new count shows that
        // it has moved on. The limit of 10 s makes a stuck sender fail the test instead of hanging
        // it.
        return m_changed.wait_for(lock, 10s, [&] { return m_holding && m_cycles() == cycles; });
    }

    // Runs up to `cycles` cycles in all and waits until the sender is held after them.
    bool runCycles(std::size_t cycles) {
        // Suits only cycles that reach their end. If the server stalls in the middle of one, the
        // sender enters no further tick and the wait times out; such tests call allow() and
        // heldAfter() separately.
        allow(cycles);
        return heldAfter(cycles);
    }

    std::size_t ticks() const {
        std::lock_guard lock(m_mutex);
        return m_ticks;
    }

  private:
    mutable std::mutex m_mutex;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any m_changed;
    // Called with m_mutex held, from both the sender's and the test's thread, so it must not call
    // back into this object.
    std::function<std::size_t()> m_cycles;
    // Zero holds a started sender in its first tick until the test allows a cycle.
    std::size_t m_allowed = 0;
    std::size_t m_ticks = 0;
    bool m_holding = false;
};

// A sender for account 0 of the lists fixture, talking to a fake SMTP server.
class SenderHarness {
  public:
    // Points account 0 at the fake server's own port and switches challenges on. The context is
    // filled from lists, sendNow and ticks, which works because those members are declared before
    // it.
    explicit SenderHarness(FakeSmtpServer::Options serverOptions = {})
        : server(std::make_unique<FakeSmtpServer>(std::move(serverOptions))),
          ticks(std::make_shared<PacedTicks>()),
          context{.accounts = lists.accounts,
                  .options = lists.options,
                  .dir = lists.data.dir(),
                  .quarantine = lists.quarantine,
                  .sentList = lists.sentList,
                  .logs = lists.logs,
                  .ui = lists.ui,
                  .sendNow = sendNow,
                  .quarantineShown = [this] { ++quarantineShown; },
                  .ticks = ticks,
                  .today = [] { return kToday; }} {
        TypeAccountRecord& account = lists.accounts[0];
        account.SMTPServerAddress = "127.0.0.1";
        account.SMTPServerPort = server->port();
        account.SMTPServerTimeout = 1;
        account.EnableCR = true;
        lists.options.challenge.PauseBetweenTrySendChallenges = 3;
    }
    // Stops the thread before members are destroyed: the tick callback reads through the sender
    // pointer, and the thread works on the lists and server. The pointer is null in tests that
    // never call start().
    ~SenderHarness() {
        if (sender) {
            sender->stop();
        }
    }

    // A record in state '0' of the sender's account whose challenge to
    // "sender<n>@example.org" is composed into its file.
    AKarantinMsg addWaiting(int n) {
        AKarantinMsg record;
        const std::string number = std::to_string(n);
        record.Recno = n;
        record.AccountId = "0001";
        record.ChallengeFileName = "chl0001_" + number + "_1.eml";
        record.ChallengeId = "TMP00000" + number;
        record.ChallengeMessageId = "<" + number + "-0001me@home.example>";
        record.SenderAddress = "sender" + number + "@example.org";
        // One day into a lifetime of 30 days.
        record.KarantinDate = kToday - 1;
        record.KarantinLifeTime = 30;
        record.Appended = true;
        const ChallengeEnvironment environment{lists.data.dir(), lists.options, lists.accounts};
        // Composed before the quarantine lock is taken, so the record enters the list with its
        // file already in place.
        EXPECT_TRUE(ComposeChallenge(
            environment, "From: " + record.SenderAddress + "\r\nSubject: n" + number, 0, record));
        const auto held = lists.quarantine.lock();
        lists.quarantine.records().push_back(record);
        // Marks the list as unsaved, so a later changed() == false shows that the sender flushed
        // it.
        lists.quarantine.setChanged(true);
        return record;
    }

    // The default limit of 999 is far above the number of records any test adds, so one cycle can
    // take them all unless a test passes a smaller limit.
    void start(int maxSendCount = 999, int sendPause = 1) {
        sender = std::make_unique<TSendQueryThread>(context, "0001", maxSendCount, sendPause);
        // Placed between construction and start(): the callback needs an existing sender, and the
        // thread needs the callback for its first tick.
        ticks->follow([this] { return sender->cyclesBegun(); });
        sender->start();
    }

    // Returns a copy taken from a snapshot, so call it again to see later changes. It is empty if
    // no record has that number.
    std::optional<AKarantinMsg> record(int recno) const {
        for (const AKarantinMsg& r : lists.quarantine.snapshot()) {
            if (r.Recno == recno) {
                return r;
            }
        }
        return std::nullopt;
    }
    bool challengeFileExists(int n) const {
        return lists.data.exists("quarantine/chl0001_" + std::to_string(n) + "_1.eml");
    }
    // Every outgoing log entry, written or still queued: "<importance> <text>".
    std::vector<std::string> outgoingLog() {
        // Reads the written rows first and the queue second. Use it while the sender is held or
        // stopped: an entry moved from queue to disk between the two loops would be missed.
        std::vector<std::string> lines;
        for (const LogTableRow& row : lists.logs.outgoing().read(lists.ui).rows) {
            lines.push_back(std::to_string(row.importance) + " " + row.text);
        }
        for (const MailLogEntry& entry : lists.logs.outgoing().queued()) {
            lines.push_back(std::to_string(entry.importance) + " " + entry.text);
        }
        return lines;
    }
    std::vector<std::string> outgoingLogStartingWith(const std::string& prefix) {
        std::vector<std::string> lines;
        // The temporary vector lives until the loop ends, so its strings can be moved out.
        for (std::string& line : outgoingLog()) {
            if (line.starts_with(prefix)) {
                lines.push_back(std::move(line));
            }
        }
        return lines;
    }
    // Dereferences server, so it cannot be used after a test has reset that pointer.
    std::size_t commandsStartingWith(const std::string& verb) const {
        std::size_t count = 0;
        for (const std::string& command : server->commands()) {
            count += command.starts_with(verb) ? 1 : 0;
        }
        return count;
    }
    std::uintmax_t fileSize(const std::string& name) const {
        std::error_code error;
        const auto size = std::filesystem::file_size(lists.data.path(name), error);
        // A missing file counts as size 0 instead of throwing.
        return error ? 0 : size;
    }

    test::IncomingListsFixture lists;
    std::unique_ptr<FakeSmtpServer> server;
    SendNowRequests sendNow;
    std::shared_ptr<PacedTicks> ticks;
    // Incremented by the sender's callback and read by the test's thread, hence atomic.
    std::atomic<int> quarantineShown{0};
    ChallengeSenderContext context;
    // Declared last and so destroyed first, before the context and the objects it was built from.
    std::unique_ptr<TSendQueryThread> sender;
};

// Five waiting challenges with a limit of two take three cycles: 2, then 4, then 5 in total. Each
// cycle is checked both for what was sent and for what had to stay untouched.
TEST(ChallengeSenderTest, SendsAtMostMaxSendCountPerCycle) {
    SenderHarness h;
    for (int n = 1; n <= 5; ++n) {
        h.addWaiting(n);
    }
    h.start(2);

    const std::array<std::size_t, 3> sentAfterCycle = {2, 4, 5};
    for (std::size_t cycle = 0; cycle < sentAfterCycle.size(); ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
        ASSERT_TRUE(h.ticks->runCycles(cycle + 1));
        const std::size_t sent = sentAfterCycle[cycle];
        EXPECT_EQ(h.server->messages().size(), sent);
        for (int n = 1; n <= 5; ++n) {
            SCOPED_TRACE(n);
            const auto r = h.record(n);
            ASSERT_TRUE(r);
            // Records go out in list order, so with 4 sent, records 1 to 4 are done and record 5
            // still waits.
            const bool wasSent = static_cast<std::size_t>(n) <= sent;
            EXPECT_EQ(r->MsgState, wasSent ? '1' : '0');
            EXPECT_EQ(r->ChallengeSent, wasSent ? '1' : '0');
            EXPECT_EQ(r->ChellengeSentDate, wasSent ? kToday : 0);
            // A sent record loses its file name as well as the file, while its state and date
            // record the delivery.
            EXPECT_EQ(r->ChallengeFileName.empty(), wasSent);
            EXPECT_EQ(h.challengeFileExists(n), !wasSent);
        }
        EXPECT_EQ(h.lists.sentList.snapshot().size(), sent);
    }

    const auto messages = h.server->messages();
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        // Relies on the same order: message n - 1 belongs to record n, and so does entry n - 1 of
        // the sent list.
        const auto& message = messages.at(static_cast<std::size_t>(n - 1));
        EXPECT_EQ(message.from, "me@home.example");
        EXPECT_EQ(message.recipients,
                  std::vector<std::string>{"sender" + std::to_string(n) + "@example.org"});
        EXPECT_TRUE(message.data.starts_with("From: \"TMP00000" + std::to_string(n) + "\" <"))
            << message.data;
        EXPECT_FALSE(message.data.ends_with(".\r\n")) << "the file's closing line is not sent";
        const ASentAddress sent = h.lists.sentList.snapshot().at(static_cast<std::size_t>(n - 1));
        EXPECT_EQ(sent.ChallengeId, "TMP00000" + std::to_string(n));
        EXPECT_EQ(sent.MessageId, "<" + std::to_string(n) + "-0001me@home.example>");
        EXPECT_EQ(sent.FromAddress, "me@home.example");
        EXPECT_EQ(sent.ToAddress, "sender" + std::to_string(n) + "@example.org");
        EXPECT_EQ(sent.IsChallenge, '1');
    }
    // Everything reached the disk: both lists flushed, the log written.
    EXPECT_FALSE(h.lists.quarantine.changed());
    EXPECT_FALSE(h.lists.sentList.changed());
    EXPECT_EQ(h.fileSize("quarantine.dat"), 5 * kQuarantineSlotSize);
    EXPECT_EQ(h.fileSize("SentAddress.dat"), 5 * kSentSlotSize);
    EXPECT_TRUE(h.lists.logs.outgoing().queued().empty());
    EXPECT_EQ(h.outgoingLogStartingWith("0 Challenge's been sent to: sender").size(), 5U);
    // Only a lower bound, at least one refresh for each of the three cycles; further refreshes are
    // permitted.
    EXPECT_GE(h.quarantineShown.load(), 3);

    const auto progress = h.lists.ui.progressUpdates();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().row, kSenderRow);
    EXPECT_EQ(progress.front().text, "Sending challenges...");
    // The total counts all five waiting records, although the limit allows only two in this cycle.
    EXPECT_EQ(progress.front().counter, "1/5");
    EXPECT_TRUE(progress.back().removed);
}

// A permanent refusal that names an unknown user or an uncheckable MX record gives the challenge
// up: state '4' and the file deleted. The same words in a temporary 450 reply, or a permanent
// reply for another reason, leave state '0' and the file for a later try.
TEST(ChallengeSenderTest, RefusalsOfTheRecipient) {
    struct Case {
        const char* name;
        std::string reply;
        char state;           // the record's state afterwards
        const char* logLine;  // the outgoing log line the refusal leaves
    };
    const std::array<Case, 5> cases = {{
        {"permanent unknown user", "550 5.1.1 <x>: Recipient address rejected: User unknown", '4',
         "0 Message will be deleted from quarantine because of error: User unknown  or Can't "
         "check MX records"},
        {"permanent, other letter case", "550 user UNKNOWN here", '4',
         "0 Message will be deleted from quarantine because of error"},
        {"cannot check MX records", "553 Sorry, I can't check mx records for that domain", '4',
         "0 Message will be deleted from quarantine because of error"},
        {"temporary unknown user", "450 4.1.1 User unknown, try again later", '0',
         "2 Error sending challenge:RCPT TO:<sender1@example.org> refused: 450 4.1.1 User "
         "unknown, try again later, Account:Test, File:chl0001_1_1.eml"},
        {"permanent other refusal", "554 5.7.1 Relay access denied", '0',
         "2 Error sending challenge:"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SenderHarness h;
        // Occurrence 0 applies the reply to each RCPT; other tests pass 1 or 2 to affect just the
        // first or second command.
        h.server->addOverride({"RCPT", 0, FakeSmtpServer::Action::Reply, c.reply});
        h.addWaiting(1);
        h.start();
        ASSERT_TRUE(h.ticks->runCycles(1));

        EXPECT_TRUE(h.server->messages().empty());
        ASSERT_TRUE(h.record(1));
        EXPECT_EQ(h.record(1)->MsgState, c.state);
        const bool undeliverable = c.state == '4';
        EXPECT_EQ(h.challengeFileExists(1), !undeliverable);
        // The name stays in the record even when the file is deleted, unlike after a successful
        // send, which empties it.
        EXPECT_EQ(h.record(1)->ChallengeFileName.empty(), false);
        EXPECT_TRUE(h.lists.sentList.snapshot().empty());
        EXPECT_EQ(h.outgoingLogStartingWith(c.logLine).size(), 1U) << h.outgoingLog().size();
        // Together with the check above, this proves that the expected line is the only one
        // logged.
        EXPECT_EQ(h.outgoingLog().size(), 1U);
        EXPECT_FALSE(h.lists.quarantine.changed());
    }
}

// After a refusal the file goes on an error list and is skipped until that list is cleared. Over
// three cycles this gives one RCPT and one log line if the list is kept, but three of each if it
// clears after every tick.
TEST(ChallengeSenderTest, AFailedFileWaitsForTheErrorListToClear) {
    struct Case {
        const char* name;
        int errorListTicks;
        std::size_t attemptsAfterThreeCycles;  // RCPT commands for the failing file
        std::size_t logLines;
    };
    const std::array<Case, 2> cases = {{
        // Each cycle is more than four ticks apart: the list never clears in between.
        {"list kept", 1000000, 1, 1},
        {"list cleared after every tick", 1, 3, 3},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SenderHarness h;
        h.context.errorListTicks = c.errorListTicks;
        h.server->addOverride({"RCPT", 0, FakeSmtpServer::Action::Reply, "554 5.7.1 no relay"});
        h.addWaiting(1);
        h.start();
        ASSERT_TRUE(h.ticks->runCycles(3));
        EXPECT_EQ(h.commandsStartingWith("RCPT"), c.attemptsAfterThreeCycles);
        EXPECT_EQ(h.outgoingLogStartingWith("2 Error sending challenge:").size(), c.logLines);
        EXPECT_EQ(h.record(1)->MsgState, '0');
        EXPECT_TRUE(h.challengeFileExists(1));
    }
}

TEST(ChallengeSenderTest, SendNowRequestRunsACycleAtOnceAndIsCleared) {
    struct Case {
        const char* name;
        const char* server;
    };
    // "127.1" reaches the same server but is not the local host by name, so the online
    // watch is asked; the request is cleared for either.
    const std::array<Case, 2> cases = {{{"local host", "127.0.0.1"}, {"other name", "127.1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SenderHarness h;
        // The probe reports offline throughout, yet a message is expected for both names: a
        // send-now request goes ahead regardless. Without a request, the offline test below
        // expects nothing for "127.1".
        OnlineWatch watch([] { return false; });
        h.context.onlineWatch = &watch;
        h.lists.accounts[0].SMTPServerAddress = c.server;
        h.context.errorListTicks = 1000000;
        // Only the first RCPT is refused, so the second cycle can succeed, provided that the file
        // is tried again.
        h.server->addOverride({"RCPT", 1, FakeSmtpServer::Action::Reply, "554 5.7.1 no relay"});
        h.addWaiting(1);
        h.sendNow.set(0);
        h.start();

        // The request cuts the first wait short after one tick and clears the error list.
        ASSERT_TRUE(h.ticks->runCycles(1));
        // The sender passes one tick, begins cycle 1 and is then held in a second tick, which is
        // not counted yet.
        EXPECT_EQ(h.ticks->ticks(), 1U);
        EXPECT_FALSE(h.sendNow.isSet(0));
        EXPECT_EQ(h.commandsStartingWith("RCPT"), 1U);

        // A new request during the pause: the next cycle comes after one more tick and
        // tries the failed file again although it was in the error list.
        h.sendNow.set(0);
        ASSERT_TRUE(h.ticks->runCycles(2));
        EXPECT_EQ(h.ticks->ticks(), 2U);
        EXPECT_FALSE(h.sendNow.isSet(0));
        EXPECT_EQ(h.server->messages().size(), 1U);
        EXPECT_EQ(h.record(1)->MsgState, '1');
        // One check per cycle for the other name gives 2; the local host needs none.
        EXPECT_EQ(watch.checks(), std::string_view(c.server) == "127.0.0.1" ? 0U : 2U);
    }
}

TEST(ChallengeSenderTest, OfflineComputerSendsOnlyToTheLocalHost) {
    struct Case {
        const char* server;
        std::size_t messages;
    };
    // "127.1" reaches the same server but is not the local host by name.
    const std::array<Case, 2> cases = {{{"127.0.0.1", 1}, {"127.1", 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        SenderHarness h;
        OnlineWatch watch([] { return false; });
        // Makes the watch record the offline state before the sender first consults it.
        watch.checkNow();
        h.context.onlineWatch = &watch;
        h.lists.accounts[0].SMTPServerAddress = c.server;
        h.addWaiting(1);
        h.start();
        ASSERT_TRUE(h.ticks->runCycles(2));
        EXPECT_EQ(h.server->messages().size(), c.messages);
        // Offline, the server is not even contacted. For the local host, one connection over two
        // cycles also shows that a cycle with nothing left to send opens none.
        EXPECT_EQ(h.server->connections(), c.messages);
    }
}

// Either switch blocks sending, and a send-now request does not override it. Cycles still run and
// are counted, which is why runCycles(3) can succeed here.
TEST(ChallengeSenderTest, NothingIsSentWhileChallengesAreOff) {
    struct Case {
        const char* name;
        std::function<void(SenderHarness&)> setUp;
    };
    const std::array<Case, 4> cases = {{
        {"NotSendChallenges",
         [](SenderHarness& h) { h.lists.options.challenge.NotSendChallenges = true; }},
        {"NotSendChallenges with a send-now request",
         [](SenderHarness& h) {
             h.lists.options.challenge.NotSendChallenges = true;
             h.sendNow.setAll();
         }},
        {"EnableCR off", [](SenderHarness& h) { h.lists.accounts[0].EnableCR = false; }},
        {"EnableCR off with a send-now request",
         [](SenderHarness& h) {
             h.lists.accounts[0].EnableCR = false;
             h.sendNow.setAll();
         }},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SenderHarness h;
        h.addWaiting(1);
        // Applied after addWaiting(), so the challenge is composed under normal settings, and
        // before start(), so the first cycle already sees the change.
        c.setUp(h);
        h.start();
        ASSERT_TRUE(h.ticks->runCycles(3));
        EXPECT_EQ(h.server->connections(), 0U);
        EXPECT_EQ(h.record(1)->MsgState, '0');
        EXPECT_TRUE(h.challengeFileExists(1));
    }
}

// Covers failures from connecting up to the end of the data. Until the server has accepted a
// message, its record keeps state '0' and its file and gets no sent entry, so a later cycle can
// try again.
TEST(ChallengeSenderTest, ServerFailuresLeaveTheChallengeWaiting) {
    struct Case {
        const char* name;
        std::function<void(SenderHarness&)> setUp;
    };
    const std::array<Case, 5> cases = {{
        {"server down",
         [](SenderHarness& h) {
             // Leaves h.server null for the rest of this case, so the shared checks below must not
             // use it.
             h.server.reset();
             // Lives only until the lambda returns, which leaves the account with a port where
             // nothing listens any more.
             FakeSmtpServer closed;
             h.lists.accounts[0].SMTPServerPort = closed.port();
         }},
        {"authentication refused",
         [](SenderHarness& h) {
             FakeSmtpServer::Options options;
             options.requireAuth = true;
             h.server = std::make_unique<FakeSmtpServer>(options);
             TypeAccountRecord& account = h.lists.accounts[0];
             // The replacement server has its own port, so the account must be pointed at it
             // again.
             account.SMTPServerPort = h.server->port();
             account.SMTPAuthFlag = true;
             account.SMTPUserName = "user";
             account.SMTPUserPassword = EncipherPassword("wrong", kBuiltInPassPhrase);
         }},
        {"garbage greeting",
         [](SenderHarness& h) {
             h.server->addOverride({"CONNECT", 0, FakeSmtpServer::Action::Reply, "hello?"});
         }},
        {"connection dropped at the end of the data",
         [](SenderHarness& h) {
             // Drops the connection at the dot that ends the message: the whole text has gone out
             // but no acceptance came back, so it must not count as sent.
             h.server->addOverride({".", 0, FakeSmtpServer::Action::Drop, ""});
         }},
        {"connection dropped at DATA",
         [](SenderHarness& h) {
             h.server->addOverride({"DATA", 0, FakeSmtpServer::Action::Drop, ""});
         }},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SenderHarness h;
        h.addWaiting(1);
        h.addWaiting(2);
        c.setUp(h);
        h.start();
        ASSERT_TRUE(h.ticks->runCycles(2));
        for (int n = 1; n <= 2; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(h.record(n)->MsgState, '0');
            EXPECT_TRUE(h.challengeFileExists(n));
        }
        EXPECT_TRUE(h.lists.sentList.snapshot().empty());
        // The thread must also still stop normally after failed connections.
        h.sender->stop();
        EXPECT_FALSE(h.sender->running());
    }
}

// The account stores only the enciphered password, while the server demands a login. A delivered
// message therefore shows that the sender deciphered it; the "wrong" password in the previous test
// is the counterpart.
TEST(ChallengeSenderTest, AuthenticatesWithTheDecipheredPassword) {
    FakeSmtpServer::Options options;
    options.requireAuth = true;
    SenderHarness h(options);
    TypeAccountRecord& account = h.lists.accounts[0];
    account.SMTPAuthFlag = true;
    account.SMTPUserName = "user";
    account.SMTPUserPassword = EncipherPassword("secret", kBuiltInPassPhrase);
    h.addWaiting(1);
    h.start();
    ASSERT_TRUE(h.ticks->runCycles(1));
    EXPECT_EQ(h.server->messages().size(), 1U);
    EXPECT_EQ(h.record(1)->MsgState, '1');
}

// The test certificate serves as its own CA. It is accepted when verification is on and the CA
// file is set, or when verification is off; with verification on and no CA file, nothing is sent
// and the record keeps waiting.
TEST(ChallengeSenderTest, UsesTheAccountsSecurityAndCertificateCheck) {
    const FakeSmtpServer::Certificate certificate = FakeSmtpServer::makeCertificate();
    struct Case {
        const char* name;
        Security security;
        bool verify;
        bool trustTestCa;
        bool sent;
    };
    const std::array<Case, 4> cases = {{
        {"STARTTLS verified against the test CA", Security::StartTls, true, true, true},
        {"STARTTLS without verification", Security::StartTls, false, false, true},
        {"STARTTLS with an untrusted certificate", Security::StartTls, true, false, false},
        {"TLS from the start", Security::Tls, true, true, true},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSmtpServer::Options options;
        options.requireAuth = true;
        if (c.security == Security::Tls) {
            options.implicitTls = certificate;
        } else {
            options.startTls = certificate;
        }
        SenderHarness h(options);
        // Written in every case, but used only when tlsCaFile points to it.
        h.lists.data.write("test-ca.pem", certificate.certificatePem);
        if (c.trustTestCa) {
            h.context.tlsCaFile = h.lists.data.path("test-ca.pem").string();
        }
        TypeAccountRecord& account = h.lists.accounts[0];
        account.SMTPSecurity = c.security;
        account.SMTPVerifyCert = c.verify;
        account.SMTPAuthFlag = true;
        account.SMTPUserName = "user";
        account.SMTPUserPassword = EncipherPassword("secret", kBuiltInPassPhrase);
        h.addWaiting(1);
        h.start();
        ASSERT_TRUE(h.ticks->runCycles(1));
        EXPECT_EQ(h.server->messages().size(), c.sent ? 1U : 0U);
        EXPECT_EQ(h.record(1)->MsgState, c.sent ? '1' : '0');
    }
}

TEST(ChallengeSenderTest, StopEndsTheThreadWhileTheServerStalls) {
    SenderHarness h;
    h.lists.accounts[0].SMTPServerTimeout = 60;  // an hour: only the stop can end the wait
    h.server->addOverride({"DATA", 0, FakeSmtpServer::Action::Stall, ""});
    h.addWaiting(1);
    h.start();
    // Not runCycles(1): the sender gets stuck inside the cycle and would not reach the tick that
    // runCycles() waits for.
    h.ticks->allow(1);
    ASSERT_TRUE(h.server->waitForStalled());
    h.sender->stop();
    EXPECT_FALSE(h.sender->running());
    // The interrupted challenge was not accepted, so it stays waiting with its file.
    EXPECT_EQ(h.record(1)->MsgState, '0');
    EXPECT_TRUE(h.challengeFileExists(1));
}

TEST(ChallengeSenderTest, AChallengeFileThatIsNoMessageIsDeleted) {
    SenderHarness h;
    h.addWaiting(1);
    h.addWaiting(2);
    // Overwrites the composed file after the record was added, so record 1 names a file that
    // exists but cannot be parsed as a message.
    h.lists.data.write("quarantine/chl0001_1_1.eml", "\x01\x02 not a message at all");
    h.start();
    ASSERT_TRUE(h.ticks->runCycles(1));

    EXPECT_FALSE(h.challengeFileExists(1));
    EXPECT_EQ(h.record(1)->ChallengeFileName, "");
    // The state stays '0'; it is the empty file name that keeps the record from being tried again.
    EXPECT_EQ(h.record(1)->MsgState, '0');
    EXPECT_EQ(h.outgoingLogStartingWith(
                   "2 Bad format of challenge file. It will be deleted: chl0001_1_1.eml")
                  .size(),
              1U);
    ASSERT_EQ(h.server->messages().size(), 1U);
    // One bad file does not end the pass: the next record is still sent, and the change to record
    // 1 is flushed.
    EXPECT_EQ(h.record(2)->MsgState, '1');
    EXPECT_FALSE(h.lists.quarantine.changed());

    // The record without a challenge is not tried again.
    ASSERT_TRUE(h.ticks->runCycles(2));
    EXPECT_EQ(h.server->connections(), 1U);
}

// A cancel set before the pass still lets the first challenge out, because it takes effect only
// between challenges. After it is withdrawn, the next cycle sends the remaining two, making three.
TEST(ChallengeSenderTest, ACancelledTaskEndsThePass) {
    SenderHarness h;
    for (int n = 1; n <= 3; ++n) {
        h.addWaiting(n);
    }
    h.lists.ui.setTaskCancelled(kSenderRow, true);
    h.start();
    ASSERT_TRUE(h.ticks->runCycles(1));
    EXPECT_EQ(h.server->messages().size(), 1U);
    EXPECT_EQ(h.record(1)->MsgState, '1');
    EXPECT_EQ(h.record(2)->MsgState, '0');
    EXPECT_FALSE(h.lists.quarantine.changed());

    h.lists.ui.setTaskCancelled(kSenderRow, false);
    ASSERT_TRUE(h.ticks->runCycles(2));
    EXPECT_EQ(h.server->messages().size(), 3U);
}

// The user cancels while a challenge is on its way: that challenge is finished, the
// rest of the pass is left for a later cycle.
TEST(ChallengeSenderTest, ACancelDuringThePassEndsItAfterTheChallengeUnderWay) {
    SenderHarness h;
    // Stalling the second DATA gives the test a fixed moment at which challenge 1 is done and
    // challenge 2 is under way.
    h.server->addOverride({"DATA", 2, FakeSmtpServer::Action::Stall, ""});
    for (int n = 1; n <= 4; ++n) {
        h.addWaiting(n);
    }
    h.start();
    h.ticks->allow(1);
    ASSERT_TRUE(h.server->waitForStalled());
    // Set before the stall is released, so the sender cannot reach challenge 3 without the cancel
    // being visible.
    h.lists.ui.setTaskCancelled(kSenderRow, true);
    h.server->releaseStall();
    // The cycle was already allowed above, so only the wait for its end remains.
    ASSERT_TRUE(h.ticks->heldAfter(1));

    EXPECT_EQ(h.server->messages().size(), 2U);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(h.record(n)->MsgState, n <= 2 ? '1' : '0');
        EXPECT_EQ(h.challengeFileExists(n), n > 2);
    }
    EXPECT_EQ(h.lists.sentList.snapshot().size(), 2U);
    EXPECT_FALSE(h.lists.quarantine.changed());
    EXPECT_GE(h.quarantineShown.load(), 1);

    std::vector<std::string> steps;
    for (const auto& update : h.lists.ui.progressUpdates()) {
        EXPECT_EQ(update.row, kSenderRow);
        steps.push_back(update.removed ? "removed" : update.counter);
    }
    ASSERT_GE(steps.size(), 3U);
    // The counter's total is the four waiting records; the row is removed straight after the
    // second step, without "3/4" or "4/4".
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 3),
              (std::vector<std::string>{"1/4", "2/4", "removed"}));
    for (std::size_t i = 3; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i], "removed") << "no step after the cancel";
    }
}

TEST(ChallengeSenderTest, OtherAccountsAndStatesAreLeftAlone) {
    SenderHarness h;
    // A full copy, including the server and port, so a challenge wrongly sent for account "0002"
    // would reach this server and be counted.
    h.lists.accounts[1] = h.lists.accounts[0];
    h.lists.accounts[1].Name = "Other";
    h.lists.accounts[1].AccountId = "0002";
    h.addWaiting(1);
    h.addWaiting(2);
    h.addWaiting(3);
    {
        // Indexes 1 and 2 are records 2 and 3; they are changed under the list's lock and before
        // the sender starts.
        const auto held = h.lists.quarantine.lock();
        auto& records = h.lists.quarantine.records();
        records[1].AccountId = "0002";
        records[2].MsgState = '5';
    }
    h.start();
    ASSERT_TRUE(h.ticks->runCycles(1));
    ASSERT_EQ(h.server->messages().size(), 1U);
    EXPECT_EQ(h.server->messages()[0].recipients, std::vector<std::string>{"sender1@example.org"});
    EXPECT_EQ(h.record(2)->MsgState, '0');
    EXPECT_EQ(h.record(3)->MsgState, '5');
    EXPECT_TRUE(h.challengeFileExists(2));
    EXPECT_TRUE(h.challengeFileExists(3));
}

TEST(ChallengeSenderTest, AnEmptyAccountIdEndsTheThreadAtOnce) {
    SenderHarness h;
    h.addWaiting(1);
    // Built directly because the harness's start() passes "0001". The ticks follow no sender here,
    // so a call to sleepTick() would invoke an empty function and throw; the test depends on the
    // thread ending before its first tick.
    TSendQueryThread sender(h.context, "", 1, 1);
    sender.start();
    // Polls for at least 10 s before giving up, since the thread ends by itself and there is no
    // tick to wait for.
    for (int i = 0; i < 10000 && sender.running(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(sender.running());
    EXPECT_EQ(sender.cyclesBegun(), 0U);
}

}  // namespace
}  // namespace kestrova

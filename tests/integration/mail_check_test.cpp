/*
 * Runs mail checks against an in-process fake POP3 server and compares what they leave behind:
 * message marks and client numbers, quarantine records, log lines, message boxes, trash files and
 * the commands the server received. CheckRun ties the server, the lists and the connection state
 * together; a test fills the mailbox and sets options and faults first, then logs in and calls
 * FilterMailbox, and reads the results before or after ending the session. Deletions take effect
 * at the server only when the session ends with QUIT, so the remaining mailbox is examined after
 * quit() or abandon(). Most tests walk a table of cases with a fresh CheckRun for each case, so no
 * list or session is carried from one case to the next. The pipelining tests run the same mailbox
 * twice, one command at a time and pipelined, and compare the two outcomes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/options.h"
#include "lists/block_list_operations.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "lists/mail_log.h"
#include "lists/trash.h"
#include "lists/welcome_rule_list.h"
#include "platform/file_io.h"
#include "pop3/filter_mailbox.h"
#include "pop3/mail_check.h"
#include "pop3/message_decision.h"
#include "pop3/pop3_context.h"
#include "pop3/quarantine_store.h"
#include "pop3/server_reader.h"
#include "support/fake_pop3_server.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::FakePop3Server;
using test::IncomingListsFixture;
using FaultAction = FakePop3Server::FaultAction;
using Fault = FakePop3Server::Fault;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// A log line as the incoming log queues it: its text and importance.
using LogLine = std::pair<std::string, int>;

// These three helpers build expected log lines. The importance is cast to int because the queued
// log entries carry it as a number, and a pair compares both parts, so a right text with the wrong
// importance fails a test.
LogLine low(std::string text) {
    return {std::move(text), static_cast<int>(LogImportance::Low)};
}
LogLine medium(std::string text) {
    return {std::move(text), static_cast<int>(LogImportance::Medium)};
}
LogLine high(std::string text) {
    return {std::move(text), static_cast<int>(LogImportance::High)};
}

// The sender addresses select the path a message takes. This one is in no list that CheckRun
// fills, so it counts as unknown; kFriend is a known addressee, kSpammer falls under the block
// rule, and kShop belongs to a site in the browser history.
constexpr char kStranger[] = "stranger@spam.example";
constexpr char kFriend[] = "friend@known.example";
constexpr char kSpammer[] = "spammer@bad.example";
constexpr char kBlockRule[] = "bad.example";
// The address of account 0. It is the default recipient, and as a sender it makes a message count
// as mail from yourself, but only in this letter case.
constexpr char kOwnAddress[] = "me@home.example";
constexpr char kShop[] = "noreply@shop.example";

// Shown last when a check fails on the server or the client side. A lost connection while listing
// or reading headers shows the box with kErrorCheckingPrefix before it, while a refused command
// such as STAT gives this one alone.
constexpr char kClosedBecauseOfError[] = "Connection's closed because of error!";
// Compared as a prefix where the text after it depends on how the connection failed, and completed
// with the server's reply where that reply is fixed. It names the account, so it fits only checks
// of account 0.
constexpr char kErrorCheckingPrefix[] = "Error checking input messages.\n\rAccount name: Test\n\r";

// Header lines (without the blank line that ends a header).
std::string header(std::string_view from, std::string_view to = kOwnAddress,
                   std::string_view subject = "Hello") {
    // An empty sender leaves the From line out altogether instead of writing an empty one; the
    // cases without a sender depend on that.
    std::string text;
    if (!from.empty()) {
        text += "From: " + std::string(from) + "\r\n";
    }
    text += "To: " + std::string(to) + "\r\n";
    text += "Subject: " + std::string(subject) + "\r\n";
    return text;
}

// A body over the suite's big-message limit of 1 KiB, or a short one.
std::string body(bool big) {
    // A short body keeps the message well under the limit, so that size plays no part in its
    // decision.
    if (!big) {
        return "Hi\r\n";
    }
    std::string text;
    // 32 lines of 62 characters plus CR LF are 32 * 64 = 2048 bytes, twice the limit of 1 KiB that
    // CheckRun sets, so the message is big whatever its header adds.
    for (int line = 0; line < 32; ++line) {
        text += std::string(62, 'x') + "\r\n";
    }
    return text;
}

// The empty line ends the header. It is the same line that topOf() adds, so message(h) is exactly
// topOf(h) followed by the body, and a header read by TOP can be compared with topOf(h).
std::string message(const std::string& headerLines, bool big = false) {
    return headerLines + "\r\n" + body(big);
}

// The header as "TOP n 0" gives it: the header lines and the blank line after them.
std::string topOf(const std::string& headerLines) {
    return headerLines + "\r\n";
}

// One mail check on a fresh set of lists against its own fake server: account 0
// ("Test", "0001", me@home.example) with the keys, known addressee, "Welcome" rules and
// block entry the cases use. Big means more than 1 KiB; safe delete keeps 3 days.
class CheckRun {
  public:
    // The context is built from members of fx, which works because members are initialised in
    // declaration order and fx is declared before context. The options set here are starting
    // values: a test may overwrite them until it starts the check.
    explicit CheckRun(FakePop3Server::Options serverOptions = {})
        : server(std::move(serverOptions)), context(fx.accounts, fx.options, fx.ui) {
        TypeAccountRecord& account = fx.accounts[0];
        // The fake server picks its port, so the account learns it only after the server has been
        // constructed.
        account.POP3ServerPort = server.port();
        account.QuarantineMaxSize = 100;
        fx.options.incoming.BigMessageSize = 1;
        fx.options.incoming.ConfirmBigMessages = true;
        fx.options.incoming.SafeDeleteDays = 3;
        context.lists = &fx.lists;
        // The session state says which account is checked; newSession() must set this again
        // because it replaces the whole state.
        state.AccountIndex = 0;

        // Four keys, one for each kind of match: right, spoiled, disabled and expired. A message
        // selects one by carrying its name in the To line, see withKey(). KEY987654, which the
        // cases use as a wrong key, is left out of this list on purpose of the match failing.
        fx.keys.append(key("KEY111111", kKeyEnabled, false));
        fx.keys.append(key("KEY222222", kKeyEnabled, true));
        fx.keys.append(key("KEY333333", kKeyDisabled, false));
        fx.keys.append(key("KEY444444", kKeyExpired, false));
        AFriend known;
        known.FriendName = "Friend";
        known.FriendEMail = kFriend;
        fx.known.append(known);
        // Both rules search the subject. A message with the subject "Weekly news" matches the
        // first and "Promo offer" the second; the N in front of the search text is not part of the
        // subject. The second rule is spoiled, which sends its messages to the second page instead
        // of straight to the client.
        fx.welcomeRules.append(rule("News", "NWeekly news", false));
        fx.welcomeRules.append(rule("Promo", "NPromo offer", true));
        AddBlockEntryIfNew(fx.blockList, kBlockRule, "test", fx.now + 100, fx.now);
        // A site the user registered at today.
        fx.browser.visits = {{"https://www.shop.example/register", "Sign up", fx.now}};
        // Opened after the visits are set, so that the history has the shop's page in it when
        // messages from kShop are judged.
        fx.sites.OpenUrlHistory();
    }

    // Connects and logs in, as the session has done when the check starts.
    void login() {
        // Connects through the same function and settings as the program, so the check gets a real
        // link over a local socket. The assertions return from this method only, not from the test
        // that called it, which is why callers look at HasFatalFailure() before they use the
        // connection.
        Pop3ConnectRequest request;
        request.host = "127.0.0.1";
        request.port = server.port();
        request.settings = pop3ConnectionSettings(10s);
        Pop3ConnectOutcome outcome = connectPop3Server(request);
        ASSERT_TRUE(outcome.link) << outcome.status.text;
        state.ServerConnection = std::move(outcome.link);
        // Counted as soon as the connection exists. quit() and abandon() pass the number to the
        // server to wait until that many sessions are over, so a session opened without this count
        // would upset the wait.
        ++m_sessions;
        // The greeting has to be read before the first command; left unread, it would be taken for
        // the answer to USER and shift all later answers by one.
        ASSERT_EQ(read(), server.greeting());
        ASSERT_EQ(exchange("USER user"), "+OK");
        ASSERT_EQ(exchange("PASS secret"), "+OK maildrop ready");
    }

    // Logs in as after the client's CAPA was relayed: whether the server allows
    // pipelining is known.
    void loginKnowingCapabilities(bool pipelining) {
        login();
        // With this set the check takes the capabilities as known from the session. The value
        // passed in must agree with the pipelining option the fake server was built with, as
        // filterRecorded()'s callers ensure.
        state.CapabilitiesKnown = true;
        state.ServerPipelining = pipelining;
    }

    // Logs in and runs one complete check on the connection. The session stays open afterwards, so
    // the caller can still look at state and at the commands before it chooses quit() or
    // abandon().
    FilterResult filter() {
        login();
        // A failed assertion in login() has only left login(), and ServerConnection may then be
        // null, so going on would dereference it. Returning Failed cannot hide the problem from a
        // test that expects Failed, because the fatal failure is already recorded.
        if (::testing::Test::HasFatalFailure()) {
            return FilterResult::Failed;
        }
        return FilterMailbox(state, *state.ServerConnection, context);
    }

    // Ends the session as the client's QUIT does: the server commits the deletions.
    void quit() {
        EXPECT_EQ(exchange("QUIT"), "+OK bye");
        state.ServerConnection->close();
        // The server works on its own side of the connection, so its mailbox is settled only when
        // the session is over there. Asking for remaining() without this wait could show the
        // mailbox from before the deletions were committed.
        EXPECT_TRUE(server.waitForSessionsEnded(m_sessions));
    }

    // Ends it as an abort does, without a word: the server forgets the deletions.
    void abandon() {
        // Closing without QUIT leaves the mailbox in the transaction state, and POP3 then removes
        // nothing. Tests use this to show that messages marked by DELE are still there after a
        // failed check.
        state.ServerConnection->close();
        EXPECT_TRUE(server.waitForSessionsEnded(m_sessions));
    }

    // A later check of the mailbox by a new session, with the same lists.
    void newSession() {
        // Replaces the work list, the counters, the review lists and the old connection. The
        // server, its mailbox and fx stay, so quarantine records and log lines of the earlier
        // checks are still there, and log() and commands() go on accumulating over the sessions.
        state = TPOP3ConnectionState{};
        state.AccountIndex = 0;
    }

    // What the check sent to the server (the login left out).
    std::vector<std::string> commands() const {
        // The server's list covers all its sessions. After a second check it holds the commands of
        // both, and after quit() it holds QUIT too, so tests that compare the whole list do so
        // before they end the session.
        std::vector<std::string> all = server.commands();
        std::erase_if(all, [](const std::string& line) {
            return line.starts_with("USER ") || line.starts_with("PASS ");
        });
        return all;
    }

    // Only the texts, in the order shown. Caption and icon are looked at separately where they
    // matter, in the listing failures.
    std::vector<std::string> boxes() const {
        std::vector<std::string> texts;
        for (const auto& shown : fx.ui.messages()) {
            texts.push_back(shown.text);
        }
        return texts;
    }

    // Reads the entries from the log's queue, in the order they were added, and turns them into
    // LogLine pairs so that low(), medium() and high() can state what is expected.
    std::vector<LogLine> log() const {
        std::vector<LogLine> lines;
        for (const MailLogEntry& entry : fx.logs.incoming().queued()) {
            lines.emplace_back(entry.text, entry.importance);
        }
        return lines;
    }

    // The contents of the trash files.
    std::vector<std::string> trash() const {
        // Reads the files back from the data directory, so it shows what really is on disk. The
        // contents come in the order of the trash listing; a test that compares several different
        // copies sorts them first.
        std::vector<std::string> contents;
        for (const TrashEntry& entry : ListTrashEntries(fx.data.dir())) {
            contents.push_back(fx.data.read("trash/" + entry.FileName));
        }
        return contents;
    }

    // The live quarantine records.
    std::vector<AKarantinMsg> records() const {
        // Works on a copy of the list, so dropping the dead records here leaves the quarantine
        // untouched. A record the check has ended therefore counts as gone in the tests.
        std::vector<AKarantinMsg> live = fx.quarantine.snapshot();
        std::erase_if(live, [](const AKarantinMsg& record) { return !record.isLive(); });
        return live;
    }

    // One number for each message of the mailbox, in listing order: the number the client sees, or
    // -1 for a message hidden from it. For example {1, -1, 2} means that the client is shown two
    // messages and the second on the server is hidden.
    std::vector<int> visibleNumbers() const {
        std::vector<int> numbers;
        for (const AWorkMsg& work : state.WorkList) {
            numbers.push_back(work.VisibleNumber);
        }
        return numbers;
    }

    // Admits a message of the server to the quarantine before the check, as an earlier
    // check would have, and gives its record `recordState`.
    void holdEarlier(const std::string& headerLines, const std::string& uid, char recordState,
                     const std::string& accountId = "0001") {
        // Only the fields admission needs are filled, with the size of the whole short message as
        // the listing would give it. The uid has to be the one the server gives the message,
        // because later checks find the record by it.
        AWorkMsg work;
        work.Header = topOf(headerLines);
        work.UniqueId = uid;
        work.Size = static_cast<int>(message(headerLines).size());
        // Any id but "0001" means account 1. A test that passes "0002" has to give account 1 that
        // id beforehand, as the record takes its AccountId from the account and not from this
        // argument.
        const int index = accountId == "0001" ? 0 : 1;
        // Admission can be refused, for instance for a blocked sender. Without this assertion the
        // code below would change the state of some other record, or of none in an empty list.
        ASSERT_TRUE(
            AddToQuarantine(fx.quarantineContext, work, index, "earlier", false, false, fx.now));
        // The list is locked while its last record is looked up and changed. The record just
        // admitted is the last one, since admission adds it at the end.
        const auto guard = fx.quarantine.lock();
        AKarantinMsg& record = fx.quarantine.records().back();
        SetQuarantineState(fx.quarantine, record, recordState);
    }

    // The order of these members matters. The context refers to fx and is built after it, and in
    // destruction the state with its connection goes first and the server last.
    FakePop3Server server;
    test::IncomingListsFixture fx;
    Pop3Context context;
    TPOP3ConnectionState state;

  private:
    // Sessions opened by login() in the life of this object, not just the current one; the
    // server's count of ended sessions is cumulative in the same way.
    std::size_t m_sessions = 0;

    static AVPostBox key(const char* name, int keyState, bool spoiled) {
        AVPostBox key;
        key.PostBoxName = name;
        key.State = keyState;
        key.SpoiledFlag = spoiled;
        return key;
    }

    static AWelcomeRule rule(const char* name, const char* search, bool spoiled) {
        AWelcomeRule rule;
        rule.RuleName = name;
        rule.WhereSearch = kWelcomeSubject;
        rule.SearchString = search;
        rule.CaseSensivity = 0;
        rule.SpoiledFlag = spoiled;
        return rule;
    }

    // Turns a failed read into a text in angle brackets. The comparison in the caller then fails
    // and prints the reason, instead of comparing with an empty or half-read line.
    std::string read() {
        std::string line;
        LineStatus status = state.ServerConnection->readLine(line, 10s);
        return status.ok() ? line : "<" + status.text + ">";
    }

    // One command and its one-line answer. It does not suit commands with multi-line replies,
    // since the lines after the first would be left for the next read.
    std::string exchange(const std::string& line) {
        EXPECT_TRUE(state.ServerConnection->writeLine(line).ok());
        return read();
    }
};

// Compares whole lines and returns a bool, so a test can state with one EXPECT_EQ that a command
// was sent exactly when the case says so, for instance "DELE 1" if and only if the message is to
// be deleted.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---------------------------------------------------------------------------------------
// The decision on one new message, over mode, challenge/response, options, key state and
// size.

enum class Mode { OnDuty, AskMe, Sleep };

// Visible, SecondPage and AskList look alike once a complete check is over, since the review
// passes both doubtful kinds to the client. The decision table tells them apart by the log line
// only; the marks and list entries behind them are tested in
// DoubtfulMessagesAreListedForTheReview.
enum class Outcome {
    Visible,     // handed to the client
    Held,        // hidden on the server under a quarantine record in `state`
    Deleted,     // deleted at the server
    SecondPage,  // put before the user on the second page (the review passes it for now)
    AskList,     // put before the user as possible spam (the review passes it for now)
};

// The defaults describe a small message in on-duty mode with challenges off and safe delete on,
// handed to the client without a log line. A case names just what differs. The state matters for
// Held only, and the tweak runs last, so it can override the options set from the other fields.
struct DecisionCase {
    std::string name{};
    Mode mode = Mode::OnDuty;
    bool cr = false;
    bool safeDelete = true;
    std::function<void(Options&)> tweak{};
    std::string header{};
    bool big = false;
    Outcome outcome = Outcome::Visible;
    char state = '\0';
    std::vector<LogLine> log{};  // the whole incoming log of the check
};

// The key code stands in the display name of the To line, in front of the address. The sender is
// unknown, so nothing but the key can speak for the message.
std::string withKey(const char* code) {
    return header(kStranger, std::string(code) + " <me@home.example>");
}

// The sender part that ends most log lines. Called with an empty text it gives the line for a
// message that has no From.
std::string from(const std::string& sender) {
    return "\"From:\" " + sender;
}

// The table fixes how mode, challenges and safe delete combine. On duty with challenges, doubtful
// mail goes to quarantine in state '0'. When quarantine refuses it, as for a blocked sender, it is
// deleted, but a spoiled key or rule goes to the second page instead. Where a message is to be
// deleted and safe delete is on, it becomes a 'D' record and stays at the server; mail from
// yourself is the exception and is deleted at once. In Ask me mode a wrong key is still
// quarantined, while a disabled key is deleted.
const std::vector<DecisionCase>& decisionCases() {
    // Built once and shared. The log of a case is the complete log of its check, so it also fixes
    // which of two reasons is written. A disabled key from a blocked sender gives two lines, the
    // block rule and then the deletion, while a wrong key from the same sender gives the block
    // rule alone. In the cases where a message would be received, a big one goes to the second
    // page with a log text of its own.
    static const std::vector<DecisionCase> cases = {
        // A disabled key.
        {.name = "disabled key with challenges: quarantined",
         .cr = true,
         .header = withKey("KEY333333"),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Added to quarantine message with disabled key. " + from(kStranger))}},
        {.name = "disabled key of a blocked sender: refused and deleted",
         .cr = true,
         .safeDelete = false,
         .header = header(kSpammer, "KEY333333 <me@home.example>"),
         .outcome = Outcome::Deleted,
         .log = {high("Message will be deleted because sender is blocked. Rule: bad.example"),
                 high("Deleted message with disabled key. " + from(kSpammer))}},
        {.name = "disabled key with challenges in Ask me: deleted",
         .mode = Mode::AskMe,
         .cr = true,
         .safeDelete = false,
         .header = withKey("KEY333333"),
         .outcome = Outcome::Deleted,
         .log = {high("Deleted message with disabled key. " + from(kStranger))}},
        {.name = "disabled key without its challenge flag: held for safe delete",
         .cr = true,
         .tweak = [](Options& o) { o.challenge.DisabledKeysFlag = false; },
         .header = withKey("KEY333333"),
         .outcome = Outcome::Held,
         .state = 'D',
         .log = {high("Deleted message with disabled key. " + from(kStranger))}},
        {.name = "disabled key kept, big",
         .tweak = [](Options& o) { o.incoming.DeleteDisabled = false; },
         .header = withKey("KEY333333"),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {low("Message with disabled key is marked to view by its big size. " +
                     from(kStranger))}},
        {.name = "disabled key kept",
         .tweak = [](Options& o) { o.incoming.DeleteDisabled = false; },
         .header = withKey("KEY333333"),
         .log = {low("Received message with disabled key. " + from(kStranger))}},
        // An expired key.
        {.name = "expired key with challenges: quarantined",
         .cr = true,
         .header = withKey("KEY444444"),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Added to quarantine message with expired key. " + from(kStranger))}},
        {.name = "expired key without challenges: deleted",
         .safeDelete = false,
         .header = withKey("KEY444444"),
         .outcome = Outcome::Deleted,
         .log = {high("Deleted message with expired key. " + from(kStranger))}},
        {.name = "expired key kept, big",
         .tweak = [](Options& o) { o.incoming.DeleteExpired = false; },
         .header = withKey("KEY444444"),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {low("Message with expired key is marked to view by its big size. " +
                     from(kStranger))}},
        {.name = "expired key kept",
         .tweak = [](Options& o) { o.incoming.DeleteExpired = false; },
         .header = withKey("KEY444444"),
         .log = {low("Received message with expired key. " + from(kStranger))}},
        // A right key.
        {.name = "right key with challenges on: received",
         .cr = true,
         .header = withKey("KEY111111"),
         .log = {low("Received message with rigth key. " + from(kStranger))}},
        {.name = "right key, big",
         .cr = true,
         .header = withKey("KEY111111"),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {low("Message with rigth key is marked to view by its big size. " +
                     from(kStranger))}},
        // A spoiled key.
        {.name = "spoiled key: second page",
         .cr = true,
         .header = withKey("KEY222222"),
         .outcome = Outcome::SecondPage,
         .log = {low("Message with \"spoiled\" key is marked to be viewed. " + from(kStranger))}},
        {.name = "spoiled key with its challenge flag: quarantined",
         .cr = true,
         .tweak = [](Options& o) { o.challenge.SpoiledFlag = true; },
         .header = withKey("KEY222222"),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Added to quarantine message with spoiled key. " + from(kStranger))}},
        {.name = "spoiled key with its challenge flag in Ask me: second page",
         .mode = Mode::AskMe,
         .cr = true,
         .tweak = [](Options& o) { o.challenge.SpoiledFlag = true; },
         .header = withKey("KEY222222"),
         .outcome = Outcome::SecondPage,
         .log = {low("Message with \"spoiled\" key is marked to be viewed. " + from(kStranger))}},
        {.name = "spoiled key refused by the quarantine: second page, not deleted",
         .cr = true,
         .safeDelete = false,
         .tweak = [](Options& o) { o.challenge.SpoiledFlag = true; },
         .header = header(kSpammer, "KEY222222 <me@home.example>"),
         .outcome = Outcome::SecondPage,
         .log = {high("Message will be deleted because sender is blocked. Rule: bad.example"),
                 low("Message with \"spoiled\" key is marked to be viewed. " + from(kSpammer))}},
        {.name = "spoiled key not asked about",
         .tweak = [](Options& o) { o.incoming.DontAskSpoiled = true; },
         .header = withKey("KEY222222"),
         .log = {low("Received message with \"spoiled\" key. " + from(kStranger))}},
        {.name = "spoiled key not asked about, big",
         .tweak = [](Options& o) { o.incoming.DontAskSpoiled = true; },
         .header = withKey("KEY222222"),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {low("Message with \"spoiled\" key is marked to view by its big size. " +
                     from(kStranger))}},
        // A key code that matches no key.
        {.name = "wrong key with challenges: quarantined",
         .cr = true,
         .header = withKey("KEY987654"),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Added to quarantine message with wrong key. " + from(kStranger))}},
        {.name = "wrong key with challenges in Ask me: still quarantined",
         .mode = Mode::AskMe,
         .cr = true,
         .header = withKey("KEY987654"),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Added to quarantine message with wrong key. " + from(kStranger))}},
        {.name = "wrong key of a blocked sender: refused and deleted",
         .cr = true,
         .safeDelete = false,
         .header = header(kSpammer, "KEY987654 <me@home.example>"),
         .outcome = Outcome::Deleted,
         .log = {high("Message will be deleted because sender is blocked. Rule: bad.example")}},
        {.name = "wrong key without challenges: deleted",
         .safeDelete = false,
         .header = withKey("KEY987654"),
         .outcome = Outcome::Deleted,
         .log = {high("Deleted message with wrong key. " + from(kStranger))}},
        {.name = "wrong key without challenges: held for safe delete",
         .header = withKey("KEY987654"),
         .outcome = Outcome::Held,
         .state = 'D',
         .log = {high("Deleted message with wrong key. " + from(kStranger))}},
        {.name = "wrong key kept",
         .tweak = [](Options& o) { o.incoming.DeleteWrong = false; },
         .header = withKey("KEY987654"),
         .log = {low("Received message with wrong key. " + from(kStranger))}},
        {.name = "wrong key kept, big",
         .tweak = [](Options& o) { o.incoming.DeleteWrong = false; },
         .header = withKey("KEY987654"),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {low("Message with wrong key is marked to view by its big size. " +
                     from(kStranger))}},
        // "Welcome" rules.
        {.name = "Welcome rule with challenges on: received",
         .cr = true,
         .header = header(kStranger, kOwnAddress, "Weekly news"),
         .log = {low("Received message by \"Welcome\" rule. Name of the rule: News")}},
        {.name = "Welcome rule, big",
         .header = header(kStranger, kOwnAddress, "Weekly news"),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {low("Message by \"Welcome\" rule is marked to view by its big size. Name of "
                     "the rule: News")}},
        {.name = "Welcome rules turned off: an other message",
         .safeDelete = false,
         .tweak = [](Options& o) { o.incoming.EnableWelcome = false; },
         .header = header(kStranger, kOwnAddress, "Weekly news"),
         .outcome = Outcome::Deleted,
         .log = {medium("Deleted message without key. " + from(kStranger))}},
        {.name = "spoiled Welcome rule: second page",
         .cr = true,
         .header = header(kStranger, kOwnAddress, "Promo offer"),
         .outcome = Outcome::SecondPage,
         .log = {low("Message is marked to view by spoiled \"Welcome\" rule. Name of the rule: "
                     "Promo")}},
        {.name = "spoiled Welcome rule not asked about",
         .tweak = [](Options& o) { o.incoming.DontAskSpoiled = true; },
         .header = header(kStranger, kOwnAddress, "Promo offer"),
         .log = {low("Received message by spoiled \"Welcome\" rule. Name of the rule: Promo")}},
        {.name = "spoiled Welcome rule not asked about but big: second page",
         .tweak = [](Options& o) { o.incoming.DontAskSpoiled = true; },
         .header = header(kStranger, kOwnAddress, "Promo offer"),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {low("Message is marked to view by spoiled \"Welcome\" rule. Name of the rule: "
                     "Promo")}},
        {.name = "spoiled Welcome rule with its challenge flag: quarantined",
         .cr = true,
         .tweak = [](Options& o) { o.challenge.SpoiledFlag = true; },
         .header = header(kStranger, kOwnAddress, "Promo offer"),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Message added to quarantine by spoiled \"Welcome\" rule. Name of the "
                        "rule: Promo")}},
        {.name = "spoiled Welcome rule refused by the quarantine: second page, not deleted",
         .cr = true,
         .safeDelete = false,
         .tweak = [](Options& o) { o.challenge.SpoiledFlag = true; },
         .header = header(kSpammer, kOwnAddress, "Promo offer"),
         .outcome = Outcome::SecondPage,
         .log = {high("Message will be deleted because sender is blocked. Rule: bad.example"),
                 low("Message is marked to view by spoiled \"Welcome\" rule. Name of the rule: "
                     "Promo")}},
        // Known addressees.
        {.name = "known sender with challenges on: received",
         .cr = true,
         .header = header(kFriend),
         .log = {low("Received message from \"Known\": " + std::string(kFriend))}},
        {.name = "known sender, big",
         .header = header(kFriend),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {low("Message from \"Known\" is marked to view by its big size. \"Known\": " +
                     std::string(kFriend))}},
        {.name = "DeleteFromKnown with challenges: quarantined",
         .cr = true,
         .tweak = [](Options& o) { o.incoming.DeleteFromKnown = true; },
         .header = header(kFriend),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Added to quarantine message from known addressee. " + from(kFriend))}},
        {.name = "DeleteFromKnown without challenges: deleted as an other message",
         .safeDelete = false,
         .tweak = [](Options& o) { o.incoming.DeleteFromKnown = true; },
         .header = header(kFriend),
         .outcome = Outcome::Deleted,
         .log = {medium("Deleted message without key. " + from(kFriend))}},
        {.name = "DeleteFromKnown in Ask me: asked about",
         .mode = Mode::AskMe,
         .cr = true,
         .tweak = [](Options& o) { o.incoming.DeleteFromKnown = true; },
         .header = header(kFriend),
         .outcome = Outcome::AskList,
         .log = {medium("Message without key is marked to be deleted. " + from(kFriend))}},
        // Other messages.
        {.name = "unknown sender with challenges: quarantined",
         .cr = true,
         .header = header(kStranger),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Added to quarantine message from unknown addressee. " + from(kStranger))}},
        {.name = "unknown sender, challenges on but not for others: deleted",
         .cr = true,
         .safeDelete = false,
         .tweak = [](Options& o) { o.challenge.OthersFlag = false; },
         .header = header(kStranger),
         .outcome = Outcome::Deleted,
         .log = {medium("Deleted message without key. " + from(kStranger))}},
        {.name = "unknown sender without challenges: held for safe delete",
         .header = header(kStranger),
         .outcome = Outcome::Held,
         .state = 'D',
         .log = {medium("Deleted message without key. " + from(kStranger))}},
        {.name = "unknown sender without challenges: deleted",
         .safeDelete = false,
         .header = header(kStranger),
         .outcome = Outcome::Deleted,
         .log = {medium("Deleted message without key. " + from(kStranger))}},
        {.name = "unknown sender in Ask me with challenges on: asked about, not quarantined",
         .mode = Mode::AskMe,
         .cr = true,
         .header = header(kStranger),
         .outcome = Outcome::AskList,
         .log = {medium("Message without key is marked to be deleted. " + from(kStranger))}},
        {.name = "blocked sender in Ask me: deleted",
         .mode = Mode::AskMe,
         .cr = true,
         .safeDelete = false,
         .header = header(kSpammer),
         .outcome = Outcome::Deleted,
         .log = {high("Message will be deleted because sender is blocked. Rule: bad.example")}},
        {.name = "blocked sender in Ask me: held for safe delete",
         .mode = Mode::AskMe,
         .header = header(kSpammer),
         .outcome = Outcome::Held,
         .state = 'D',
         .log = {high("Message will be deleted because sender is blocked. Rule: bad.example")}},
        {.name = "no sender in Ask me: deleted",
         .mode = Mode::AskMe,
         .safeDelete = false,
         .header = header(""),
         .outcome = Outcome::Deleted,
         .log = {medium("Message will be deleted because sender is missed")}},
        {.name = "no sender with challenges: refused by the quarantine and deleted",
         .cr = true,
         .safeDelete = false,
         .header = header(""),
         .outcome = Outcome::Deleted,
         .log = {medium("Message will be deleted because sender is missed")}},
        // Mail from yourself, tested before the decision.
        {.name = "mail from yourself: received",
         .cr = true,
         .header = header("Me <me@home.example>"),
         .log = {high("Received a message from yourself. Account: Test")}},
        {.name = "mail from yourself, big",
         .cr = true,
         .header = header("Me <me@home.example>"),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {high("Message from yourself is marked to view by its big size. Account: Test")}},
        {.name = "mail from yourself turned off: deleted despite safe delete",
         .cr = true,
         .tweak = [](Options& o) { o.incoming.EnableMailFromYourself = false; },
         .header = header("Me <me@home.example>"),
         .outcome = Outcome::Deleted,
         .log = {high("Deleted a message from yourself. Account: Test")}},
        {.name = "mail from yourself turned off: deleted even in Sleep",
         .mode = Mode::Sleep,
         .tweak = [](Options& o) { o.incoming.EnableMailFromYourself = false; },
         .header = header("Me <me@home.example>"),
         .outcome = Outcome::Deleted,
         .log = {high("Deleted a message from yourself. Account: Test")}},
        {.name = "own address by Sender: is mail from yourself",
         .cr = true,
         .tweak = [](Options& o) { o.incoming.EnableMailFromYourself = false; },
         .header = "Sender: me@home.example\r\nTo: someone@else.example\r\nSubject: x\r\n",
         .outcome = Outcome::Deleted,
         .log = {high("Deleted a message from yourself. Account: Test")}},
        {.name = "own address in other letter case is not mail from yourself",
         .cr = true,
         .header = header("ME@home.example"),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Added to quarantine message from unknown addressee. " +
                        from("ME@home.example"))}},
        // Registration at a site the browser visited, detected before the decision.
        {.name = "site registration with challenges on: received",
         .cr = true,
         .header = header(kShop),
         .log = {high("Received site registration message. Address: shop.example")}},
        {.name = "site registration, big",
         .cr = true,
         .header = header(kShop),
         .big = true,
         .outcome = Outcome::SecondPage,
         .log = {high("Site registration message is marked to view by its  big size. Address: "
                      "shop.example")}},
        {.name = "site registration in Sleep: received",
         .mode = Mode::Sleep,
         .header = header(kShop),
         .log = {high("Received site registration message. Address: shop.example")}},
        {.name = "site detection turned off: quarantined",
         .cr = true,
         .tweak = [](Options& o) { o.incoming.EnableAutoDetect = false; },
         .header = header(kShop),
         .outcome = Outcome::Held,
         .state = '0',
         .log = {medium("Added to quarantine message from unknown addressee. " + from(kShop))}},
        // Sleep passes everything else.
        {.name = "Sleep passes an unknown sender",
         .mode = Mode::Sleep,
         .cr = true,
         .header = header(kStranger)},
        {.name = "Sleep passes a wrong key",
         .mode = Mode::Sleep,
         .cr = true,
         .header = withKey("KEY987654")},
    };
    return cases;
}

// Runs one message through a complete check for each case and compares the marks, the record, the
// DELE command, the log and the mailbox after QUIT, so a decision that is right in memory but not
// carried out at the server fails too.
TEST(MailCheckDecision, EachMessageGetsItsOutcome) {
    for (const DecisionCase& c : decisionCases()) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        run.fx.accounts[0].EnableCR = c.cr;
        run.fx.options.incoming.EnableSafeDelete = c.safeDelete;
        // Applied after the common switches, so a case can change any option the lines above have
        // set. It does not reach the modes, which are set afterwards.
        if (c.tweak) {
            c.tweak(run.fx.options);
        }
        // On duty has no flag of its own: it is the mode with both flags off.
        run.fx.modes.AskMeMode = c.mode == Mode::AskMe;
        run.fx.modes.SleepMode = c.mode == Mode::Sleep;
        const std::string text = message(c.header, c.big);
        run.server.addMessage(text, "uid-case");

        ASSERT_EQ(run.filter(), FilterResult::Done);
        // Ends the case if the listing went wrong, because the next line takes the first entry of
        // the list.
        ASSERT_EQ(run.state.WorkList.size(), 1u);
        const AWorkMsg& work = run.state.WorkList[0];
        const std::vector<AKarantinMsg> records = run.records();
        const bool deleted = c.outcome == Outcome::Deleted;
        switch (c.outcome) {
            case Outcome::Visible:
            case Outcome::SecondPage:
            case Outcome::AskList:
                EXPECT_EQ(work.VisibleNumber, 1);
                EXPECT_EQ(run.state.VisibleCount, 1);
                // The visible size counts the whole message as the server lists it, header and
                // body, though the check has read only the header.
                EXPECT_EQ(run.state.VisibleSize, static_cast<std::int64_t>(text.size()));
                EXPECT_THAT(records, IsEmpty());
                break;
            case Outcome::Held:
                // A held message is hidden by its record alone. It carries no deletion, so the
                // last line of the loop finds it still on the server.
                EXPECT_TRUE(work.Held);
                EXPECT_EQ(work.VisibleNumber, -1);
                EXPECT_EQ(run.state.VisibleCount, 0);
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0].MsgState, c.state);
                EXPECT_EQ(records[0].UniqueId, "uid-case");
                EXPECT_EQ(records[0].AccountId, "0001");
                EXPECT_EQ(records[0].MessageSize, static_cast<std::int32_t>(text.size()));
                // A record made for safe delete lives for SafeDeleteDays, which CheckRun sets to
                // 3; the records of the challenge system live for 30 days here. Mixing the two up
                // would show as a wrong life time even if the state were right.
                EXPECT_EQ(records[0].KarantinLifeTime, c.state == 'D' ? 3 : 30);
                break;
            case Outcome::Deleted:
                EXPECT_TRUE(work.Delete);
                EXPECT_EQ(work.VisibleNumber, -1);
                EXPECT_EQ(run.state.VisibleCount, 0);
                EXPECT_THAT(records, IsEmpty());
                break;
        }
        // Checked in both directions: a missing DELE fails the deleted cases and a stray one fails
        // all the others.
        EXPECT_EQ(contains(run.commands(), "DELE 1"), deleted);
        EXPECT_THAT(run.log(), ElementsAreArray(c.log));
        EXPECT_THAT(run.boxes(), IsEmpty());
        // QUIT makes the server carry out the deletions, so the mailbox can be counted: empty for
        // a deleted message and one message for any other outcome, a safe-deleted one included.
        run.quit();
        EXPECT_EQ(run.server.remaining().size(), deleted ? 0u : 1u);
    }
}

// A list that changes while the headers are still being read (an edit in the window, or
// an answer found later in the mailbox) decides the messages read before the change.
TEST(MailCheckDecision, ListsChangedDuringTheSweepDecideTheMessagesReadBefore) {
    struct Case {
        std::string name;
        std::string firstHeader;
        std::function<void(IncomingListsFixture&)> change;
        bool firstHeld;  // else handed to the client
    };
    // Each of these changes touches a different list, so a decision that relied on an earlier look
    // at any one of them would show up in its own case.
    const auto learnStranger = [](IncomingListsFixture& fx) {
        AFriend known;
        known.FriendName = "Stranger";
        known.FriendEMail = kStranger;
        fx.known.append(known);
    };
    const auto addKey = [](IncomingListsFixture& fx) {
        AVPostBox key;
        key.PostBoxName = "KEY555555";
        key.State = kKeyEnabled;
        fx.keys.append(key);
    };
    const auto addRule = [](IncomingListsFixture& fx) {
        AWelcomeRule rule;
        rule.RuleName = "Club";
        rule.WhereSearch = kWelcomeSubject;
        rule.SearchString = "NClub digest";
        rule.CaseSensivity = 0;
        fx.welcomeRules.append(rule);
    };
    const auto forgetFriends = [](IncomingListsFixture& fx) {
        fx.known.modify([](std::vector<AFriend>& friends) { friends.clear(); });
    };
    const std::vector<Case> cases = {
        {"sender learned", header(kStranger), learnStranger, false},
        {"key added", withKey("KEY555555"), addKey, false},
        {"rule added", header(kStranger, kOwnAddress, "Club digest"), addRule, false},
        {"known addressee removed", header(kFriend), forgetFriends, true},
    };
    // The first message depends on the list being changed, and the two after it have a right key
    // and are passed in any case. They are there to keep the header reading going while the change
    // is made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        run.fx.accounts[0].EnableCR = true;
        run.server.addMessage(message(c.firstHeader), "uid-first");
        run.server.addMessage(message(withKey("KEY111111")), "uid-second");
        run.server.addMessage(message(withKey("KEY111111")), "uid-third");
        // One request at a time: the third goes out only after the first header has been
        // read and handled, so the change comes after that.
        run.server.addFault({"TOP", 3, FaultAction::Stall});
        // Waits until the server is holding back the third answer, makes the change and lets the
        // server go on. The stall is released even if the wait fails, since the check in the main
        // thread may be blocked on that answer.
        std::thread editor([&] {
            if (run.server.waitForStalled()) {
                c.change(run.fx);
            }
            run.server.releaseStall();
        });
        const FilterResult result = run.filter();
        // Joined before the first assertion: an ASSERT that fails returns from the test, and
        // destroying a thread that is still joinable ends the whole program.
        editor.join();
        ASSERT_EQ(result, FilterResult::Done);
        // In the case of the removed friend the first message was from a known addressee when its
        // header was read and from an unknown one when it was decided, so it is held and the
        // others become 1 and 2. In the other three cases it is passed, and the numbers are 1, 2,
        // 3.
        EXPECT_THAT(run.visibleNumbers(),
                    c.firstHeld ? ElementsAre(-1, 1, 2) : ElementsAre(1, 2, 3));
        EXPECT_EQ(run.records().size(), c.firstHeld ? 1u : 0u);
        run.quit();
    }
}

// What the decision leaves for the review: the marks and the entries of its two pages.
// The review itself is not run here.
struct ReviewEntryCase {
    // The fields below secondPage are read for one page only: type and keyOrRule for the second
    // page, keepCopy for the ask list. What a case leaves at its default on the other page is not
    // compared.
    std::string name{};
    Mode mode = Mode::OnDuty;
    bool cr = false;
    std::function<void(Options&)> tweak{};
    std::string header{};
    bool big = false;
    bool secondPage = false;  // else on the ask list
    int type = 0;             // second page: the entry's type
    std::string keyOrRule{};  // second page: its text
    bool keepCopy = false;    // ask list: the keep-copy flag
};

// Calls DecideMessage directly, because after a complete check the review has already passed the
// messages on and the entries can no longer be told from plain visible ones.
TEST(MailCheckDecision, DoubtfulMessagesAreListedForTheReview) {
    const auto spoiledFlag = [](Options& o) { o.challenge.SpoiledFlag = true; };
    // Returns a function that sets DeleteOthers. It keeps just the pointer to the text, which is
    // enough because the cases pass string literals, and these last as long as the program.
    const auto others = [](const char* value) {
        return [value](Options& o) { o.incoming.DeleteOthers = value; };
    };
    // The type tells the reasons apart: 0 for a spoiled key, 1 for a spoiled rule, 3 for size,
    // with the key, the rule name or "Big size" as text. On the ask list, keepCopy follows
    // DeleteOthers: set for "S" and "M", not for "D", and not for "DS" either, which shows that
    // the setting is compared as a whole and not searched for an S.
    const std::vector<ReviewEntryCase> cases = {
        {.name = "spoiled key",
         .header = withKey("KEY222222"),
         .secondPage = true,
         .type = 0,
         .keyOrRule = "KEY222222"},
        {.name = "spoiled key refused by the quarantine",
         .cr = true,
         .tweak = spoiledFlag,
         .header = header(kSpammer, "KEY222222 <me@home.example>"),
         .secondPage = true,
         .type = 0,
         .keyOrRule = "KEY222222"},
        {.name = "spoiled Welcome rule",
         .header = header(kStranger, kOwnAddress, "Promo offer"),
         .secondPage = true,
         .type = 1,
         .keyOrRule = "Promo"},
        {.name = "spoiled Welcome rule refused by the quarantine",
         .cr = true,
         .tweak = spoiledFlag,
         .header = header(kSpammer, kOwnAddress, "Promo offer"),
         .secondPage = true,
         .type = 1,
         .keyOrRule = "Promo"},
        {.name = "big message with a right key",
         .header = withKey("KEY111111"),
         .big = true,
         .secondPage = true,
         .type = 3,
         .keyOrRule = "Big size"},
        {.name = "Ask me, DeleteOthers D",
         .mode = Mode::AskMe,
         .tweak = others("D"),
         .header = header(kStranger),
         .keepCopy = false},
        {.name = "Ask me, DeleteOthers S",
         .mode = Mode::AskMe,
         .tweak = others("S"),
         .header = header(kStranger),
         .keepCopy = true},
        {.name = "Ask me, DeleteOthers M",
         .mode = Mode::AskMe,
         .tweak = others("M"),
         .header = header(kStranger),
         .keepCopy = true},
        {.name = "Ask me, DeleteOthers DS",
         .mode = Mode::AskMe,
         .tweak = others("DS"),
         .header = header(kStranger),
         .keepCopy = false},
    };
    for (const ReviewEntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        run.fx.accounts[0].EnableCR = c.cr;
        if (c.tweak) {
            c.tweak(run.fx.options);
        }
        run.fx.modes.AskMeMode = c.mode == Mode::AskMe;
        // MailCheck takes a server connection, so a session is opened although the mailbox is
        // empty and the message below exists only in memory.
        run.login();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        MailCheck check(run.state, *run.state.ServerConnection, run.context, run.fx.lists);
        AWorkMsg work;
        // No listing runs here, so the fields a listing and a header read would fill are set by
        // hand. The number 7 has nothing to do with the position in any list, so an entry with Id
        // "7" must have taken it from the message.
        work.ServerNumber = 7;
        work.UniqueId = "uid-7";
        work.Header = topOf(c.header);
        // The size is what makes a message big; the body itself is not available to the decision.
        work.Size = static_cast<int>(message(c.header, c.big).size());

        DecideMessage(check, work);

        // The decision has to leave all three final marks unset. Which of them the message gets is
        // settled by the review, and a mark set here would settle it beforehand.
        EXPECT_FALSE(work.Visible);
        EXPECT_FALSE(work.Held);
        EXPECT_FALSE(work.Delete);
        // A doubtful message waits on exactly one page: SecondPage is set for the one and
        // AwaitingUser for the other, and the list of the other page stays empty.
        EXPECT_EQ(work.SecondPage, c.secondPage);
        EXPECT_EQ(work.AwaitingUser, !c.secondPage);
        EXPECT_THAT(run.records(), IsEmpty());
        if (c.secondPage) {
            EXPECT_THAT(run.state.AskList, IsEmpty());
            ASSERT_EQ(run.state.SecondPageList.size(), 1u);
            const ASpoiledMessageHeader& entry = run.state.SecondPageList[0];
            // The entry refers to its message by the server number written as text.
            EXPECT_EQ(entry.Id, "7");
            EXPECT_EQ(entry.KeyOrRule, c.keyOrRule);
            EXPECT_EQ(entry.SpoiledType, c.type);
            EXPECT_EQ(entry.Header, work.Header);
            EXPECT_EQ(entry.Size, work.Size);
            // The entry starts out proposed as spam and not to be stored, whatever the reason it
            // was listed for.
            EXPECT_TRUE(entry.SpamFlag);
            EXPECT_TRUE(entry.SecondFlag);
            EXPECT_FALSE(entry.StoreFlag);
        } else {
            EXPECT_THAT(run.state.SecondPageList, IsEmpty());
            ASSERT_EQ(run.state.AskList.size(), 1u);
            const AMessageHeader& entry = run.state.AskList[0];
            EXPECT_EQ(entry.Id, "7");
            EXPECT_EQ(entry.Header, work.Header);
            EXPECT_EQ(entry.Size, work.Size);
            EXPECT_TRUE(entry.SpamFlag);
            EXPECT_FALSE(entry.StoreFlag);
            EXPECT_EQ(entry.KeepCopy, c.keepCopy);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Quarantine admission through the check: a second message of a sender arrives while an
// earlier one of the same sender has a record in `earlier`.

struct AdmissionCase {
    // A missing `earlier` means that the sender has no record yet, in contrast to '0', which is a
    // record not challenged so far. The two addresses default to the stranger's and are compared
    // only if the message is admitted.
    std::string name{};
    std::optional<char> earlier{};
    std::string header{};  // of the new message
    bool refused = false;  // the new message is deleted instead
    char state = '0';      // else the state of its record
    std::string senderAddress = kStranger;
    std::string replyAddress = kStranger;
    std::vector<LogLine> log{};  // among the check's lines
};

// Puts a record of one sender into the quarantine, lets a new message arrive and looks at what
// becomes of it. The earlier record's state alone decides between a first message ('0'), one put
// off behind it ('5') and a deletion.
TEST(MailCheckQuarantine, AdmissionOfNewMessages) {
    const std::string unknown =
        "Added to quarantine message from unknown addressee. " + from(kStranger);
    // Earlier states '0', '1', '2' and '5' put the new message off in state '5'; '3', '6', '9' and
    // 'D' let it start afresh in '0'; '4' and '7' have it deleted. In the last case the earlier
    // record waits for an answer, but the new message has a Reply-To of its own and still gets
    // '0', so the same From is not enough to put a message off.
    const std::vector<AdmissionCase> cases = {
        {.name = "first message of a sender",
         .header = header(kStranger),
         .log = {medium(unknown)}},
        {.name = "earlier one not challenged yet",
         .earlier = '0',
         .header = header(kStranger),
         .state = '5',
         .log = {medium(unknown)}},
        {.name = "earlier one waiting for the answer",
         .earlier = '1',
         .header = header(kStranger),
         .state = '5'},
        {.name = "earlier one blocked", .earlier = '2', .header = header(kStranger), .state = '5'},
        {.name = "earlier one put off", .earlier = '5', .header = header(kStranger), .state = '5'},
        {.name = "earlier one released", .earlier = '3', .header = header(kStranger), .state = '0'},
        {.name = "earlier one stored by the user",
         .earlier = '9',
         .header = header(kStranger),
         .state = '0'},
        {.name = "earlier one marked for safe delete",
         .earlier = 'D',
         .header = header(kStranger),
         .state = '0'},
        {.name = "earlier one to be shown to the user",
         .earlier = '6',
         .header = header(kStranger),
         .state = '0'},
        {.name = "earlier one of another sender",
         .earlier = '1',
         .header = header("other@spam.example"),
         .state = '0',
         .senderAddress = "other@spam.example",
         .replyAddress = "other@spam.example"},
        {.name = "earlier one deleted",
         .earlier = '4',
         .header = header(kStranger),
         .refused = true,
         .log = {high("Message will be deleted because all messages from this sender have been "
                      "deleted in the quarantine. Sender: " +
                      std::string(kStranger))}},
        {.name = "earlier one whose deletion was sent",
         .earlier = '7',
         .header = header(kStranger),
         .refused = true,
         .log = {high("Message will be deleted because all messages from this sender have been "
                      "deleted in the quarantine. Sender: " +
                      std::string(kStranger))}},
        {.name = "blocked sender",
         .header = header(kSpammer),
         .refused = true,
         .log = {high("Message will be deleted because sender is blocked. Rule: bad.example")}},
        {.name = "only a Reply-To names the sender",
         .header = "Reply-To: Replies <reply@only.example>\r\nTo: me@home.example\r\nSubject: "
                   "x\r\n",
         .senderAddress = "reply@only.example",
         .replyAddress = "reply@only.example",
         .log = {medium("Added to quarantine message from unknown addressee. " + from(""))}},
        {.name = "a Reply-To beside the From",
         .earlier = '1',
         .header = "From: stranger@spam.example\r\nReply-To: list@spam.example\r\nTo: "
                   "me@home.example\r\nSubject: x\r\n",
         .replyAddress = "list@spam.example"},
    };
    for (const AdmissionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        run.fx.accounts[0].EnableCR = true;
        // With safe delete on, a refused message would stay at the server under a 'D' record.
        // Turned off, a refusal shows as a DELE command and the absence of a record.
        run.fx.options.incoming.EnableSafeDelete = false;
        if (c.earlier) {
            // The earlier message is put on the server as well, under the uid of its record, so
            // that the check still finds the message the record is about. It comes first and the
            // new one is the last in the list.
            run.server.addMessage(message(header(kStranger)), "uid-earlier");
            run.holdEarlier(header(kStranger), "uid-earlier", *c.earlier);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        run.server.addMessage(message(c.header), "uid-new");

        ASSERT_EQ(run.filter(), FilterResult::Done);
        const AWorkMsg& work = run.state.WorkList.back();
        std::vector<AKarantinMsg> records = run.records();
        // The earlier record may be live too, so the new one is found by its uid and not by its
        // position.
        const auto admitted = std::find_if(records.begin(), records.end(),
                                           [](const auto& r) { return r.UniqueId == "uid-new"; });
        if (c.refused) {
            EXPECT_TRUE(work.Delete);
            EXPECT_EQ(admitted, records.end());
            // The number is taken from the work entry, because the new message is number 1 or 2
            // depending on whether the case has an earlier one.
            EXPECT_TRUE(contains(run.commands(), "DELE " + std::to_string(work.ServerNumber)));
        } else {
            EXPECT_TRUE(work.Held);
            EXPECT_EQ(work.VisibleNumber, -1);
            ASSERT_NE(admitted, records.end());
            EXPECT_EQ(admitted->MsgState, c.state);
            EXPECT_EQ(admitted->SenderAddress, c.senderAddress);
            EXPECT_EQ(admitted->ReplyAddress, c.replyAddress);
            // Admission only files the message. The record says that no challenge has gone out
            // yet, and its life time counts from the time of this check.
            EXPECT_EQ(admitted->ChallengeSent, '0');
            EXPECT_EQ(admitted->KarantinDate, run.fx.now);
            ASSERT_FALSE(admitted->FileName.empty());
            // The stored file is the header with its empty line and one more line end after it.
            // The trash copy of a record whose message is gone has that extra line end too, which
            // suggests no change should be made to one without the other.
            EXPECT_EQ(run.fx.data.read("quarantine/" + admitted->FileName),
                      topOf(c.header) + "\r\n");
        }
        // Only the listed lines are looked for. The earlier record can add lines of its own to the
        // log, and holdEarlier() may have done so before the check.
        for (const LogLine& line : c.log) {
            EXPECT_THAT(run.log(), Contains(line));
        }
        EXPECT_THAT(run.boxes(), IsEmpty());
    }
}

// Follows one held message over three checks: admitted in state '0', left hidden by its record in
// the second, and passed to the client in the third after the state was set to '3'.
TEST(MailCheckQuarantine, LaterChecksGoByTheRecordsOfHeldMessages) {
    CheckRun run;
    run.fx.accounts[0].EnableCR = true;
    run.server.addMessage(message(header(kStranger)), "uid-held");
    run.server.addMessage(message(header(kFriend)), "uid-friend");
    ASSERT_EQ(run.filter(), FilterResult::Done);
    run.quit();
    ASSERT_EQ(run.records().size(), 1u);

    run.newSession();
    ASSERT_EQ(run.filter(), FilterResult::Done);
    // The friend's message is number 2 on the server but number 1 for the client in this check;
    // once the held message is passed, it moves to 2. Client numbers hold for one session only.
    EXPECT_THAT(run.visibleNumbers(), ElementsAre(-1, 1));
    ASSERT_EQ(run.records().size(), 1u);
    EXPECT_EQ(run.records()[0].MsgState, '0');
    run.quit();

    // The sender answered.
    {
        // The lock ends with this block, before the next check starts to work on the same list.
        const auto guard = run.fx.quarantine.lock();
        SetQuarantineState(run.fx.quarantine, run.fx.quarantine.records().back(), '3');
    }
    run.newSession();
    ASSERT_EQ(run.filter(), FilterResult::Done);
    EXPECT_THAT(run.visibleNumbers(), ElementsAre(1, 2));
    ASSERT_EQ(run.records().size(), 1u);
    // Passing the message to the client moves its record on from '3' to '8', so the record
    // outlives the release instead of being removed at once.
    EXPECT_EQ(run.records()[0].MsgState, '8');
    run.quit();

    // The held message was read and admitted once only.
    const std::vector<std::string> all = run.server.commands();
    // Counted over all three sessions. Two later checks knew the message by its record, and even
    // the one that passed it on did not ask for its header again.
    EXPECT_EQ(std::count(all.begin(), all.end(), "TOP 1 0"), 1);
    std::vector<LogLine> admissions = run.log();
    std::erase_if(admissions, [](const LogLine& line) {
        return !line.first.starts_with("Added to quarantine");
    });
    // The log is kept over the sessions as well, so a second admission in a later check would make
    // this two.
    EXPECT_EQ(admissions.size(), 1u);
    EXPECT_THAT(run.boxes(), IsEmpty());
}

// ---------------------------------------------------------------------------------------
// Numbering and progress.

TEST(MailCheckNumbering, HeldMessagesAreLeftOutOfTheClientsNumbers) {
    CheckRun run;
    run.fx.accounts[0].EnableCR = true;
    std::vector<std::string> texts;
    for (int number = 1; number <= 5; ++number) {
        // The even messages come from the stranger and are held, the odd ones from the friend and
        // are passed.
        const bool held = number % 2 == 0;
        texts.push_back(message(
            header(held ? kStranger : kFriend, kOwnAddress, "Message " + std::to_string(number))));
        run.server.addMessage(texts.back());
    }

    ASSERT_EQ(run.filter(), FilterResult::Done);
    // The numbers are given out without gaps to the messages that are passed: server numbers 1, 3
    // and 5 become 1, 2 and 3.
    EXPECT_THAT(run.visibleNumbers(), ElementsAre(1, -1, 2, -1, 3));
    EXPECT_EQ(run.state.VisibleCount, 3);
    EXPECT_EQ(run.state.VisibleSize,
              static_cast<std::int64_t>(texts[0].size() + texts[2].size() + texts[4].size()));
    std::vector<char> states;
    for (const AKarantinMsg& record : run.records()) {
        states.push_back(record.MsgState);
    }
    // Messages 2 and 4 have the same sender. The first is admitted as '0', and the second finds
    // that record and is put off as '5', all within one check.
    EXPECT_THAT(states, ElementsAre('0', '5'));
    // The exact dialogue of a small mailbox: a single request for each header, no CAPA for so few
    // messages, and no DELE for the held ones.
    EXPECT_THAT(run.commands(), ElementsAre("STAT", "LIST", "UIDL", "TOP 1 0", "TOP 2 0", "TOP 3 0",
                                            "TOP 4 0", "TOP 5 0"));
}

TEST(MailCheckProgress, RowsFollowTheStepsInOrder) {
    CheckRun run;
    // The second account gets its id before holdEarlier() files a record under it.
    run.fx.accounts[1].Name = "Other";
    run.fx.accounts[1].AccountId = "0002";
    run.fx.options.incoming.EnableSafeDelete = false;
    // This is the only record in the quarantine when the check starts, and the quarantine row
    // shows 1/1 although it belongs to the other account.
    run.holdEarlier(header("someone@else.example"), "uid-other", '1', "0002");
    run.server.addMessage(message(header("Me <me@home.example>")));
    run.server.addMessage(message(header(kStranger)));

    ASSERT_EQ(run.filter(), FilterResult::Done);
    std::vector<std::pair<std::string, std::string>> rows;
    // Progress of one check goes to a single row, known by the account id. Removing it is an
    // update as well, written here as "<removed>" so that its place in the sequence is compared
    // too.
    for (const auto& update : run.fx.ui.progressUpdates()) {
        EXPECT_EQ(update.row, (ProgressRowId{"0001", '0', false}));
        rows.emplace_back(update.removed ? "<removed>" : update.text, update.counter);
    }
    using Row = std::pair<std::string, std::string>;
    // The counters show how many messages a step has left. Headers and the first pass for
    // responses take both messages; the second pass and the analysis take one, because the message
    // from yourself is settled by then. The row is removed once before the deletions and comes
    // back for them, so it must be removed again at the end.
    EXPECT_THAT(rows, ElementsAre(Row{"Downloading messages list...", ""},
                                  Row{"Filtering quarantine messages...", "1/1"},
                                  Row{"Clearing block list...", ""},
                                  Row{"Moving messages from quarantine to block list...", ""},
                                  Row{"Clearing sent messages list...", ""},
                                  Row{"Deleting expired from quarantine...", ""},
                                  Row{"Downloading messages headers...", "1/2"},
                                  Row{"Downloading messages headers...", "2/2"},
                                  Row{"Checking for responses and delivery errors...", "1/2"},
                                  Row{"Checking for responses and delivery errors...", "2/2"},
                                  Row{"Checking for responses and delivery errors...", "1/1"},
                                  Row{"Analyzing headers...", "1/1"},
                                  Row{"Downloading missing headers for quarantine...", ""},
                                  Row{"<removed>", ""}, Row{"Deleting spam...", "1/1"},
                                  Row{"<removed>", ""}));
    EXPECT_THAT(run.visibleNumbers(), ElementsAre(1, -1));
}

// ---------------------------------------------------------------------------------------
// Listing.

TEST(MailCheckListing, EmptyMailboxEndsTheQuarantineOfTheAccount) {
    CheckRun run;
    run.fx.accounts[1].Name = "Other";
    run.fx.accounts[1].AccountId = "0002";
    run.holdEarlier(header(kStranger), "uid-gone", '1');
    // Both records wait for an answer, and neither message is on the server. Only the account id
    // tells them apart, and only the record of the account being checked may be ended by its empty
    // mailbox.
    run.holdEarlier(header("someone@else.example"), "uid-other", '1', "0002");

    ASSERT_EQ(run.filter(), FilterResult::Done);
    // STAT already says that there are no messages, so neither LIST nor UIDL is sent.
    EXPECT_THAT(run.commands(), ElementsAre("STAT"));
    EXPECT_THAT(run.state.WorkList, IsEmpty());
    EXPECT_EQ(run.state.VisibleCount, 0);
    const std::vector<AKarantinMsg> records = run.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].AccountId, "0002");
    // The removed record's header was kept in the trash.
    EXPECT_THAT(run.trash(), ElementsAre(topOf(header(kStranger)) + "\r\n"));
    EXPECT_THAT(run.boxes(), IsEmpty());
}

// The boxes are prefixes in the order shown; their number has to match exactly. The challenge flag
// is on by default, which makes the ids indispensable, and one case turns it off to show that a
// lost connection is an error even then.
struct ListingFailureCase {
    std::string name{};
    Fault fault{};
    bool cr = true;
    std::vector<std::string> boxes{};  // each a prefix of the box shown
};

// A listing that fails must not be taken for an empty or shorter mailbox, because that would end
// quarantine records or delete mail on the strength of half a list. A refusal or a garbled answer
// shows one box, and a lost connection shows two, the cause first.
TEST(MailCheckListing, FailedListingEndsTheCheckWithoutDeletingOrQuitting) {
    const std::vector<ListingFailureCase> cases = {
        {"STAT refused", {"STAT", 1, FaultAction::Error}, true, {kClosedBecauseOfError}},
        {"STAT answered with garbage",
         {"STAT", 1, FaultAction::Garbage},
         true,
         {kClosedBecauseOfError}},
        {"STAT dropped",
         {"STAT", 1, FaultAction::Drop},
         true,
         {kErrorCheckingPrefix, kClosedBecauseOfError}},
        {"LIST refused", {"LIST", 1, FaultAction::Error}, true, {kClosedBecauseOfError}},
        {"LIST dropped",
         {"LIST", 1, FaultAction::Drop},
         true,
         {kErrorCheckingPrefix, kClosedBecauseOfError}},
        {"LIST dropped halfway",
         {"LIST", 1, FaultAction::DropMidReply},
         true,
         {kErrorCheckingPrefix, kClosedBecauseOfError}},
        {"UIDL dropped",
         {"UIDL", 1, FaultAction::Drop},
         true,
         {kErrorCheckingPrefix, kClosedBecauseOfError}},
        {"UIDL dropped halfway, challenges off",
         {"UIDL", 1, FaultAction::DropMidReply},
         false,
         {kErrorCheckingPrefix, kClosedBecauseOfError}},
    };
    for (const ListingFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        run.fx.accounts[0].EnableCR = c.cr;
        run.fx.options.incoming.EnableSafeDelete = false;
        // Both would be deleted by a check that went on.
        run.server.addMessage(message(header(kStranger)));
        run.server.addMessage(message(header(kStranger)));
        run.server.addFault(c.fault);

        EXPECT_EQ(run.filter(), FilterResult::Failed);
        const std::vector<std::string> boxes = run.boxes();
        // The sizes are compared with an assertion first, because the loop below uses one index
        // for both lists.
        ASSERT_EQ(boxes.size(), c.boxes.size()) << ::testing::PrintToString(boxes);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_THAT(boxes[i], StartsWith(c.boxes[i]));
        }
        for (const auto& shown : run.fx.ui.messages()) {
            EXPECT_EQ(shown.caption, "Error");
            EXPECT_EQ(shown.icon, MessageIcon::Error);
        }
        EXPECT_THAT(run.commands(), Not(Contains(StartsWith("TOP"))));
        EXPECT_THAT(run.commands(), Not(Contains("QUIT")));
        ASSERT_FALSE(run.fx.ui.progressUpdates().empty());
        // The last update takes the progress row away, so a failed check leaves nothing on the
        // screen.
        EXPECT_TRUE(run.fx.ui.progressUpdates().back().removed);
        // A broken listing says nothing about what the server supports, so the challenge system
        // stays on. It is turned off only when the server refuses UIDL, as in the next test.
        EXPECT_EQ(run.fx.disableChallengesCalls, 0);
        run.abandon();
        // Both messages are still there after the session, which is the point of ending without
        // DELE and QUIT.
        EXPECT_EQ(run.server.remaining().size(), 2u);
    }
}

// Challenges need ids to find a message again in a later session. With them on, a server that
// refuses UIDL ends the check, and the setting is turned off in the account.
TEST(MailCheckListing, ServerWithoutUidlTurnsChallengesOff) {
    FakePop3Server::Options noUidl;
    noUidl.uidl = false;
    CheckRun run(noUidl);
    run.fx.accounts[0].EnableCR = true;
    run.server.addMessage(message(header(kStranger)));

    EXPECT_EQ(run.filter(), FilterResult::Failed);
    EXPECT_THAT(run.boxes(),
                ElementsAre("Your POP3 server doesn't support the UIDL command! Work of the "
                            "\"Challenge/Response\" system is impossible!\r\nAccount name: Test",
                            kClosedBecauseOfError));
    // The flag in the account and the call are both checked: the first rules the next check, the
    // second tells the rest of the program about it.
    EXPECT_EQ(run.fx.disableChallengesCalls, 1);
    EXPECT_FALSE(run.fx.accounts[0].EnableCR);
    EXPECT_THAT(run.commands(), ElementsAre("STAT", "LIST", "UIDL"));
    EXPECT_THAT(run.records(), IsEmpty());
}

TEST(MailCheckListing, WithChallengesOffAServerWithoutUidlIsCheckedWithoutIds) {
    FakePop3Server::Options noUidl;
    noUidl.uidl = false;
    CheckRun run(noUidl);
    // Turned off so that the message from yourself is deleted straight away, which is the one kind
    // of deletion in this mailbox that does not depend on an id.
    run.fx.options.incoming.EnableMailFromYourself = false;
    // Would be held for safe delete, but could never be found again: passed.
    run.server.addMessage(message(header(kStranger)));
    // Deleted at once: needs no id.
    run.server.addMessage(message(header("Me <me@home.example>")));
    run.server.addMessage(message(header(kFriend)));

    ASSERT_EQ(run.filter(), FilterResult::Done);
    for (const AWorkMsg& work : run.state.WorkList) {
        EXPECT_EQ(work.UniqueId, "");
    }
    // The stranger's message would have become a 'D' record, but without an id that record could
    // not be matched later, so the message is shown as 1. The own message is deleted, and the
    // friend's becomes 2.
    EXPECT_THAT(run.visibleNumbers(), ElementsAre(1, -1, 2));
    EXPECT_THAT(run.records(), IsEmpty());
    EXPECT_THAT(run.boxes(), IsEmpty());
    EXPECT_EQ(run.fx.disableChallengesCalls, 0);
    EXPECT_TRUE(contains(run.commands(), "DELE 2"));
    run.quit();
    // One of three messages was deleted at QUIT. The stranger's is among the two left, so the
    // missing id led neither to a hidden message nor to a lost one.
    EXPECT_EQ(run.server.remaining().size(), 2u);
}

// Records held from the days the server had unique ids wait; they are not taken for
// messages that are gone.
TEST(MailCheckListing, ListingWithoutIdsKeepsTheQuarantine) {
    FakePop3Server::Options noUidl;
    noUidl.uidl = false;
    CheckRun run(noUidl);
    {
        // The record is written by hand into the locked list. The block releases the lock before
        // the check below needs the list.
        auto held = run.fx.quarantine.lock();
        AKarantinMsg record;
        record.Recno = 1;
        record.AccountId = "0001";
        record.UniqueId = "uid-earlier";
        record.ChallengeId = "TMP000001";
        record.SenderAddress = "stranger@far.example";
        // Waiting for the sender's answer, the state in which
        // EmptyMailboxEndsTheQuarantineOfTheAccount sees a record removed when its message is
        // gone. Here the listing cannot tell, so the record has to stay as it is.
        record.MsgState = '1';
        record.KarantinDate = run.fx.now;
        record.KarantinLifeTime = 30;
        run.fx.quarantine.records().push_back(record);
    }
    run.server.addMessage(message(header(kFriend)));

    ASSERT_EQ(run.filter(), FilterResult::Done);
    ASSERT_EQ(run.records().size(), 1u);
    EXPECT_EQ(run.records()[0].MsgState, '1');
    EXPECT_THAT(run.fx.incomingLogLines("Can't found quarantine message"), IsEmpty());
}

// ---------------------------------------------------------------------------------------
// Headers.

// Before many header requests the check asks the server's capabilities; one that allows
// pipelining gets them in batches (more than one here). The headers, a refused-then-read
// one among them, and the decisions are exactly those of one request at a time.
TEST(MailCheckHeaders, PipelinedRequestsReadEveryHeaderInOrder) {
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one at a time");
        FakePop3Server::Options options;
        options.pipelining = pipelined;
        CheckRun run(options);
        run.fx.options.incoming.EnableSafeDelete = false;
        // 150 messages are enough for the check to ask for the capabilities first and to need more
        // than one batch. Two of three come from the friend, so 100 are shown and 50 deleted.
        const int count = 150;
        for (int i = 1; i <= count; ++i) {
            const bool known = i % 3 != 0;
            run.server.addMessage(message(
                header(known ? kFriend : kStranger, kOwnAddress, "Message " + std::to_string(i))));
        }
        // Faults count the occurrences of a command. No request is repeated before this one, so
        // the 70th TOP is the one for message 70 in both modes, and the second try, the only TOP
        // sent twice, succeeds.
        run.server.addFault({"TOP", 70, FakePop3Server::FaultAction::Error});

        ASSERT_EQ(run.filter(), FilterResult::Done);
        ASSERT_EQ(run.state.WorkList.size(), static_cast<std::size_t>(count));
        int visible = 0;
        for (int i = 1; i <= count; ++i) {
            const AWorkMsg& work = run.state.WorkList[static_cast<std::size_t>(i - 1)];
            const bool known = i % 3 != 0;
            // The subject carries the message's number, so a header filed under its neighbour
            // would be noticed. That is the danger when several answers are outstanding.
            EXPECT_EQ(work.Header, topOf(header(known ? kFriend : kStranger, kOwnAddress,
                                                "Message " + std::to_string(i))))
                << i;
            EXPECT_FALSE(work.ReadError) << i;
            // The counter is raised only for a message that should be visible, since just the
            // chosen side of the conditional is evaluated.
            EXPECT_EQ(work.VisibleNumber, known ? ++visible : -1) << i;
        }
        EXPECT_THAT(run.boxes(), IsEmpty());
        EXPECT_EQ(run.state.ServerPipelining, pipelined);
        const std::vector<std::string> commands = run.commands();
        // The question is asked once in both modes and the answer is kept in the state. Without
        // pipelining it is what makes the check go one at a time.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "CAPA"), 1);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "TOP 70 0"), 2);
        run.abandon();
    }
}

struct HeaderFailureCase {
    // The numbers describe the friend's messages in the middle of the mailbox. The test adds -1 at
    // both ends for the two messages deleted around them, and the TOP of the last one when the
    // check gets that far.
    std::string name{};
    int messages = 3;  // besides one the quarantine deletes and one from yourself
    std::vector<Fault> faults{};
    FilterResult result = FilterResult::Done;
    std::vector<int> visibleNumbers{};          // of those messages, when done
    std::vector<std::string> boxes{};           // each a prefix of the box shown
    std::vector<std::string> headerCommands{};  // the TOP commands sent
};

TEST(MailCheckHeaders, UnreadableHeadersAreHiddenUpToFive) {
    // An answer that is neither +OK nor -ERR. It counts as unreadable at once, while a refusal is
    // tried a second time.
    const auto garbage = [](int occurrence) {
        return Fault{"TOP", occurrence, FaultAction::Garbage};
    };
    const std::string unreadable =
        "Can't read headers of new messages!\r\nThese message(s) will be ignored!\r\nFound "
        "errors: ";
    // The first message is settled by its record and its header is not read, so the first TOP is
    // for message 2. In "refused twice" the second and third TOP are both for message 3, which
    // therefore is unreadable. Five unreadable headers are hidden and reported in one box. With a
    // sixth the check fails right there: of seven messages numbered 2 to 8, the last TOP sent is
    // for 7.
    const std::vector<HeaderFailureCase> cases = {
        {.name = "refused twice",
         .faults = {{"TOP", 2, FaultAction::Error}, {"TOP", 3, FaultAction::Error}},
         .visibleNumbers = {1, -1, 2},
         .boxes = {unreadable + "1"},
         .headerCommands = {"TOP 2 0", "TOP 3 0", "TOP 3 0", "TOP 4 0"}},
        {.name = "refused once, read at the second try",
         .faults = {{"TOP", 2, FaultAction::Error}},
         .visibleNumbers = {1, 2, 3},
         .headerCommands = {"TOP 2 0", "TOP 3 0", "TOP 3 0", "TOP 4 0"}},
        {.name = "a reply that is no refusal is not tried again",
         .faults = {garbage(1)},
         .visibleNumbers = {-1, 1, 2},
         .boxes = {unreadable + "1"},
         .headerCommands = {"TOP 2 0", "TOP 3 0", "TOP 4 0"}},
        {.name = "five unreadable",
         .messages = 6,
         .faults = {garbage(1), garbage(2), garbage(3), garbage(4), garbage(5)},
         .visibleNumbers = {-1, -1, -1, -1, -1, 1},
         .boxes = {unreadable + "5"},
         .headerCommands = {"TOP 2 0", "TOP 3 0", "TOP 4 0", "TOP 5 0", "TOP 6 0", "TOP 7 0"}},
        {.name = "the sixth unreadable ends the check",
         .messages = 7,
         .faults = {garbage(1), garbage(2), garbage(3), garbage(4), garbage(5), garbage(6)},
         .result = FilterResult::Failed,
         .boxes = {kClosedBecauseOfError},
         .headerCommands = {"TOP 2 0", "TOP 3 0", "TOP 4 0", "TOP 5 0", "TOP 6 0", "TOP 7 0"}},
        {.name = "dropped during TOP",
         .faults = {{"TOP", 2, FaultAction::Drop}},
         .result = FilterResult::Failed,
         .boxes = {kErrorCheckingPrefix, kClosedBecauseOfError},
         .headerCommands = {"TOP 2 0", "TOP 3 0"}},
        {.name = "dropped in the middle of a header",
         .faults = {{"TOP", 1, FaultAction::DropMidReply}},
         .result = FilterResult::Failed,
         .boxes = {kErrorCheckingPrefix, kClosedBecauseOfError},
         .headerCommands = {"TOP 2 0"}},
    };
    for (const HeaderFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        // Sleep passes every readable message; deletions come from the quarantine (decided
        // before the headers are read) and from mail from yourself.
        run.fx.modes.SleepMode = true;
        run.fx.options.incoming.EnableMailFromYourself = false;
        run.server.addMessage(message(header(kStranger)), "uid-doomed");
        // State '4' has the message deleted without a look at its header. It is the deletion
        // already decided when a header fails, so it shows whether a failed check still sends a
        // DELE.
        run.holdEarlier(header(kStranger), "uid-doomed", '4');
        for (int number = 1; number <= c.messages; ++number) {
            run.server.addMessage(message(header(kFriend)));
        }
        // The last message is deleted by a check that gets that far.
        run.server.addMessage(message(header("Me <me@home.example>")));
        for (const Fault& fault : c.faults) {
            run.server.addFault(fault);
        }

        ASSERT_EQ(run.filter(), c.result);
        std::vector<std::string> tops = run.commands();
        std::erase_if(tops, [](const std::string& line) { return !line.starts_with("TOP"); });
        if (c.result == FilterResult::Done) {
            // The deleted message at the front and the one from yourself at the end make two more
            // than the case counts. With three messages the last number is 5.
            const int last = c.messages + 2;
            std::vector<std::string> expected = c.headerCommands;
            expected.push_back("TOP " + std::to_string(last) + " 0");
            EXPECT_EQ(tops, expected);
            std::vector<int> numbers = {-1};
            numbers.insert(numbers.end(), c.visibleNumbers.begin(), c.visibleNumbers.end());
            numbers.push_back(-1);
            EXPECT_EQ(run.visibleNumbers(), numbers);
            int failures = 0;
            for (std::size_t i = 0; i < c.visibleNumbers.size(); ++i) {
                failures += c.visibleNumbers[i] < 0 ? 1 : 0;
                // The list starts with the message the quarantine deletes, hence the shift by one.
                // An unreadable message is marked as such and is not just hidden.
                EXPECT_EQ(run.state.WorkList[i + 1].ReadError, c.visibleNumbers[i] < 0);
            }
            std::vector<LogLine> unreadableLines = run.log();
            std::erase_if(unreadableLines, [](const LogLine& line) {
                return !line.first.starts_with("Can't read headers");
            });
            // One line gives the number of failures for the whole check; there is no line for a
            // single message.
            if (failures > 0) {
                EXPECT_THAT(unreadableLines,
                            ElementsAre(high("Can't read headers of new messages! These message(s) "
                                             "will be ignored! Errors: " +
                                             std::to_string(failures))));
            } else {
                EXPECT_THAT(unreadableLines, IsEmpty());
            }
            EXPECT_TRUE(contains(run.commands(), "DELE 1"));
            EXPECT_TRUE(contains(run.commands(), "DELE " + std::to_string(last)));
            run.quit();
            // The two deletions are carried out, and the unreadable messages stay on the server,
            // where a later check can try them again.
            EXPECT_EQ(run.server.remaining().size(), static_cast<std::size_t>(c.messages));
        } else {
            EXPECT_EQ(tops, c.headerCommands);
            // The deletion of message 1 was decided before the headers were read, yet it is not
            // sent: deletions wait until the reading is through, and a failure there leaves the
            // mailbox alone.
            EXPECT_THAT(run.commands(), Not(Contains(StartsWith("DELE"))));
            EXPECT_THAT(run.commands(), Not(Contains("QUIT")));
            ASSERT_FALSE(run.fx.ui.progressUpdates().empty());
            EXPECT_TRUE(run.fx.ui.progressUpdates().back().removed);
            run.abandon();
            EXPECT_EQ(run.server.remaining().size(), static_cast<std::size_t>(c.messages + 2));
        }
        const std::vector<std::string> boxes = run.boxes();
        ASSERT_EQ(boxes.size(), c.boxes.size()) << ::testing::PrintToString(boxes);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_THAT(boxes[i], StartsWith(c.boxes[i]));
        }
    }
}

TEST(MailCheckHeaders, HeaderBeyondEightMebibytesIsUnreadable) {
    CheckRun run;
    run.fx.modes.SleepMode = true;
    std::string huge = header(kStranger);
    // Each line has 10 + 1,000,000 + 2 bytes, so nine of them are 9,000,108 bytes, over the limit
    // of 8 * 1,048,576 = 8,388,608. Eight lines would be 8,000,096 and still fit. The size comes
    // from several long lines and not from a single one.
    for (int line = 0; line < 9; ++line) {
        huge += "X-Filler: " + std::string(1000000, 'a' + line) + "\r\n";
    }
    run.server.addMessage(message(huge));
    run.server.addMessage(message(header(kFriend)));

    ASSERT_EQ(run.filter(), FilterResult::Done);
    EXPECT_TRUE(run.state.WorkList[0].ReadError);
    // Nothing of the part already read is kept. A cut-off header could match a rule or a list by
    // accident and decide a message nobody has seen whole.
    EXPECT_EQ(run.state.WorkList[0].Header, "");
    EXPECT_THAT(run.visibleNumbers(), ElementsAre(-1, 1));
    // The connection stayed in step: the next header is the next message's.
    EXPECT_EQ(run.state.WorkList[1].Header, topOf(header(kFriend)));
    EXPECT_THAT(run.boxes(), ElementsAre("Can't read headers of new messages!\r\nThese "
                                         "message(s) will be ignored!\r\nFound errors: 1"));
}

TEST(MailCheckHeaders, LineEndsOfAHeaderAreMadeCrLf) {
    CheckRun run;
    run.fx.modes.SleepMode = true;
    // The server keeps the lone CR inside the line; the reader keeps it too.
    run.server.addMessage("From: friend@known.example\r\nSubject: a\rb\r\n\r\nbody\r\n");

    ASSERT_EQ(run.filter(), FilterResult::Done);
    EXPECT_EQ(run.state.WorkList[0].Header,
              "From: friend@known.example\r\nSubject: a\r\nb\r\n\r\n");
    // The lone CR has become a line end, which splits the subject in two: From, Subject and "b"
    // are three lines. The empty line that ends the header is not counted.
    EXPECT_EQ(run.state.WorkList[0].HeaderLines, 3);
}

// A report downloaded whole to be judged stands for the message from then on: the
// searches after it read the report as it now stands, here down to the original it
// quotes, which answered one of the user's own messages.
TEST(MailCheckAnswers, SearchesAfterADownloadedReportReadTheReport) {
    CheckRun run;
    // The user's own message to Bob, as it would have been noted when it was sent. The text quoted
    // in the report refers to it by this id in In-Reply-To.
    run.fx.sentList.AddSentRecord("", "<own-1@home.example>", kOwnAddress, "bob@near.example",
                                  false);
    run.server.addMessage(
        "From: postmaster@relay.example\r\nTo: me@home.example\r\nSubject: Undeliverable\r\n"
        "\r\nYour message could not be delivered.\r\n\r\nFrom: bob@near.example\r\n"
        "In-Reply-To: <own-1@home.example>\r\nSubject: Re: Hello\r\n");

    ASSERT_EQ(run.filter(), FilterResult::Done);
    // The header alone has no In-Reply-To, so the answer can be found only if the whole report was
    // fetched and the search looked at the new text. The message is then passed as an answer.
    EXPECT_THAT(run.commands(), Contains("RETR 1"));
    EXPECT_THAT(run.log(), Contains(low("Received answer to our message. \"From:\" "
                                        "postmaster@relay.example")));
    EXPECT_THAT(run.visibleNumbers(), ElementsAre(1));
}

TEST(MailCheckDecision, ClientLeavingDuringTheDecisionsEndsTheCheck) {
    CheckRun run;
    run.fx.options.incoming.EnableSafeDelete = false;
    run.server.addMessage(message(header(kStranger)));
    run.server.addMessage(message(header(kStranger)));
    // A client connection that has gone away.
    Pop3ConnectRequest request;
    // A second connection to the fake server serves as the client's side, since all the check
    // needs from it is whether it is still connected. It is not counted in m_sessions, so this
    // test ends without quit() or abandon(), which would wait by that count.
    request.host = "127.0.0.1";
    request.port = run.server.port();
    request.settings = pop3ConnectionSettings(10s);
    Pop3ConnectOutcome client = connectPop3Server(request);
    ASSERT_TRUE(client.link);
    client.link->close();
    // The state only points to the link. The object is owned by `client`, which has to live until
    // the check has returned.
    run.state.ClientConnection = client.link.get();

    EXPECT_EQ(run.filter(), FilterResult::Failed);
    EXPECT_THAT(run.boxes(), ElementsAre(kClosedBecauseOfError));
    EXPECT_THAT(run.commands(), Not(Contains(StartsWith("DELE"))));
    EXPECT_THAT(run.commands(), Not(Contains("QUIT")));
    // One decision was made before the check noticed.
    EXPECT_THAT(run.log(), ElementsAre(medium("Deleted message without key. " + from(kStranger))));
}

TEST(MailCheckDecision, ProgramStoppingEndsTheCheckWithoutAWord) {
    // The command named in each case is the one the server leaves unanswered, so the interruption
    // meets the check in the listing, the headers and the deletions in turn.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"while listing", "LIST"},
        {"while reading headers", "TOP"},
        {"while deleting", "DELE"},
    };
    for (const auto& [name, command] : cases) {
        SCOPED_TRACE(name);
        CheckRun run;
        run.fx.options.incoming.EnableSafeDelete = false;
        run.server.addMessage(message(header(kStranger)));
        run.server.addMessage(message(header(kStranger)));
        run.server.addFault({command, 1, FaultAction::Stall});
        // Logs in by hand instead of through filter(), because the second thread needs the
        // connection before the check starts.
        run.login();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // The program ends the session's connection while the server keeps it waiting.
        Pop3Link& link = *run.state.ServerConnection;
        // Interrupts only once the server really is holding an answer back; earlier, the check
        // might not have reached the step the case is about. interrupt() is called from this
        // thread while the other one is blocked in a read on the same link.
        std::thread stopper([&] {
            if (run.server.waitForStalled()) {
                link.interrupt();
            }
        });

        const FilterResult result = FilterMailbox(run.state, link, run.context);
        // The thread uses `link` and `run`, so it has to be finished before the case goes on, and
        // before any assertion that could return.
        stopper.join();
        EXPECT_EQ(result, FilterResult::Failed);
        // Stopping the program is no error to the user, so no box appears, in contrast to a
        // connection lost by itself.
        EXPECT_THAT(run.boxes(), IsEmpty());
        EXPECT_THAT(run.commands(), Not(Contains("QUIT")));
        ASSERT_FALSE(run.fx.ui.progressUpdates().empty());
        EXPECT_TRUE(run.fx.ui.progressUpdates().back().removed);
        // The server's session is still stuck on the stalled command. It has to be let go before
        // abandon(), which waits for the session to end.
        run.server.releaseStall();
        run.abandon();
        // In the last case a DELE had already reached the server. Without QUIT it has no effect,
        // so both messages are still there.
        EXPECT_EQ(run.server.remaining().size(), 2u);
    }
}

// ---------------------------------------------------------------------------------------
// Deletion at the server and the copies kept in the trash.

enum class Copy { None, Header, Whole };

// The defaults are a message with a disabled key that is deleted without a copy. `deleted` tells
// whether the server accepted the deletion and not whether the check wanted it: the message is
// marked and hidden in all the cases.
struct DeletionCase {
    std::string name{};
    std::string deleteOthers{};
    bool saveCopy = true;  // SaveDeleted
    // A message without key (SaveCopy from DeleteOthers) instead of one with a disabled key
    // (SaveCopy from SaveDeleted).
    bool other = false;
    bool big = false;
    std::optional<Fault> fault{};
    bool trashBlocked = false;
    bool syncFails = false;  // the disk takes the copy but cannot sync it
    bool deleted = true;
    Copy copy = Copy::None;
    bool retr = false;           // RETR was sent
    std::vector<LogLine> log{};  // lines beyond the decision's
    std::vector<std::string> boxes{};
};

// Fixes which copy goes with which setting and what a failed copy means. With "M" the whole copy
// is a condition: if it cannot be fetched, written or synced, the message stays at the server.
// With "S" the header copy is a courtesy, and the deletion goes ahead without it.
TEST(MailCheckDeletion, DeleteOthersDecidesWhatIsKeptInTheTrash) {
    const std::string kept =
        "Message is left at the server because it couldn't be saved to the trash. " +
        from(kStranger);
    // SaveDeleted matters for the message with a disabled key: "S" then keeps nothing when it is
    // off. For a message without key DeleteOthers decides instead, so "S" keeps the header anyway.
    // "M" fetches a small message with RETR whatever SaveDeleted says; a big one is not fetched
    // and falls back to the header, again only if a copy is wanted. "DS" behaves as neither D, S
    // nor M by name and keeps nothing.
    const std::vector<DeletionCase> cases = {
        {.name = "D copies nothing, whatever SaveDeleted says", .deleteOthers = "D"},
        {.name = "S keeps the header", .deleteOthers = "S", .copy = Copy::Header},
        {.name = "S without SaveCopy keeps nothing", .deleteOthers = "S", .saveCopy = false},
        {.name = "S keeps the header of a message without key whatever SaveDeleted says",
         .deleteOthers = "S",
         .saveCopy = false,
         .other = true,
         .copy = Copy::Header},
        {.name = "M keeps the whole message",
         .deleteOthers = "M",
         .copy = Copy::Whole,
         .retr = true},
        {.name = "M keeps the whole message without SaveCopy too",
         .deleteOthers = "M",
         .saveCopy = false,
         .copy = Copy::Whole,
         .retr = true},
        {.name = "M keeps only the header of a big message",
         .deleteOthers = "M",
         .big = true,
         .copy = Copy::Header},
        {.name = "M keeps nothing of a big message without SaveCopy",
         .deleteOthers = "M",
         .saveCopy = false,
         .big = true},
        {.name = "DS (the reading default) is none of the three", .deleteOthers = "DS"},
        {.name = "M with RETR refused: left at the server",
         .deleteOthers = "M",
         .fault = Fault{"RETR", 1, FaultAction::Error},
         .deleted = false,
         .retr = true,
         .log = {high(kept)}},
        {.name = "M with a trash that takes no file: left at the server",
         .deleteOthers = "M",
         .trashBlocked = true,
         .deleted = false,
         .retr = true,
         .log = {high(kept)}},
        {.name = "S with a trash that takes no file: deleted all the same",
         .deleteOthers = "S",
         .trashBlocked = true,
         .log = {high("Header of a deleted message couldn't be saved to the trash. " +
                      from(kStranger))}},
        {.name = "M with a disk that cannot sync the copy: left at the server",
         .deleteOthers = "M",
         .syncFails = true,
         .deleted = false,
         .retr = true,
         .log = {high(kept)}},
        {.name = "S with a disk that cannot sync the copy: deleted, the copy removed",
         .deleteOthers = "S",
         .syncFails = true,
         .log = {high("Header of a deleted message couldn't be saved to the trash. " +
                      from(kStranger))}},
        {.name = "S with DELE refused: reported, left hidden",
         .deleteOthers = "S",
         .fault = Fault{"DELE", 1, FaultAction::Error},
         .deleted = false,
         .boxes = {"Can't delete message.\n\rMessage Id: 1\n\r-ERR injected failure"}},
    };
    // A body with lines the server must dot-stuff.
    const std::string bodyLines = "first\r\n.dotted\r\n..two dots\r\n.\r\nlast\r\n";
    for (const DeletionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        run.fx.options.incoming.EnableSafeDelete = false;
        run.fx.options.incoming.DeleteOthers = c.deleteOthers;
        run.fx.options.incoming.SaveDeleted = c.saveCopy;
        if (c.trashBlocked) {
            // Puts a plain file where the trash directory was, so that no copy can be created in
            // it.
            std::filesystem::remove_all(run.fx.data.dir().trash());
            run.fx.data.write("trash", "not a directory");
        }
        const std::string headerLines = c.other ? header(kStranger) : withKey("KEY333333");
        // The big body follows the dotted lines, so the size alone separates the big cases from
        // the small ones.
        const std::string text = headerLines + "\r\n" + bodyLines + (c.big ? body(true) : "");
        run.server.addMessage(text);
        if (c.fault) {
            run.server.addFault(*c.fault);
        }
        // The fault lasts as long as the guard exists. It is set up after the case's own files
        // have been written and taken away before the results are read, so only the check meets
        // it.
        std::optional<StorageFaultGuard> syncFault;
        if (c.syncFails) {
            syncFault.emplace(StorageFault{StorageFault::Kind::SyncFails, 0});
        }

        ASSERT_EQ(run.filter(), FilterResult::Done);
        syncFault.reset();
        const AWorkMsg& work = run.state.WorkList[0];
        EXPECT_TRUE(work.Delete);
        EXPECT_EQ(work.VisibleNumber, -1);
        EXPECT_EQ(contains(run.commands(), "RETR 1"), c.retr);
        // A refused DELE was still sent, so that case expects the command although nothing is
        // deleted.
        EXPECT_EQ(contains(run.commands(), "DELE 1"),
                  c.deleted || (c.fault && c.fault->command == "DELE"));
        // Only deletions the server accepted are listed here. The mark in work.Delete is no proof
        // of that: it stays set for a message that was kept because its copy failed.
        EXPECT_EQ(run.state.EngineDeletions, c.deleted ? std::vector<int>{1} : std::vector<int>{});
        // The decision writes its line first and the trouble with the copy or the deletion comes
        // after it, so the case's lines are added at the end and the order is compared too.
        std::vector<LogLine> log = {
            c.other ? medium("Deleted message without key. " + from(kStranger))
                    : high("Deleted message with disabled key. " + from(kStranger))};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_THAT(run.log(), ElementsAreArray(log));
        EXPECT_THAT(run.boxes(), ElementsAreArray(c.boxes));
        // A copy that was written but could not be synced must be gone again. With the trash
        // blocked there is no directory to list, so nothing is compared then.
        if (c.syncFails) {
            EXPECT_THAT(run.trash(), IsEmpty());
        } else if (!c.trashBlocked) {
            switch (c.copy) {
                case Copy::None:
                    EXPECT_THAT(run.trash(), IsEmpty());
                    break;
                case Copy::Header:
                    EXPECT_THAT(run.trash(), ElementsAre(topOf(headerLines)));
                    break;
                case Copy::Whole:
                    // The copy equals the message as it was given to the server. The lines
                    // starting with dots were stuffed for the transfer, so a reader that left a
                    // dot too many, or ended at the line with the single dot, would fail here.
                    EXPECT_THAT(run.trash(), ElementsAre(text));
                    break;
            }
        }
        run.quit();
        EXPECT_EQ(run.server.remaining().size(), c.deleted ? 0u : 1u);
    }
}

TEST(MailCheckDeletion, RefusedDeletionDoesNotStopTheOthers) {
    CheckRun run;
    run.fx.options.incoming.EnableSafeDelete = false;
    run.fx.options.incoming.DeleteOthers = "S";
    for (int number = 1; number <= 3; ++number) {
        run.server.addMessage(message(header(kStranger)));
    }
    // Refuses the deletion in the middle, so there is one before it and one after it that must go
    // through.
    run.server.addFault({"DELE", 2, FaultAction::Error});

    ASSERT_EQ(run.filter(), FilterResult::Done);
    EXPECT_THAT(run.boxes(),
                ElementsAre("Can't delete message.\n\rMessage Id: 2\n\r-ERR injected failure"));
    // The refused message stays hidden from the client but is missing from the accepted deletions,
    // and no header copy is left for it: two files for messages 1 and 3.
    EXPECT_THAT(run.state.EngineDeletions, ElementsAre(1, 3));
    EXPECT_THAT(run.visibleNumbers(), ElementsAre(-1, -1, -1));
    EXPECT_EQ(run.state.VisibleCount, 0);
    EXPECT_EQ(run.trash().size(), 2u);
    run.quit();
    EXPECT_EQ(run.server.remaining().size(), 1u);
}

// A link to the server that notes every line the check sends ("> ") and reads ("< ").
class RecordingLink final : public Pop3Link {
  public:
    // Passes everything on to the real link and does not own it; the inner link has to outlive
    // this one. It takes the place of the connection for a check, so the order of writes and reads
    // can be studied afterwards, which the server's own list of commands cannot show.
    explicit RecordingLink(Pop3Link& inner) : m_inner(inner) {}

    LineStatus readLine(std::string& line, std::chrono::milliseconds timeout) override {
        // The line is noted after the read, when its text is known. A failed read leaves "<
        // failed", the mark at which mostReportRequestsInFlight() stops counting.
        LineStatus status = m_inner.readLine(line, timeout);
        lines.push_back("< " + (status.ok() ? line : "failed"));
        return status;
    }
    LineStatus writeLine(std::string_view line) override {
        // Noted before it is passed on, so a command appears in the record even if writing it
        // fails.
        lines.push_back("> " + std::string(line));
        return m_inner.writeLine(line);
    }
    // Blocks are passed on without being noted, so only commands sent line by line appear in the
    // record.
    LineStatus writeBlock(std::string_view data) override { return m_inner.writeBlock(data); }
    LineStatus upgradeToTls(const std::string& hostName, const TlsOptions& options) override {
        return m_inner.upgradeToTls(hostName, options);
    }
    bool connected() const override { return m_inner.connected(); }
    void close() override { m_inner.close(); }
    void interrupt() override { m_inner.interrupt(); }

    std::vector<std::string> lines;

  private:
    Pop3Link& m_inner;
};

// A check of the mailbox of `run` with `fault` set up, logged in as after the client's CAPA
// made known whether the server allows pipelining; the dialogue with the server recorded.
struct RecordedCheck {
    FilterResult result = FilterResult::Failed;
    std::vector<std::string> lines;  // as RecordingLink writes them
};

RecordedCheck filterRecorded(CheckRun& run, bool pipelined, const std::optional<Fault>& fault) {
    if (fault) {
        run.server.addFault(*fault);
    }
    run.loginKnowingCapabilities(pipelined);
    if (::testing::Test::HasFatalFailure()) {
        return {};
    }
    RecordingLink link(*run.state.ServerConnection);
    RecordedCheck recorded;
    recorded.result = FilterMailbox(run.state, link, run.context);
    recorded.lines = std::move(link.lines);
    return recorded;
}

// The most DELE commands sent whose answer had not been read yet. Every command is
// answered by one line except the multi-line ones, whose data lines are read after it.
std::size_t mostDeletionsInFlight(const std::vector<std::string>& lines) {
    // Replays the record with a counter. "> DELE 1", "> DELE 2", "< +OK", "> DELE 3" takes it
    // through 1, 2, 1, 2, so the most is 2; sending one at a time it does not get above 1.
    std::size_t owed = 0;
    std::size_t most = 0;
    bool inData = false;
    for (const std::string& line : lines) {
        if (line.starts_with("> DELE ")) {
            most = std::max(most, ++owed);
        } else if (line.starts_with("> ")) {
            // From a multi-line command up to the line with the single dot, lines read are data
            // and answer no DELE. This counts on the answers to the DELE commands before it having
            // been read by then, which is how the whole copies are fetched.
            inData = line.starts_with("> RETR ") || line.starts_with("> TOP ") ||
                     line == "> LIST" || line == "> UIDL" || line == "> CAPA";
        } else if (inData) {
            inData = line != "< .";
        } else if (owed > 0 && line.starts_with("< ")) {
            --owed;
        }
    }
    return most;
}

// On a server that allows pipelining, DELE commands go out up to 16 ahead of their
// answers, and every outcome is the one a DELE at a time gives: what is deleted, what is
// shown, logged and kept in the trash, where a lost connection stops. A message whose
// whole copy is kept first (small, with DeleteOthers "M") has its RETR answered after
// every DELE before it.
TEST(MailCheckDeletion, PipelinedDeletionsHaveTheOutcomesOfOneAtATime) {
    // dropsWithCommandsUnread marks the case in which pipelined and single deletions may
    // legitimately stop at different places, so its comparison is looser.
    struct Case {
        std::string name;
        std::string deleteOthers;
        std::optional<Fault> fault;
        bool pipelinedAtAll;  // some DELE is sent before the answer to the one before
        bool dropsWithCommandsUnread = false;
    };
    const std::vector<Case> cases = {
        {"all deleted, header copies", "S", std::nullopt, true},
        {"the fifth DELE refused", "S", Fault{"DELE", 5, FaultAction::Error}, true},
        {"the connection lost at the twentieth DELE", "S", Fault{"DELE", 20, FaultAction::Drop},
         true, true},
        {"whole copies of the small ones first", "M", std::nullopt, true},
        // The RETR of message 21, after the DELE commands of 15-20 were answered.
        {"a whole copy cut off", "M", Fault{"RETR", 12, FaultAction::DropMidReply}, true},
    };
    struct Outcome {
        FilterResult result = FilterResult::Failed;
        std::vector<int> deleted;
        std::vector<std::string> boxes;
        std::vector<LogLine> log;
        std::vector<std::string> trash;
        std::vector<std::string> commands;
        std::size_t remaining = 0;  // on the server once the session ended
        std::size_t mostInFlight = 0;
    };
    // More than twice the 16 commands allowed ahead, so the limit is reached and the window has to
    // move on. There are no capabilities to ask for, since the login already states them.
    const int count = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Outcome> outcomes;
        // The order matters: the first outcome is taken as the one sent one at a time and the
        // second as the pipelined one.
        for (const bool pipelined : {false, true}) {
            FakePop3Server::Options options;
            options.pipelining = pipelined;
            CheckRun run(options);
            run.fx.options.incoming.EnableSafeDelete = false;
            run.fx.options.incoming.DeleteOthers = c.deleteOthers;
            for (int number = 1; number <= count; ++number) {
                // Big ones get a header copy even under "M"; the small ones among them
                // (14, 21, 28, 35) a whole copy first.
                const bool big = number > 10 && number % 7 != 0;
                run.server.addMessage(message(
                    header(kStranger, kOwnAddress, "Offer " + std::to_string(number)), big));
            }
            // Messages 1 to 10, 14, 21, 28 and 35 are small. Under "M" these are fetched whole, so
            // the twelfth RETR is for message 21: ten for the first ten, then 14, then 21.
            const RecordedCheck recorded = filterRecorded(run, pipelined, c.fault);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            Outcome outcome;
            outcome.result = recorded.result;
            outcome.deleted = run.state.EngineDeletions;
            outcome.boxes = run.boxes();
            outcome.log = run.log();
            outcome.trash = run.trash();
            // The order in the trash listing need not be that of the messages, so both sides are
            // sorted before they are compared. std::includes below requires sorted ranges as well.
            std::sort(outcome.trash.begin(), outcome.trash.end());
            outcome.commands = run.commands();
            outcome.mostInFlight = mostDeletionsInFlight(recorded.lines);
            // A finished check is ended by QUIT so that its deletions are carried out, and a
            // failed one without it, as the program does. Only then is the number of remaining
            // messages taken.
            if (outcome.result == FilterResult::Done) {
                run.quit();
            } else {
                run.abandon();
            }
            outcome.remaining = run.server.remaining().size();
            outcomes.push_back(std::move(outcome));
        }
        const Outcome& alone = outcomes[0];
        const Outcome& piped = outcomes[1];
        EXPECT_EQ(piped.result, alone.result);
        EXPECT_EQ(piped.commands, alone.commands);
        EXPECT_EQ(piped.remaining, alone.remaining);
        if (c.dropsWithCommandsUnread) {
            // A server that closes with commands unread resets the connection, and answers
            // it had sent may be lost with it: the check may see the end at an earlier
            // DELE. Nothing is deleted either way (no QUIT); what it took for deleted
            // is where one at a time had got to, or less.
            ASSERT_LE(piped.deleted.size(), alone.deleted.size());
            // This form of std::equal reads as many elements from the second list as the first one
            // has, so the assertion on the sizes before it keeps it within bounds.
            EXPECT_TRUE(
                std::equal(piped.deleted.begin(), piped.deleted.end(), alone.deleted.begin()));
            EXPECT_TRUE(std::includes(alone.trash.begin(), alone.trash.end(), piped.trash.begin(),
                                      piped.trash.end()));
            ASSERT_FALSE(piped.boxes.empty());
            ASSERT_FALSE(alone.boxes.empty());
            // Only the closing box is compared. The one before it may differ with the place where
            // the loss was noticed.
            EXPECT_EQ(piped.boxes.back(), alone.boxes.back());
        } else {
            EXPECT_EQ(piped.deleted, alone.deleted);
            EXPECT_EQ(piped.boxes, alone.boxes);
            EXPECT_EQ(piped.log, alone.log);
            EXPECT_EQ(piped.trash, alone.trash);
        }
        // Proves that the two runs differ in the way they should: without pipelining no DELE is
        // sent ahead, with it the window is used but not exceeded. If pipelining were silently
        // off, the comparison above would pass without testing anything.
        EXPECT_EQ(alone.mostInFlight, 1u);
        EXPECT_LE(piped.mostInFlight, 16u);
        EXPECT_EQ(piped.mostInFlight > 1, c.pipelinedAtAll);
        // Guards against two runs that agree only because neither deleted anything.
        EXPECT_FALSE(alone.deleted.empty());
    }
}

// The most report requests (RETR, or TOP of more than the header) sent whose answer had
// not been read yet, up to the end of the connection: every reply is matched to the oldest
// command still owed one.
std::size_t mostReportRequestsInFlight(const std::vector<std::string>& lines) {
    // For a command still waiting for its reply: whether it asks for a report, and whether its
    // reply goes on after the first line.
    struct Owed {
        bool report;
        bool multiLine;
    };
    std::deque<Owed> owed;
    std::size_t most = 0;
    bool inData = false;
    for (const std::string& line : lines) {
        // After a failed read nothing more is answered, so later lines would only distort the
        // count.
        if (line == "< failed") {
            break;
        }
        if (line.starts_with("> ")) {
            const std::string_view command = std::string_view(line).substr(2);
            const bool top = command.starts_with("TOP ");
            // "TOP 5 0" asks for a header and is not counted, but it still takes its place in the
            // queue with a multi-line reply. "TOP 5 40" would ask for the beginning of a report
            // and is counted.
            const bool report = command.starts_with("RETR ") || (top && !command.ends_with(" 0"));
            owed.push_back({report, report || top || command == "LIST" || command == "UIDL" ||
                                        command == "CAPA"});
            // Counted anew at each command sent. With RETR 1, RETR 2 and TOP 4 0 waiting, the
            // queue holds three commands but two reports.
            most = std::max(most,
                            static_cast<std::size_t>(std::count_if(
                                owed.begin(), owed.end(), [](const Owed& o) { return o.report; })));
        } else if (inData) {
            inData = line != "< .";
            if (!inData) {
                owed.pop_front();
            }
        } else if (!owed.empty()) {
            // A line outside data is the first line of the oldest reply. After +OK a multi-line
            // reply goes on up to the single dot; a refusal is complete with this line, so its
            // command leaves the queue at once.
            inData = owed.front().multiLine && line.starts_with("< +OK");
            if (!inData) {
                owed.pop_front();
            }
        }
    }
    return most;
}

// On a server that allows pipelining, the reports to be judged are requested up to 16
// ahead of their turn, and every outcome is the one a report at a time gives: the
// commands in the same order, what is deleted, shown and logged, where a lost connection
// stops. A report whose X-Failed-Recipients decides whether it is fetched at all keeps
// the requests after it waiting until its turn.
TEST(MailCheckAnswers, PipelinedReportRequestsHaveTheOutcomesOfOneAtATime) {
    struct Case {
        std::string name;
        std::optional<Fault> fault;
        bool dropsWithCommandsUnread = false;
    };
    // Also used in the cases: the first 40 TOP commands read the headers, so the 42nd is the
    // second request for the beginning of a big report. Big reports are messages 5, 10, 15 and so
    // on that are not ordinary mail, hence this one is for message 10.
    const int count = 40;
    const std::vector<Case> cases = {
        {"every report read", std::nullopt},
        {"the third report refused", Fault{"RETR", 3, FaultAction::Error}},
        {"a big report refused", Fault{"TOP", count + 2, FaultAction::Error}},
        {"a report cut off", Fault{"RETR", 6, FaultAction::DropMidReply}, true},
        {"the connection lost at a report", Fault{"RETR", 9, FaultAction::Drop}, true},
    };
    constexpr char kChallengeId[] = "<challenge-1@home.example>";
    constexpr char kOwnId[] = "<own-1@home.example>";
    // Every fourth message is ordinary mail; the others are reports from a mailer daemon,
    // some big (judged by their beginning), some with X-Failed-Recipients (an unknown
    // address: fetched at their turn; the challenge's addressee: decided unfetched).
    const auto mailboxMessage = [&](int number) {
        // Ordinary mail between the reports makes sure that requests are sent ahead across
        // messages that need none.
        if (number % 4 == 0) {
            return message(header(kStranger, kOwnAddress, "Offer " + std::to_string(number)));
        }
        std::string lines = header("Mail Delivery System <MAILER-DAEMON@mx.example>", kOwnAddress,
                                   "Undelivered " + std::to_string(number));
        // Numbers ending in 3 name an address no challenge went to, and numbers ending in 7 name
        // the addressee of the challenge. Both are odd, so none of them is ordinary mail, and
        // neither is divisible by 5, so none of them is big.
        if (number % 10 == 3) {
            lines += "X-Failed-Recipients: nobody@nowhere.example\r\n";
        } else if (number % 10 == 7) {
            lines += "X-Failed-Recipients: stranger@far.example\r\n";
        }
        // The id quoted in the report decides what it is about: with number % 3 it refers to the
        // challenge (0), to the user's own message (1) or to a message not in the sent list (2).
        // Message 6 quotes the challenge, for instance, and message 10 the own message.
        const char* quoted = number % 3 == 0   ? kChallengeId
                             : number % 3 == 1 ? kOwnId
                                               : "<unknown@else.example>";
        std::string text = lines + "\r\nThe mail system could not deliver it.\r\n\r\n" +
                           "Message-Id: " + quoted + "\r\n";
        if (number % 5 == 0) {
            // 3000 bytes put the report over the limit of 2000 set below, so the check asks for
            // its beginning with TOP and not for all of it with RETR.
            text += std::string(3000, 'x') + "\r\n";
        }
        return text;
    };
    struct Outcome {
        FilterResult result = FilterResult::Failed;
        std::vector<std::string> marks;
        std::vector<int> deleted;
        std::vector<std::string> boxes;
        std::vector<LogLine> log;
        std::vector<std::string> commands;
        std::size_t mostInFlight = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Outcome> outcomes;
        for (const bool pipelined : {false, true}) {
            FakePop3Server::Options options;
            options.pipelining = pipelined;
            CheckRun run(options);
            run.fx.options.incoming.EnableSafeDelete = false;
            run.fx.options.challenge.MaxDeliveryErrorMessageSize = 2000;
            run.fx.sentList.AddSentRecord("TMP000001", kChallengeId, kOwnAddress,
                                          "stranger@far.example", true);
            run.fx.sentList.AddSentRecord("", kOwnId, kOwnAddress, "bob@near.example", false);
            for (int number = 1; number <= count; ++number) {
                run.server.addMessage(mailboxMessage(number));
            }
            const RecordedCheck recorded = filterRecorded(run, pipelined, c.fault);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            Outcome outcome;
            outcome.result = recorded.result;
            for (const AWorkMsg& work : run.state.WorkList) {
                // Writes the marks of a message as letters, for example "D" for deleted or "V" for
                // visible, so a difference between the two runs is readable in the failure output.
                outcome.marks.push_back(std::string(work.Visible ? "V" : "") +
                                        (work.Delete ? "D" : "") + (work.Held ? "H" : "") +
                                        (work.SecondPage ? "2" : ""));
            }
            outcome.deleted = run.state.EngineDeletions;
            outcome.boxes = run.boxes();
            outcome.log = run.log();
            outcome.commands = run.commands();
            outcome.mostInFlight = mostReportRequestsInFlight(recorded.lines);
            // Abandoned in both runs, whether the check succeeded or not. The mailbox afterwards
            // is not compared here; the accepted deletions were already taken from the state.
            run.abandon();
            outcomes.push_back(std::move(outcome));
        }
        const Outcome& alone = outcomes[0];
        const Outcome& piped = outcomes[1];
        EXPECT_EQ(piped.result, alone.result);
        if (c.dropsWithCommandsUnread) {
            // A server that closes with requests unread resets the connection, and replies
            // it had sent may be lost with it: the check may see the end at an earlier
            // report. The commands are those of one at a time as far as they go.
            ASSERT_LE(piped.commands.size(), alone.commands.size() + kPipelineDepth);
            // The pipelined run may have stopped earlier, or may have had requests underway beyond
            // the point where the other one stopped, up to the depth of the pipeline. So just the
            // part both have in common must agree.
            const std::size_t common = std::min(piped.commands.size(), alone.commands.size());
            EXPECT_TRUE(std::equal(piped.commands.begin(), piped.commands.begin() + common,
                                   alone.commands.begin()));
            ASSERT_FALSE(piped.boxes.empty());
            EXPECT_EQ(piped.boxes.back(), alone.boxes.back());
        } else {
            EXPECT_EQ(piped.commands, alone.commands);
            EXPECT_EQ(piped.marks, alone.marks);
            EXPECT_EQ(piped.deleted, alone.deleted);
            EXPECT_EQ(piped.boxes, alone.boxes);
            EXPECT_EQ(piped.log, alone.log);
            // These three lines prove that the mailbox reaches the ways of judging a report: a big
            // one by its beginning, one with an unknown failed recipient in full, and one with the
            // challenge's addressee not at all. The number of lines asked for with TOP 5 is left
            // open.
            EXPECT_THAT(alone.commands, Contains(StartsWith("TOP 5 ")));
            EXPECT_THAT(alone.commands, Contains("RETR 3"));
            EXPECT_THAT(alone.commands, Not(Contains("RETR 7")));
        }
        EXPECT_EQ(alone.mostInFlight, 1u);
        // Without this a run that in fact waited for each report would pass as pipelined.
        EXPECT_GT(piped.mostInFlight, 1u);
        EXPECT_LE(piped.mostInFlight, kPipelineDepth);
    }
}

// The header copies of a check's deletions reach the disk together once the deletions
// are through, also when the connection ends halfway; a copy the disk could not sync is
// removed and logged like one that could not be written.
TEST(MailCheckDeletion, HeaderCopiesAreSyncedOnceTheDeletionsAreThrough) {
    // `copies` is the number of deletions accepted before the end, and so the number of header
    // copies that were waiting to be synced.
    struct Case {
        std::string name;
        std::optional<Fault> fault;
        bool syncFails;
        std::size_t copies;  // written before the deletions ended
    };
    // When the connection is lost at the third DELE, two deletions were accepted. Their copies are
    // either both kept or, if the disk fails, both removed and both logged, so the loss of the
    // connection must not skip the sync.
    const std::vector<Case> cases = {
        {"all deleted", std::nullopt, false, 3},
        {"all deleted, the disk cannot sync", std::nullopt, true, 3},
        {"connection lost at the third DELE", Fault{"DELE", 3, FaultAction::Drop}, false, 2},
        {"connection lost at the third DELE, the disk cannot sync",
         Fault{"DELE", 3, FaultAction::Drop}, true, 2},
    };
    const std::string notSaved =
        "Header of a deleted message couldn't be saved to the trash. " + from(kStranger);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        run.fx.options.incoming.EnableSafeDelete = false;
        run.fx.options.incoming.DeleteOthers = "S";
        for (int number = 1; number <= 3; ++number) {
            run.server.addMessage(message(header(kStranger)));
        }
        if (c.fault) {
            run.server.addFault(*c.fault);
        }
        std::optional<StorageFaultGuard> syncFault;
        if (c.syncFails) {
            // Set up just before the check, so that it is the check's own copies that cannot be
            // synced.
            syncFault.emplace(StorageFault{StorageFault::Kind::SyncFails, 0});
        }

        EXPECT_EQ(run.filter(), c.fault ? FilterResult::Failed : FilterResult::Done);
        syncFault.reset();
        const std::vector<LogLine> log = run.log();
        // One line for each copy that was lost and none if the disk works. The expected value is a
        // long to match the signed count it is compared with.
        EXPECT_EQ(std::count(log.begin(), log.end(), high(notSaved)),
                  c.syncFails ? static_cast<long>(c.copies) : 0L);
        EXPECT_EQ(run.trash().size(), c.syncFails ? 0u : c.copies);
    }
}

// With "M" a message may be deleted only when its copy is complete. If the server breaks off in
// the second copy, that message must not be deleted, and the part received must not stay in the
// trash as though it were the whole.
TEST(MailCheckDeletion, WholeCopyCutOffByTheServerDeletesNothing) {
    const std::vector<std::pair<std::string, FaultAction>> cases = {
        {"RETR dropped", FaultAction::Drop},
        {"RETR dropped halfway", FaultAction::DropMidReply},
    };
    for (const auto& [name, action] : cases) {
        SCOPED_TRACE(name);
        CheckRun run;
        run.fx.options.incoming.EnableSafeDelete = false;
        run.fx.options.incoming.DeleteOthers = "M";
        std::string text = header(kStranger) + "\r\n";
        // Twenty lines of body, so that a reply broken off halfway has really lost part of the
        // text.
        for (int line = 0; line < 20; ++line) {
            text += "line " + std::to_string(line) + "\r\n";
        }
        run.server.addMessage(text);
        run.server.addMessage(text);
        // The first RETR succeeds and its message is deleted before the second is asked for, so
        // the test sees one complete and one broken copy in the same check.
        run.server.addFault({"RETR", 2, action});

        EXPECT_EQ(run.filter(), FilterResult::Failed);
        // Only the closing box appears; the reason is in the log, where the message is said to be
        // left at the server.
        EXPECT_THAT(run.boxes(), ElementsAre(kClosedBecauseOfError));
        EXPECT_THAT(run.commands(), Contains("DELE 1"));
        EXPECT_THAT(run.commands(), Not(Contains("DELE 2")));
        EXPECT_THAT(run.commands(), Not(Contains("QUIT")));
        EXPECT_THAT(run.log(),
                    Contains(high("Message is left at the server because it couldn't be saved "
                                  "to the trash. " +
                                  from(kStranger))));
        // Only the first, complete copy is kept.
        EXPECT_THAT(run.trash(), ElementsAre(text));
        run.abandon();
        // DELE 1 was accepted, but the session ended without QUIT, so even the first message is
        // still on the server. Its copy in the trash does no harm.
        EXPECT_EQ(run.server.remaining().size(), 2u);
    }
}

TEST(MailCheckDeletion, QuarantineDeletionFetchesTheMissingHeaderForItsCopy) {
    struct Case {
        std::string name;
        bool topRefused;
    };
    // The message is deleted in both cases. Only the copy differs: the real header, or a
    // substitute if the server will not give it.
    const std::vector<Case> cases = {{"header read", false}, {"header refused", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        // "S" asks for a header copy, which is why the check needs the header of a message it has
        // already decided to delete.
        run.fx.options.incoming.DeleteOthers = "S";
        run.server.addMessage(message(header(kStranger)), "uid-earlier");
        // Released for deletion, and its stored header is gone.
        run.holdEarlier(header(kStranger), "uid-earlier", '4');
        {
            // Removes the stored file and leaves the record, so the record still names a header
            // that can no longer be read. The block gives the lock back before the check starts.
            const auto guard = run.fx.quarantine.lock();
            std::filesystem::remove(run.fx.data.dir().quarantine() /
                                    run.fx.quarantine.records().back().FileName);
        }
        if (c.topRefused) {
            run.server.addFault({"TOP", 1, FaultAction::Error});
        }

        ASSERT_EQ(run.filter(), FilterResult::Done);
        // The header is asked for once, after the listing and before the deletion. The list is the
        // same when the TOP is refused: here there is no second try, unlike for the headers of new
        // messages.
        EXPECT_THAT(run.commands(), ElementsAre("STAT", "LIST", "UIDL", "TOP 1 0", "DELE 1"));
        const std::vector<std::string> trash = run.trash();
        ASSERT_EQ(trash.size(), 1u);
        if (c.topRefused) {
            // A stand-in says what the copy is.
            EXPECT_THAT(trash[0], StartsWith("FROM: "));
            EXPECT_THAT(trash[0],
                        ::testing::EndsWith("\r\nSubject: Error: No header avaliable\r\n\r\n"));
            // The refusal is reported with the server's answer after the prefix, yet the check
            // goes on to delete the message and ends as Done.
            EXPECT_THAT(run.boxes(),
                        ElementsAre(std::string(kErrorCheckingPrefix) + "-ERR injected failure"));
        } else {
            EXPECT_EQ(trash[0], topOf(header(kStranger)));
            EXPECT_THAT(run.boxes(), IsEmpty());
        }
        // Fetching a missing header is announced in the progress row by a text of its own. Only
        // the text is compared, and the update may be anywhere in the sequence.
        EXPECT_THAT(run.fx.ui.progressUpdates(),
                    Contains(::testing::Field(&ScriptedUserInterface::ProgressUpdate::text,
                                              "Downloading missing message header...")));
        run.quit();
        // The deletion reaches the mailbox in both cases, so a header that cannot be had does not
        // keep a message the quarantine has released for deletion.
        EXPECT_THAT(run.server.remaining(), IsEmpty());
    }
}

}  // namespace
}  // namespace kestrova

/*
 * Runs real mail clients against a real Dovecot mailbox through a POP3 listener in this process
 * and checks which messages come through, which stay held and which are deleted. The fixture fills
 * the key, known and block lists so that the six messages meet different decisions. It reads the
 * server's unique ids before the first check, because the quarantine records are later looked up
 * by them. Mail flows from Dovecot through the engine and the listener to the client; the tests
 * then compare the delivered texts, the mailbox, the quarantine records, the header files and the
 * log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/accounts.h"
#include "e2e/pop3_client.h"
#include "lists/block_list.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "platform/net_listener.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_listener_events.h"
#include "pop3/quarantine_record.h"
#include "pop3/quarantine_store.h"
#include "support/dovecot_fixture.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ClientSecurity;
using test::DovecotServer;
using test::Pop3Client;
using test::Pop3ClientRequest;
using test::Pop3ClientResult;

// The mailbox of the account, in server order, one message per kind of decision.
enum Message {
    kFromKnown,      // passed: the sender is a known addressee
    kFromStranger,   // held: unknown sender, challenged ('0')
    kWithKey,        // passed: an enabled key in To:
    kFromBlocked,    // refused by the quarantine: deleted at the server, header kept
    kWithWrongKey,   // held: a key code that is no key ('0')
    kStrangerAgain,  // held: the stranger's first message is still held ('5')
    kMessageCount
};

// The strings stand in the order of Message, so a new kind needs its name at the same place. The
// index is not checked and must be below kMessageCount.
const char* messageName(int message) {
    static const char* const names[] = {"from known",   "from stranger",  "with key",
                                        "from blocked", "with wrong key", "stranger again"};
    return names[message];
}

// The message texts below spell these addresses out again. Change both together, or the lists
// filled in SetUp no longer match the mail.
constexpr const char* kKnownAddress = "alice@friends.example";
constexpr const char* kStrangerAddress = "stranger@unknown.example";
constexpr const char* kBlockedAddress = "spammer@blocked.example";
constexpr const char* kWrongKeySender = "guesser@other.example";
constexpr const char* kKey = "KEY318642";

// Messages as the Maildir holds them (LF line ends), with bodies that a relay could
// spoil (a dot-stuffed line, 8-bit text).
std::vector<std::string> mailboxMessages() {
    // Sized up front and filled by index, so a text sits at its Message value; the server's number
    // for it is that value plus one.
    std::vector<std::string> messages(kMessageCount);
    // A line holding just a dot ends a multi-line POP3 reply, so it must travel as ".." and the
    // next line as "...and a dot."; the client takes the extra dot off again.
    messages[kFromKnown] =
        "Return-Path: <alice@friends.example>\nFrom: Alice <alice@friends.example>\n"
        "To: me@home.example\nSubject: lunch\nMessage-Id: <1@friends.example>\n\n"
        "See you at noon.\n.\n..and a dot.\n";
    messages[kFromStranger] =
        "From: Stranger <stranger@unknown.example>\nTo: me@home.example\n"
        "Subject: an offer\nMessage-Id: <1@unknown.example>\n\nFirst offer.\n";
    // The key stands in the quoted display name of To:, not in the address. The body is UTF-8 with
    // bytes above 127, which a relay limited to seven bits would damage.
    messages[kWithKey] = std::string("From: web@shop.example\nTo: \"me ") + kKey +
                         "\" <me@home.example>\nSubject: your order\n"
                         "Content-Type: text/plain; charset=UTF-8\n\nЗаказ отправлен.\n";
    messages[kFromBlocked] =
        "From: Spammer <spammer@blocked.example>\nTo: me@home.example\n"
        "Subject: buy now\n\nSpam.\n";
    // KEY777000 looks like kKey but is not the key that SetUp adds to the list.
    messages[kWithWrongKey] =
        "From: guesser@other.example\nTo: me KEY777000 <me@home.example>\n"
        "Subject: guessed key\n\nGuessing.\n";
    messages[kStrangerAgain] =
        "From: stranger@unknown.example\nTo: me@home.example\nSubject: second offer\n"
        "Message-Id: <2@unknown.example>\n\nSecond offer.\n";
    return messages;
}

// The header of a Maildir message as the check keeps it: CR LF line ends, ending with
// the empty line.
std::string headerOf(const std::string& message) {
    // The + 2 takes in both line feeds, the one ending the last field and the empty line. "A:
    // b\n\nx" is cut after 6 characters and becomes "A: b\r\n\r\n". The message must have an empty
    // line, since the search result is not checked.
    std::string header = message.substr(0, message.find("\n\n") + 2);
    std::string crlf;
    for (char c : header) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

// The size the server lists: every line end counts as CR LF.
std::int32_t sizeAtServer(const std::string& message) {
    // Adds one byte per line feed: "a\nb\n" has 4 bytes in the Maildir and is listed with 6.
    return static_cast<std::int32_t>(message.size() +
                                     std::count(message.begin(), message.end(), '\n'));
}

std::string readFile(const fs::path& path) {
    // Binary mode keeps CR LF as it is on disk. A file that cannot be opened gives an empty
    // string, so a comparison fails rather than the read.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    // A directory iterator promises no order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// The unique ids Dovecot gives the messages, asked for directly, by server number.
std::map<int, std::string> serverUniqueIds(const DovecotServer& server) {
    Pop3ConnectRequest request;
    request.host = "127.0.0.1";
    request.port = server.pop3Port();
    request.settings.timeout = 10s;
    Pop3ConnectOutcome outcome = connectPop3Server(request);
    std::map<int, std::string> ids;
    if (!outcome.link) {
        ADD_FAILURE() << "no connection to Dovecot: " << outcome.status.text;
        return ids;
    }
    Pop3Link& link = *outcome.link;
    std::string line;
    // Sends a command and reads the first line of its answer; an empty command only reads, which
    // is how the greeting is taken. The answer stays in line, so the failure text below can show
    // what the server said.
    auto reply = [&](const std::string& command) {
        if (!command.empty()) {
            link.writeLine(command);
        }
        link.readLine(line, 10s);
        return line.starts_with("+OK");
    };
    // The || chain keeps the order greeting, USER, PASS, UIDL and stops at the first answer that
    // is not +OK.
    if (!reply("") || !reply("USER " + server.user()) || !reply("PASS " + server.password()) ||
        !reply("UIDL")) {
        ADD_FAILURE() << "Dovecot answered " << line;
        return ids;
    }
    // UIDL lists one message per line until a lone dot: "3 abc" has its blank at 1 and gives
    // ids[3] = "abc". A failed read ends the loop too; SetUp notices the short list by its size.
    while (link.readLine(line, 10s).ok() && line != ".") {
        const std::size_t blank = line.find(' ');
        ids[std::stoi(line.substr(0, blank))] = line.substr(blank + 1);
    }
    reply("QUIT");
    return ids;
}

::testing::AssertionResult sameMessages(const std::vector<std::string>& actual,
                                        const std::vector<std::string>& expected) {
    // Order and number count as well as content, so a message delivered twice or out of turn
    // fails.
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << actual.size() << " messages instead of " << expected.size() << ":";
    for (const std::string& message : actual) {
        // PrintToString escapes control characters, so a stray carriage return can be seen in the
        // failure text.
        failure << "\n--- " << ::testing::PrintToString(message);
    }
    return failure;
}

// A real Dovecot mailbox behind a Kestrova listener in this process that runs the real
// engine, "On Duty" with challenge/response on, and the lists of every decision.
class MailCheckE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // All three probes run before the loop looks at the first reason. GTEST_SKIP leaves SetUp
        // at once, but TearDown still runs.
        for (const std::string& reason :
             {DovecotServer::unavailableReason(),
              test::pop3ClientUnavailableReason(Pop3Client::Mpop),
              test::pop3ClientUnavailableReason(Pop3Client::Fetchmail)}) {
            if (!reason.empty()) {
                GTEST_SKIP() << reason;
            }
        }
        m_messages = mailboxMessages();
        m_server = std::make_unique<DovecotServer>(m_messages);
        ASSERT_EQ(m_server->start(), "");
        // fetchMail needs an existing work folder. One folder serves all checks of a test, so the
        // clients' own state lasts from check to check.
        m_clientFolder = m_server->folder() / "client";
        fs::create_directories(m_clientFolder);
        // Dovecot is asked directly, before the listener exists and while the mailbox is still
        // whole, so the numbers 1 to 6 match the Message values.
        m_uniqueIds = serverUniqueIds(*m_server);
        ASSERT_EQ(m_uniqueIds.size(), static_cast<std::size_t>(kMessageCount));

        // The listener looks after this account; the tests expect its quarantine records under the
        // id "0001".
        TypeAccountRecord& account = m_lists.accounts[0];
        account.Name = "Dovecot";
        account.POP3ServerPort = m_server->pop3Port();
        account.EnableCR = true;
        m_lists.options.incoming.DeleteOthers = "S";
        m_lists.keys.append(AVPostBox{kKey, "shop", kKeyPermanent, kKeyEnabled, 0, 0, 0, false});
        m_lists.known.append(AFriend{"Alice", kKnownAddress, "", "", "", "", ""});
        // The two times lie on either side of the fixture's now, one before it and 60 after it.
        m_lists.blockList.modify([&](std::vector<ABlockList>& entries) {
            entries.push_back(ABlockList{kBlockedAddress, "", m_lists.now - 1, m_lists.now + 60});
        });

        m_context = std::make_shared<Pop3Context>(m_lists.accounts, m_lists.options, m_lists.ui);
        // A plain pointer into the fixture: m_lists must outlive the context and the listener that
        // uses it.
        m_context->lists = &m_lists.lists;
        m_listener = std::make_unique<Listener>(makePop3ListenerEvents(m_context), 0);
        // Settings go in before start(). No test relies on a fixed port; check() asks the started
        // listener for it.
        m_listener->setSettings(pop3ListenerSettings());
        ASSERT_EQ(m_listener->start(), "");
    }

    void TearDown() override {
        // The listener is still null when SetUp skipped or failed early. Stopping it here comes
        // before any member it works with is destroyed.
        if (m_listener) {
            m_listener->stop();
        }
    }

    // Runs one client to its end against the listener, not against Dovecot, with Dovecot's own
    // user and password. A failing client is recorded with its output and the server's log, but
    // the result is still returned, so the caller's comparisons add what was delivered.
    Pop3ClientResult check(Pop3Client client, bool keep) {
        Pop3ClientRequest request;
        request.port = m_listener->port();
        request.user = m_server->user();
        request.password = m_server->password();
        request.security = ClientSecurity::Plain;
        request.keep = keep;
        Pop3ClientResult result = test::fetchMail(client, request, m_clientFolder);
        if (!result.ok()) {
            ADD_FAILURE() << test::pop3ClientName(client) << " exit " << result.exitCode << ": "
                          << result.output << "\nDovecot's log:\n"
                          << m_server->logTail();
        }
        return result;
    }

    // Turns Message values into the texts expected for them, in the order given, which
    // sameMessages then checks.
    std::vector<std::string> texts(const std::vector<int>& which) const {
        std::vector<std::string> selected;
        for (int message : which) {
            selected.push_back(m_messages[static_cast<std::size_t>(message)]);
        }
        return selected;
    }

    // The live quarantine records by unique id.
    std::map<std::string, AKarantinMsg> liveRecords() const {
        // Works on a snapshot, so the records can be read without holding the list's lock. Records
        // that are no longer live are left out; if two live ones shared an id, the later would
        // replace the earlier.
        std::map<std::string, AKarantinMsg> records;
        for (const AKarantinMsg& record : m_lists.quarantine.snapshot()) {
            if (record.isLive()) {
                records[record.UniqueId] = record;
            }
        }
        return records;
    }

    // Server numbers start at 1 and Message at 0: kWithKey is 2 and has number 3. The map was
    // filled before any deletion, so ids of messages already gone can still be found; at() throws
    // for an unknown number.
    const std::string& uniqueId(int message) const { return m_uniqueIds.at(message + 1); }

    std::vector<std::string> shownTexts() const {
        std::vector<std::string> shown;
        // Collects what has been shown to the user since the fixture was made, not just during the
        // last check.
        for (const auto& message : m_lists.ui.messages()) {
            shown.push_back(message.text);
        }
        return shown;
    }

    // Members are destroyed in reverse order, so the listener goes first and these lists last.
    // Keep m_lists on top, as the context points into it.
    test::IncomingListsFixture m_lists;
    std::vector<std::string> m_messages;
    std::unique_ptr<DovecotServer> m_server;
    fs::path m_clientFolder;
    std::map<int, std::string> m_uniqueIds;
    std::shared_ptr<Pop3Context> m_context;
    std::unique_ptr<Listener> m_listener;
};

// Four checks in a row; before the second the user releases the stranger's first
// message ("NOT Spam"). Mpop and fetchmail take turns; the third check deletes what it
// fetched, the others keep it on the server.
TEST_F(MailCheckE2eTest, HeldMailStaysHiddenUntilReleasedAndReleasedMailIsDeliveredOnce) {
    struct Held {
        int message;
        char state;
    };
    // The steps build on each other: mailbox, quarantine and client folder carry over. The blocked
    // message is gone after the first step although keep is on, because the check deletes it and
    // not the client. The third step deletes the three delivered messages and leaves two. The
    // released message's record is still there then, and drops out in the fourth step, when the
    // server no longer has that message.
    struct Check {
        const char* name;
        Pop3Client client;
        bool keep;
        bool releaseStrangerFirst;
        std::vector<int> delivered;
        std::vector<int> leftOnServer;
        std::vector<Held> quarantine;
    };
    const std::vector<Check> checks = {
        {"first check",
         Pop3Client::Mpop,
         true,
         false,
         {kFromKnown, kWithKey},
         {kFromKnown, kFromStranger, kWithKey, kWithWrongKey, kStrangerAgain},
         {{kFromStranger, '0'}, {kWithWrongKey, '0'}, {kStrangerAgain, '5'}}},
        {"check after the release",
         Pop3Client::Fetchmail,
         true,
         true,
         {kFromKnown, kFromStranger, kWithKey},
         {kFromKnown, kFromStranger, kWithKey, kWithWrongKey, kStrangerAgain},
         {{kFromStranger, '8'}, {kWithWrongKey, '0'}, {kStrangerAgain, '5'}}},
        {"check deleting what it fetched",
         Pop3Client::Mpop,
         false,
         false,
         {kFromKnown, kFromStranger, kWithKey},
         {kWithWrongKey, kStrangerAgain},
         {{kFromStranger, '8'}, {kWithWrongKey, '0'}, {kStrangerAgain, '5'}}},
        {"check after the released message left the server",
         Pop3Client::Mpop,
         true,
         false,
         {},
         {kWithWrongKey, kStrangerAgain},
         {{kWithWrongKey, '0'}, {kStrangerAgain, '5'}}},
    };
    for (const Check& step : checks) {
        SCOPED_TRACE(std::string(step.name) + " (" + test::pop3ClientName(step.client) + ")");
        if (step.releaseStrangerFirst) {
            // The record found is a pointer into the list, so the lock is held until its state is
            // set. It is released at the end of this block, before the check starts.
            auto lock = m_lists.quarantine.lock();
            AKarantinMsg* record =
                findQuarantineRecord(m_lists.quarantine, "0001", uniqueId(kFromStranger));
            ASSERT_NE(record, nullptr);
            SetQuarantineState(m_lists.quarantine, *record, quarantine_state::kWillBeDelivered);
        }

        // The expected texts stand in mailbox order, so this also shows that hiding messages
        // leaves the order of the others unchanged.
        EXPECT_TRUE(sameMessages(check(step.client, step.keep).messages, texts(step.delivered)));
        EXPECT_TRUE(sameMessages(m_server->messages(), texts(step.leftOnServer)));

        std::map<std::string, AKarantinMsg> records = liveRecords();
        // Comparing the number first catches records that should not exist; the loop below would
        // only notice missing ones.
        EXPECT_EQ(records.size(), step.quarantine.size());
        for (const Held& held : step.quarantine) {
            SCOPED_TRACE(messageName(held.message));
            auto found = records.find(uniqueId(held.message));
            // Fatal, because the lines below read through the iterator.
            ASSERT_NE(found, records.end());
            EXPECT_EQ(found->second.MsgState, held.state);
            EXPECT_EQ(found->second.AccountId, "0001");
            // The record holds the size as the server lists it, with CR LF line ends, not the size
            // of the Maildir file.
            EXPECT_EQ(found->second.MessageSize, sizeAtServer(m_messages[held.message]));
        }
        EXPECT_TRUE(shownTexts().empty()) << ::testing::PrintToString(shownTexts());
    }

    // Nothing but the blocked message's header reached the trash: the released message
    // left the server through the client, which needs no copy.
    const std::vector<fs::path> trash = filesIn(m_lists.data.dir().trash());
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(readFile(trash[0]), headerOf(m_messages[kFromBlocked]));
    // One line over four checks: the blocked message left the server in the first, so the later
    // ones do not meet it again.
    EXPECT_EQ(m_lists.incomingLogLines("Message will be deleted because sender is blocked."),
              std::vector<std::string>{std::string("Message will be deleted because sender is "
                                                   "blocked. Rule: ") +
                                       kBlockedAddress});
    EXPECT_TRUE(m_lists.incomingLogLines("Can't found quarantine message").empty());
}

// What the quarantine keeps of a held message: who sent it, and its header byte for byte.
TEST_F(MailCheckE2eTest, HeldMessagesKeepTheirSenderAndHeader) {
    // Both messages that pass must arrive here, so the records below come from a complete check.
    EXPECT_TRUE(
        sameMessages(check(Pop3Client::Fetchmail, true).messages, texts({kFromKnown, kWithKey})));
    struct Case {
        int message;
        const char* sender;
    };
    const Case cases[] = {
        {kFromStranger, kStrangerAddress},
        {kWithWrongKey, kWrongKeySender},
        {kStrangerAgain, kStrangerAddress},
    };
    std::map<std::string, AKarantinMsg> records = liveRecords();
    for (const Case& item : cases) {
        SCOPED_TRACE(messageName(item.message));
        auto found = records.find(uniqueId(item.message));
        ASSERT_NE(found, records.end());
        const AKarantinMsg& record = found->second;
        EXPECT_EQ(record.SenderAddress, item.sender);
        EXPECT_EQ(record.ReplyAddress, item.sender);
        // The date comes from the fixture's clock, so it can be compared exactly.
        EXPECT_EQ(record.KarantinDate, m_lists.now);
        // With an empty name the path below would be the quarantine folder itself.
        ASSERT_FALSE(record.FileName.empty());
        // headerOf already ends with the empty line, and the quarantine file has one more CR LF
        // after it. The trash file in the test above has no such extra line end.
        EXPECT_EQ(readFile(m_lists.data.dir().quarantine() / record.FileName),
                  headerOf(m_messages[item.message]) + "\r\n");
    }
    // One line per held message, in mailbox order. The stranger appears twice with the same
    // wording, although the second message gets state '5' instead of '0'.
    EXPECT_EQ(
        m_lists.incomingLogLines("Added to quarantine message"),
        (std::vector<std::string>{
            std::string("Added to quarantine message from unknown addressee. \"From:\" ") +
                kStrangerAddress,
            std::string("Added to quarantine message with wrong key. \"From:\" ") + kWrongKeySender,
            std::string("Added to quarantine message from unknown addressee. \"From:\" ") +
                kStrangerAddress}));
}

}  // namespace
}  // namespace kestrova

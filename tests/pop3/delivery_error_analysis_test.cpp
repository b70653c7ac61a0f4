/*
 * Checks how AnalyzeDeliveryError decides the fate of mail that may be a bounce. A test fills the
 * sent list, error signatures and quarantine, queues the server's answer, adds a message to the
 * work list and calls analyze(). The verdict is then read from the message's flags, the log, the
 * quarantine states and the commands sent to the server. Three routes are covered: judging by
 * X-Failed-Recipients in the header, by the whole report fetched with RETR, and by the beginning
 * of a big report fetched with TOP.
 */
#include "pop3/delivery_error_analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pop3/check_test_support.h"
#include "pop3/report_downloads.h"
#include "pop3/work_marks.h"

namespace kestrova {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The sent list holds both ids with their angle brackets, in the form in which a bounce quotes
// them.
constexpr std::string_view kChallengeId = "<111-222-333-4440001me@home.example>";
constexpr std::string_view kOwnId = "<own.1@home.example>";

// The extra text goes straight in front of the Subject line, so it must consist of whole header
// lines, each with its "\r\n".
std::string report(std::string_view from, std::string_view extra = {}) {
    return "From: " + std::string(from) + "\r\nTo: me@home.example\r\n" + std::string(extra) +
           "Subject: Undelivered Mail Returned to Sender\r\n";
}

// Builds the server's answer to RETR or TOP, one element per line and without line ends: the "+OK"
// status first, the lone dot that ends a POP3 multi-line answer last. The quoted id stands after
// the report's own empty line, so it belongs to the body and not to the report's header. An empty
// quotedId leaves the Message-Id line out.
std::vector<std::string> bounceBody(std::string_view quotedId, std::string_view reason) {
    std::vector<std::string> lines = {"+OK",
                                      "From: MAILER-DAEMON@mx.example",
                                      "Subject: failure",
                                      "",
                                      "This is the mail system at host mx.example.",
                                      std::string(reason),
                                      "",
                                      "--- original header ---"};
    if (!quotedId.empty()) {
        // Several ids come as several lines.
        std::string rest = "Message-Id: " + std::string(quotedId);
        // Cuts at each line break, and the remainder is added after the loop. Only the first id
        // gets its field name here, so "<a>\r\nMessage-Id: <b>" gives the lines "Message-Id: <a>"
        // and "Message-Id: <b>"; the caller writes the name for the later ones.
        for (std::size_t end; (end = rest.find("\r\n")) != std::string::npos;) {
            lines.push_back(rest.substr(0, end));
            rest.erase(0, end + 2);
        }
        lines.push_back(rest);
    }
    lines.push_back(".");
    return lines;
}

// Judges `message` as a check does, its report (if any) downloaded by itself.
bool analyze(test::ScriptedCheck& scripted, AWorkMsg& message) {
    // New for each call, so no report fetched for one message can serve another.
    ReportDownloads downloads(scripted.check);
    return AnalyzeDeliveryError(scripted.check, message, message.Header, downloads);
}

class DeliveryErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Lower case on purpose of the comparison: the bounce text "User unknown" further down has
        // to match the first signature regardless of letter case.
        fixture.data.write("sigs.dat", "user unknown\r\nno such user\r\n");
        // A fatal failure in SetUp keeps the test body from running, so no verdict is checked
        // without signatures.
        ASSERT_TRUE(fixture.deliveryErrors.LoadDeliveryErrorSignatures(
            fixture.data.path("sigs.dat"), fixture.ui));
        // The last argument tells the two kinds of sent mail apart: true for a challenge, which
        // also has a challenge id, and false for a message the user wrote.
        fixture.sentList.AddSentRecord("TMP004242", kChallengeId, "me@home.example",
                                       "stranger@far.example", true);
        fixture.sentList.AddSentRecord("", kOwnId, "me@home.example", "friend@near.example", false);
    }

    // Must be declared before check, which is built from it and keeps a pointer to its lists.
    // Members are created in this order and destroyed in reverse, so the fixture outlives the
    // check.
    test::IncomingListsFixture fixture;
    test::ScriptedCheck check{fixture};
};

// The "From:" of these log lines is the field's value as it stands, leading blank included.
TEST_F(DeliveryErrorTest, OrdinaryMailIsNoReport) {
    AWorkMsg& message = check.add(report("alice@example.org"));
    analyze(check, message);
    // Undecided means that this step leaves the message to the rest of the check. The empty
    // command list shows that the header alone was enough to see it is no report.
    EXPECT_TRUE(isUndecided(message));
    EXPECT_THAT(check.server->written(), IsEmpty());
}

// X-Failed-Recipients names where a challenge went: the bounce goes without being fetched,
// however large, and the sender's held messages of this account are marked for deletion.
TEST_F(DeliveryErrorTest, FailedRecipientOfAChallengeDropsTheSendersHeldMail) {
    struct Case {
        const char* name;
        bool safeDelete;
        char expected;
    };
    // With safe delete on, the held record gets state 'D'; with it off, '4'.
    for (const Case& c : {Case{"safe delete", true, 'D'}, Case{"no safe delete", false, '4'}}) {
        SCOPED_TRACE(c.name);
        test::IncomingListsFixture local;
        local.options.incoming.EnableSafeDelete = c.safeDelete;
        // The capital letter differs from the address in the header and in the held records, so
        // the match has to ignore letter case.
        local.sentList.AddSentRecord("TMP004242", kChallengeId, "me@home.example",
                                     "Stranger@far.example", true);
        // Of the three records only the first may change: the second is in state '3' and the third
        // belongs to another account. Their challenge ids are the defaults of addRecord and differ
        // from TMP004242, so the record is found by its address and not by the challenge.
        test::addRecord(local, "0001", "stranger@far.example", '1');
        test::addRecord(local, "0001", "stranger@far.example", '3');
        test::addRecord(local, "0002", "stranger@far.example", '1');
        test::ScriptedCheck scripted(local);
        AWorkMsg& message = scripted.add(report("Mail Delivery System <MAILER-DAEMON@mx.example>",
                                                "X-Failed-Recipients: stranger@far.example\r\n"),
                                         1, 10'000'000);
        analyze(scripted, message);
        EXPECT_TRUE(message.Delete);
        // The bounce of a challenge is dropped without a copy, unlike the other deleted reports in
        // the table further down.
        EXPECT_FALSE(message.SaveCopy);
        EXPECT_THAT(scripted.server->written(), IsEmpty());
        auto held = local.quarantine.lock();
        EXPECT_EQ(local.quarantine.records()[0].MsgState, c.expected);
        EXPECT_EQ(local.quarantine.records()[1].MsgState, '3');
        EXPECT_EQ(local.quarantine.records()[2].MsgState, '1');
        // Exactly one line, matching the single record that was marked.
        EXPECT_THAT(local.incomingLogLines("Deleted message from quarantine for challenge"),
                    ElementsAre("Deleted message from quarantine for challenge delivery error. "
                                "\"From:\" stranger@far.example"));
    }
}

TEST_F(DeliveryErrorTest, FailedRecipientOfOwnMessageIsPassedAndTakenAsCandidate) {
    // The address is that of the sent record with the flag false, so the user's own message has
    // failed and the user has to see the report.
    AWorkMsg& message = check.add(
        report("MAILER-DAEMON@mx.example", "X-Failed-Recipients: friend@near.example\r\n"));
    analyze(check, message);
    EXPECT_TRUE(message.Visible);
    EXPECT_FALSE(message.Delete);
    EXPECT_THAT(fixture.incomingLogLines("Received delivery error"),
                ElementsAre("Received delivery error message. \"To:\" friend@near.example"));
    auto held = fixture.candidates.lock();
    EXPECT_EQ(fixture.candidates.records().size(), 1u);
}

TEST_F(DeliveryErrorTest, UnknownFailedRecipientOfABigReportIsDeletedAsTooBig) {
    // The address fits neither sent record, so the header settles nothing, and at this size the
    // report is not fetched either. Because X-Failed-Recipients is present, not even its beginning
    // is requested, in contrast to the big reports without that field.
    AWorkMsg& message = check.add(
        report("MAILER-DAEMON@mx.example", "X-Failed-Recipients: nobody@else.example\r\n"), 1,
        50'000);
    analyze(check, message);
    EXPECT_TRUE(message.Delete);
    EXPECT_THAT(check.server->written(), IsEmpty());
    EXPECT_THAT(fixture.incomingLogLines("Deleted delivery error message. It's too big"),
                ElementsAre("Deleted delivery error message. It's too big for analyze. \"From:\"  "
                            "MAILER-DAEMON@mx.example"));
}

// The downloaded report is judged by the Message-Ids it quotes and by the signatures.
TEST_F(DeliveryErrorTest, ReportsAreJudgedByTheIdsTheyQuote) {
    struct Case {
        const char* name;
        std::string from;
        std::string quoted;
        std::string reason;
        bool visible;
        bool remove;
        bool saveCopy;
        char heldState;  // of the record whose challenge was quoted
        std::string logPrefix;
    };
    // A quoted challenge id with a matching signature deletes the report without a copy and marks
    // the held record. "451 mailbox temporarily full" matches no signature, so the record stays in
    // state '1' and a copy is kept; its log line names the challenged sender, not the daemon. An
    // id of the user's own message makes the report visible. Foreign ids get it deleted as
    // unmotivated. With no id at all the sender decides: a daemon's report is deleted, a
    // postmaster's is left undecided.
    const std::vector<Case> cases = {
        {"fatal bounce of a challenge", "MAILER-DAEMON@mx.example", std::string(kChallengeId),
         "550 5.1.1 <stranger@far.example>: User unknown", false, true, false, 'D',
         "Deleted challenge delivery error message. \"From:\"  MAILER-DAEMON@mx.example"},
        {"non-fatal bounce of a challenge", "MAILER-DAEMON@mx.example", std::string(kChallengeId),
         "451 mailbox temporarily full", false, true, true, '1',
         "Deleted non-fatal delivery error message. \"From:\" stranger@far.example"},
        {"bounce of the user's own message", "postmaster@mx.example", std::string(kOwnId),
         "550 no such user", true, false, true, '1',
         "Received delivery error message. \"To:\" friend@near.example"},
        {"quoting nothing we sent", "postmaster@mx.example", "<other@else.example>",
         "550 no such user", false, true, true, '1',
         "Deleted unmotivated delivery error message. \"From:\"  postmaster@mx.example"},
        {"daemon quoting nothing at all", "mailer-daemon@mx.example", "", "550 no such user", false,
         true, true, '1',
         "Deleted unmotivated delivery error message. \"From:\"  mailer-daemon@mx.example"},
        {"postmaster quoting nothing at all", "postmaster@mx.example", "", "550 no such user",
         false, false, true, '1', ""},
        {"several quoted ids, ours among them", "MAILER-DAEMON@mx.example",
         "<first@else.example>\r\nMessage-Id: <second@else.example>\r\nMessage-Id: " +
             std::string(kChallengeId),
         "550 5.1.1 user unknown", false, true, false, 'D',
         "Deleted challenge delivery error message. \"From:\"  MAILER-DAEMON@mx.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row changes states and writes log lines, so it gets its own fixture. SetUp filled
        // only the member fixture, hence the signatures and sent records are loaded again here.
        test::IncomingListsFixture local;
        local.data.write("sigs.dat", "user unknown\r\nno such user\r\n");
        local.deliveryErrors.LoadDeliveryErrorSignatures(local.data.path("sigs.dat"), local.ui);
        local.sentList.AddSentRecord("TMP004242", kChallengeId, "me@home.example",
                                     "stranger@far.example", true);
        local.sentList.AddSentRecord("", kOwnId, "me@home.example", "friend@near.example", false);
        // The record belongs to account 0003, not to the account being checked. A quoted challenge
        // id reaches it all the same, whereas the search by failed recipient stays within the
        // account.
        test::addRecord(local, "0003", "stranger@far.example", '1', "TMP004242",
                        std::string(kChallengeId));
        test::ScriptedCheck scripted(local);
        // The answer has to be queued before analyze() runs, since the download happens inside
        // that call.
        scripted.serve(bounceBody(c.quoted, c.reason));
        AWorkMsg& message = scripted.add(report(c.from), 7, 3000);
        analyze(scripted, message);
        // The 7 is the server number given to add(), and the exact match also rules out a second
        // command.
        EXPECT_THAT(scripted.server->written(), ElementsAre("RETR 7"));
        EXPECT_EQ(message.Visible, c.visible);
        EXPECT_EQ(message.Delete, c.remove);
        EXPECT_EQ(message.SaveCopy, c.saveCopy);
        {
            auto held = local.quarantine.lock();
            EXPECT_EQ(local.quarantine.records()[0].MsgState, c.heldState);
        }
        if (c.logPrefix.empty()) {
            EXPECT_TRUE(isUndecided(message));
        } else {
            // Contains with a string wants an equal element, so despite its name logPrefix must
            // hold the complete log text.
            EXPECT_THAT(local.incomingLogTexts(), ::testing::Contains(c.logPrefix));
        }
    }
}

TEST_F(DeliveryErrorTest, ReportThatCannotBeDownloadedIsKeptFromTheClientThisTime) {
    // The error status stands in place of the report, so there is nothing to judge.
    check.server->lines.addLine("-ERR no such message");
    AWorkMsg& message = check.add(report("MAILER-DAEMON@mx.example"));
    analyze(check, message);
    // A failed download is not taken as a verdict: the message is set aside through SecondPage and
    // stays undeleted.
    EXPECT_TRUE(message.SecondPage);
    EXPECT_FALSE(message.Delete);
    EXPECT_THAT(fixture.incomingLogLines("Delivery error message is marked"),
                ElementsAre("Delivery error message is marked to be viewed: downloading error. "
                            "\"From:\"  MAILER-DAEMON@mx.example"));
}

// A report too big to fetch whole is judged by its beginning (TOP) and deleted only when
// that says so; the rest of it is never downloaded.
TEST_F(DeliveryErrorTest, BigReportWithoutFailedRecipientIsJudgedByItsBeginning) {
    struct Case {
        const char* name;
        std::string from;
        std::string quoted;
        bool remove;
    };
    for (const Case& c : {Case{"daemon quoting a challenge", "MAILER-DAEMON@mx.example",
                               std::string(kChallengeId), true},
                          Case{"daemon quoting nothing", "MAILER-DAEMON@mx.example", "", true},
                          Case{"postmaster quoting nothing", "postmaster@mx.example", "", false}}) {
        SCOPED_TRACE(c.name);
        // The fixture with its signatures and sent records is shared by the rows, but every row
        // has a new server and work list, so the command list starts empty.
        test::ScriptedCheck scripted(fixture);
        scripted.serve(bounceBody(c.quoted, "550 user unknown"));
        AWorkMsg& message = scripted.add(report(c.from), 3, 5'000'000);
        analyze(scripted, message);
        // In POP3 this asks for the header of message 3 and at most 256 lines of its body, which
        // here is enough to include the quoted id.
        EXPECT_THAT(scripted.server->written(), ElementsAre("TOP 3 256"));
        EXPECT_EQ(message.Delete, c.remove);
    }
}

TEST_F(DeliveryErrorTest, ReturnPathDecidesWhenFromIsNoDaemon) {
    // With no quoted id the reason text does not matter: a daemon's report that quotes nothing is
    // deleted as unmotivated.
    check.serve(bounceBody("", "whatever"));
    AWorkMsg& message = check.add(
        report("Bob <bob@example.org>", "Return-Path: <MAILER-DAEMON@relay.example>\r\n"));
    analyze(check, message);
    EXPECT_TRUE(message.Delete);
    // The log shows the Return-Path value, brackets included, in place of Bob's address, because
    // that is the field that marked the message as a report.
    EXPECT_THAT(fixture.incomingLogLines("Deleted unmotivated"),
                ElementsAre("Deleted unmotivated delivery error message. \"From:\"  "
                            "<MAILER-DAEMON@relay.example>"));
}

}  // namespace
}  // namespace kestrova

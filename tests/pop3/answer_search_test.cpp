/*
 * Checks FindAnswer(), which decides whether an incoming message answers something sent from here.
 * It looks up the ids of In-Reply-To and References in the sent list: a match with an own message
 * lets the mail pass, a match with a challenge deletes it and releases the sender's held
 * quarantine records. A TMP token in the recipient can lead to a held record as well. The tests
 * fill a fixture's lists first, add a message through ScriptedCheck, and then read the outcome
 * from the message flags, the lists and the log.
 */
#include "pop3/answer_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/block_list_operations.h"
#include "pop3/check_test_support.h"
#include "pop3/work_marks.h"

namespace kestrova {
namespace {

using ::testing::ElementsAre;

// Entered in the sent list with true as last argument, which makes it a challenge whose answer
// releases held mail.
constexpr std::string_view kChallengeId = "<1-2-3-40001me@home.example>";
// Entered with false, as an ordinary sent message, so a reply to it is let through and not
// deleted.
constexpr std::string_view kOwnId = "<own.7@home.example>";

class AnswerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.sentList.AddSentRecord("TMP000123", kChallengeId, "me@home.example",
                                       "Ann@far.example", true);
        fixture.sentList.AddSentRecord("", kOwnId, "me@home.example", "bob@near.example", false);
    }

    // Collects the states in record order under the quarantine lock and returns a copy, which can
    // be compared after the lock is gone.
    std::vector<char> states() {
        auto held = fixture.quarantine.lock();
        std::vector<char> result;
        for (const AKarantinMsg& record : fixture.quarantine.records()) {
            result.push_back(record.MsgState);
        }
        return result;
    }

    // Has to stay above check: members are built in the order of their declaration, and check is
    // constructed from this one.
    test::IncomingListsFixture fixture;
    test::ScriptedCheck check{fixture};
};

TEST_F(AnswerTest, ReplyToOwnMessageIsPassedEvenWithoutBrackets) {
    // The id comes without angle brackets and must still match kOwnId, which is stored with them.
    AWorkMsg& message = check.add(
        "From: Bob <bob@near.example>\r\nIn-Reply-To: own.7@home.example\r\nSubject: re\r\n");
    FindAnswer(check.check, message, message.Header);
    EXPECT_TRUE(message.Visible);
    EXPECT_THAT(fixture.incomingLogLines("Received answer"),
                ElementsAre("Received answer to our message. \"From:\" bob@near.example"));
    auto held = fixture.candidates.lock();
    EXPECT_EQ(fixture.candidates.records().size(), 1u);
}

TEST_F(AnswerTest, BigReplyToOwnMessageGoesBeforeTheUser) {
    // The message below is given the size 20,000, well over this limit. Being a reply to an own
    // message does not exempt it: it goes to SecondPageList for the user to decide and is not made
    // visible yet.
    fixture.options.incoming.ConfirmBigMessages = true;
    fixture.options.incoming.BigMessageSize = 10;
    AWorkMsg& message =
        check.add("From: bob@near.example\r\nIn-Reply-To: <own.7@home.example>\r\n", 4, 20'000);
    FindAnswer(check.check, message, message.Header);
    EXPECT_TRUE(message.SecondPage);
    EXPECT_FALSE(message.Visible);
    ASSERT_EQ(check.state.SecondPageList.size(), 1u);
    EXPECT_EQ(check.state.SecondPageList[0].SpoiledType, kSecondPageBig);
    EXPECT_EQ(check.state.SecondPageList[0].Id, "4");
}

TEST_F(AnswerTest, UnknownInReplyToFallsBackToReferences) {
    test::addRecord(fixture, "0001", "ann@far.example", '1');
    // The sender is also blocked, in different letter case. Answering the challenge has to lift
    // that entry too.
    fixture.blockList.modify([](std::vector<ABlockList>& entries) {
        entries.push_back({"ANN@far.example", "auto", 0, 0});
    });
    // In-Reply-To names an unknown id, and the challenge comes second in References. The search
    // must go on to the next header and look past the first id there.
    AWorkMsg& message = check.add(
        "From: Ann <ann@far.example>\r\nIn-Reply-To: <nothing@else>\r\nReferences: "
        "<first@else> " +
        std::string(kChallengeId) + "\r\n");
    FindAnswer(check.check, message, message.Header);
    EXPECT_TRUE(message.Delete);
    // The answer is deleted, yet a copy of it is asked for.
    EXPECT_TRUE(message.SaveCopy);
    EXPECT_THAT(states(), ElementsAre('3'));
    EXPECT_TRUE(fixture.blockList.entries().empty());
    EXPECT_THAT(fixture.incomingLogLines("Deleted answer"),
                ElementsAre("Deleted answer to our challenge. \"From:\" ann@far.example"));
}

// How the held messages of a sender who answered are released.
TEST_F(AnswerTest, HeldMessagesAreReleasedAsAfterResponseIfManySays) {
    struct Case {
        const char* name;
        int heldCount;
        // Matters only when more than one message is held: 0 leaves the choice to the user (state
        // 6), 1 releases them all (state 3), and 2 also adds the sender to the known list. A
        // single held message is released in any case, and even with 2 nobody is learnt.
        int afterResponse;
        char expected;
        std::size_t knownAdded;
    };
    const Case cases[] = {
        {"one held message, ask", 1, 0, '3', 0},         {"one held message, known", 1, 2, '3', 0},
        {"three held, ask the user", 3, 0, '6', 0},      {"three held, deliver all", 3, 1, '3', 0},
        {"three held, deliver and learn", 3, 2, '3', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs new lists, since released records and learnt senders would carry over to
        // the next.
        test::IncomingListsFixture local;
        local.options.challenge.AfterResponseIfMany = c.afterResponse;
        local.sentList.AddSentRecord("TMP000123", kChallengeId, "me@home.example",
                                     "ann@far.example", true);
        for (int i = 0; i < c.heldCount; ++i) {
            AKarantinMsg& record = test::addRecord(local, "0001", "ann@far.example", '1');
            // Set so that the check further down can show that a release, or a question to the
            // user, empties it.
            record.ChallengeFileName = "chl0001_1_" + std::to_string(i) + ".eml";
        }
        // These three must stay untouched: two are in states other than 1, and the last has 0002
        // in place of 0001. They must not be counted as held either, or a case with one message
        // would be treated as one with many.
        test::addRecord(local, "0001", "ann@far.example", '9');
        test::addRecord(local, "0001", "ann@far.example", 'D');
        test::addRecord(local, "0002", "ann@far.example", '1');
        test::ScriptedCheck scripted(local);
        AWorkMsg& message = scripted.add("From: \"Ann\" <ann@far.example>\r\nIn-Reply-To: " +
                                         std::string(kChallengeId) + "\r\n");
        FindAnswer(scripted.check, message, message.Header);
        EXPECT_TRUE(message.Delete);
        auto held = local.quarantine.lock();
        const auto& records = local.quarantine.records();
        for (int i = 0; i < c.heldCount; ++i) {
            EXPECT_EQ(records[static_cast<std::size_t>(i)].MsgState, c.expected);
            EXPECT_EQ(records[static_cast<std::size_t>(i)].ChallengeFileName, "");
        }
        // The untouched records were added after the held ones, so they begin at index heldCount.
        EXPECT_EQ(records[static_cast<std::size_t>(c.heldCount)].MsgState, '9');
        EXPECT_EQ(records[static_cast<std::size_t>(c.heldCount) + 1].MsgState, 'D');
        EXPECT_EQ(records[static_cast<std::size_t>(c.heldCount) + 2].MsgState, '1');
        ASSERT_EQ(local.known.size(), c.knownAdded);
        if (c.knownAdded > 0) {
            const AFriend known = local.known.snapshot()[0];
            EXPECT_EQ(known.FriendEMail, "ann@far.example");
            // Everything after the colon of the From line is kept, including the leading blank and
            // the quotes, while FriendEMail gets the bare address.
            EXPECT_EQ(known.FriendName, " \"Ann\" <ann@far.example>");
            EXPECT_EQ(known.FriendComment, "Added from Quarantine");
            EXPECT_EQ(known.HisKeyType, "H");
            EXPECT_EQ(known.WherePutHisKey, "TO");
        }
    }
}

// The challenge went to another address than the one answering: both are released and
// learnt; an address differing only in letter case counts once.
TEST_F(AnswerTest, ChallengeAddressAndAnsweringAddressAreBothReleased) {
    struct Case {
        const char* name;
        std::string challengedAddress;
        std::size_t knownAdded;
    };
    for (const Case& c : {Case{"other address", "ann@old.example", 2},
                          Case{"same address in capitals", "ANN@FAR.EXAMPLE", 1}}) {
        SCOPED_TRACE(c.name);
        test::IncomingListsFixture local;
        local.options.challenge.AfterResponseIfMany = 2;
        local.sentList.AddSentRecord("TMP000123", kChallengeId, "me@home.example",
                                     c.challengedAddress, true);
        test::addRecord(local, "0001", "ann@far.example", '1');
        // Held under the challenged address and in state 5, which is released just like state 1.
        test::addRecord(local, "0001", c.challengedAddress, '5');
        test::ScriptedCheck scripted(local);
        // Only References names the challenge; there is no In-Reply-To at all.
        AWorkMsg& message = scripted.add(
            "From: ann@far.example\r\nReferences: " + std::string(kChallengeId) + "\r\n");
        FindAnswer(scripted.check, message, message.Header);
        std::vector<char> result;
        {
            auto held = local.quarantine.lock();
            for (const AKarantinMsg& record : local.quarantine.records()) {
                result.push_back(record.MsgState);
            }
        }
        EXPECT_THAT(result, ElementsAre('3', '3'));
        EXPECT_EQ(local.known.size(), c.knownAdded);
    }
}

TEST_F(AnswerTest, TokenInTheRecipientReleasesItsRecord) {
    // A held record with another token comes first, so the match has to be made by token and not
    // by position.
    test::addRecord(fixture, "0005", "carl@x.example", '1', "TMP777001");
    test::addRecord(fixture, "0001", "dora@y.example", '1', "TMP777002");
    // No id header is present, so the link to the held record is the token in the display name of
    // To.
    AWorkMsg& message =
        check.add("From: dora@y.example\r\nTo: \"TMP777002\" <me@home.example>\r\n");
    FindAnswer(check.check, message, message.Header);
    EXPECT_TRUE(message.Delete);
    EXPECT_THAT(states(), ElementsAre('1', '3'));
}

TEST_F(AnswerTest, NoAnswerLeavesTheMessageUndecided) {
    test::addRecord(fixture, "0001", "dora@y.example", '1', "TMP777002");
    // Three near misses: a token that no record has, an id that is not in the sent list, and
    // nothing but the sender's address. The last one shows that a matching From alone does not
    // release a held message.
    for (const std::string header :
         {"From: dora@y.example\r\nTo: \"TMP123456\" <me@home.example>\r\n",
          "From: dora@y.example\r\nIn-Reply-To: <unknown@x>\r\nTo: me@home.example\r\n",
          "From: dora@y.example\r\nTo: me@home.example\r\n"}) {
        SCOPED_TRACE(header);
        AWorkMsg& message = check.add(header);
        FindAnswer(check.check, message, message.Header);
        EXPECT_TRUE(isUndecided(message));
    }
    // Read once after all three messages, so none of them may have released the record.
    EXPECT_THAT(states(), ElementsAre('1'));
}

}  // namespace
}  // namespace kestrova

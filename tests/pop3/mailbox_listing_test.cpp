/*
 * Drives the mailbox listing, the header download and the line-end conversion. For the first two,
 * a test queues all server replies before the call, so they must stand in the order in which the
 * requests go out. Listing fills the work list in the check's state; header fetching works on
 * pointers to such entries and reports each one to a callback. The conversion is a plain text
 * function and needs no server.
 */
#include "pop3/mailbox_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pop3/check_test_support.h"

namespace kestrova {
namespace {

// The server's listing, answered to STAT, LIST and UIDL in turn.
struct ListingCase {
    const char* name;
    // One flat script: a single line for STAT, then the LIST and UIDL replies, each ending with a
    // lone dot.
    std::vector<std::string> serverLines;
    std::vector<int> numbers;
    // Paired with numbers by position. In the second case UIDL answers in the opposite order to
    // LIST, yet the work list keeps LIST order and each id still reaches its own number.
    std::vector<std::string> uids;
};

TEST(ListMailboxTest, UniqueIdsFindTheirMessages) {
    const std::vector<ListingCase> cases = {
        {"numbers 1..n",
         {"+OK 2 300", "+OK", "1 100", "2 200", ".", "+OK", "1 u1", "2 u2", "."},
         {1, 2},
         {"u1", "u2"}},
        // Sizing a table by the number would take gigabytes for this one line.
        {"a number far beyond the count",
         {"+OK 2 300", "+OK", "1 100", "2000000000 200", ".", "+OK", "2000000000 u2", "1 u1", "."},
         {1, 2000000000},
         {"u1", "u2"}},
        {"an id for a number never listed",
         {"+OK 1 100", "+OK", "1 100", ".", "+OK", "7 u7", "1 u1", "."},
         {1},
         {"u1"}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::IncomingListsFixture fixture;
        fixture.accounts[0].EnableCR = true;
        test::ScriptedCheck check(fixture);
        for (const std::string& line : c.serverLines) {
            check.server->lines.addLine(line);
        }
        ASSERT_EQ(ListMailbox(check.state, check.link, check.context), ListOutcome::Listed);
        std::vector<int> numbers;
        std::vector<std::string> uids;
        for (const AWorkMsg& message : check.state.WorkList) {
            numbers.push_back(message.ServerNumber);
            uids.push_back(message.UniqueId);
        }
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(uids, c.uids);
    }
}

TEST(NormalizeLineEndsTest, EveryLineBreakBecomesCrLf) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A CR and an LF next to each other, in either order, make one break, and pairs are taken from
    // the left: in CR CR LF the first CR stands alone and the other two pair up, giving two
    // breaks. The last row needs explicit lengths because its text holds a NUL.
    const std::vector<Case> cases = {
        {"", ""},
        {"no break", "no break"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},
        {"a\r\r\nb", "a\r\n\r\nb"},
        {"a\r\n\rb", "a\r\n\r\nb"},
        {"a\n\r\nb", "a\r\n\r\nb"},
        {"a\n\n", "a\r\n\r\n"},
        {"\r", "\r\n"},
        {"\n", "\r\n"},
        {"a\r", "a\r\n"},
        {std::string("a\0\rb", 4), std::string("a\0\r\nb", 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeLineEnds(c.text), c.expected) << ::testing::PrintToString(c.text);
    }
}

// Without pipelining the next request goes out once a header is read, before that header
// is visited; after a refusal nothing goes out ahead, so the retry is the only request on
// the wire. Message 2 is refused twice and is unreadable.
TEST(FetchHeadersTest, OneAtATimeSendsTheNextRequestWhileAHeaderIsVisited) {
    test::IncomingListsFixture fixture;
    test::ScriptedCheck scripted(fixture);
    for (int number = 1; number <= 3; ++number) {
        scripted.add({}, number);
    }
    std::vector<AWorkMsg*> messages;
    for (AWorkMsg& message : scripted.state.WorkList) {
        messages.push_back(&message);
    }
    test::FakeLineConnection& server = scripted.server->lines;
    // One reply per request: message 1 succeeds, message 2 uses up both refusals, and message 3
    // gets the last +OK.
    server.addLine("+OK");
    server.addMultiLine({"From: one@example.org", ""});
    server.addLines({"-ERR busy", "-ERR busy", "+OK"});
    server.addMultiLine({"From: three@example.org", ""});

    std::vector<std::vector<std::string>> sentAtVisit;
    std::vector<HeaderOutcome> outcomes;
    EXPECT_TRUE(FetchHeaders(scripted.check, messages, [&](AWorkMsg&, HeaderOutcome outcome) {
        sentAtVisit.push_back(scripted.server->written());
        outcomes.push_back(outcome);
        return true;
    }));

    using Sent = std::vector<std::string>;
    // The second row has no TOP 3 0 yet, because the first refusal stopped the sending ahead. The
    // request for message 3 leaves only after message 2 was visited.
    EXPECT_EQ(sentAtVisit, (std::vector<Sent>{{"TOP 1 0", "TOP 2 0"},
                                              {"TOP 1 0", "TOP 2 0", "TOP 2 0"},
                                              {"TOP 1 0", "TOP 2 0", "TOP 2 0", "TOP 3 0"}}));
    EXPECT_EQ(outcomes, (std::vector<HeaderOutcome>{HeaderOutcome::Read, HeaderOutcome::Unreadable,
                                                    HeaderOutcome::Read}));
    EXPECT_EQ(messages[0]->Header, "From: one@example.org\r\n\r\n");
    EXPECT_EQ(messages[2]->Header, "From: three@example.org\r\n\r\n");
}

}  // namespace
}  // namespace kestrova

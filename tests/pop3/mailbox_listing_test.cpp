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
    std::vector<std::string> serverLines;
    std::vector<int> numbers;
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

}  // namespace
}  // namespace kestrova

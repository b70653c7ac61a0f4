#include "pop3/report_downloads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pop3/check_test_support.h"
#include "pop3/server_reader.h"

namespace kestrova {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

class ReportDownloadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.options.challenge.MaxDeliveryErrorMessageSize = 2000;
        check.state.ServerPipelining = true;
        for (int number = 1; number <= 20; ++number) {
            check.add("From: MAILER-DAEMON@mx.example\r\n", number);
        }
    }

    AWorkMsg& message(int number) { return check.state.WorkList.at(number - 1); }

    test::IncomingListsFixture fixture;
    test::ScriptedCheck check{fixture};
};

// A report taken out of turn goes out after the requests already sent; their replies,
// read first, are kept until their own turn. The beginning of a big report is asked
// for by TOP and cut after its first body bytes.
TEST_F(ReportDownloadsTest, RepliesAreMatchedToTheirRequestsInTheOrderSent) {
    message(3).Size = 5000;  // beyond MaxDeliveryErrorMessageSize
    ReportDownloads downloads(check.check);
    downloads.sendAhead(message(2));
    downloads.sendAhead(message(3));
    std::string longBody(2500, 'y');
    check.serve({"+OK", "report two", ".", "+OK", "Subject: three", "", longBody, "more", ".",
                 "+OK", "report one", "..dot stuffed", "."});

    EXPECT_EQ(downloads.take(message(1)), "report one\r\n.dot stuffed\r\n");
    EXPECT_THAT(check.server->written(), ElementsAre("RETR 2", "TOP 3 62", "RETR 1"));
    EXPECT_EQ(downloads.take(message(2)), "report two\r\n");
    EXPECT_EQ(downloads.take(message(3)), "Subject: three\r\n\r\n" + longBody + "\r\n");
    EXPECT_EQ(check.server->written().size(), 3u);
}

// Requests sent ahead and never taken are read to their end, so that the next command
// gets its own reply.
TEST_F(ReportDownloadsTest, FinishReadsTheRepliesNeverTaken) {
    ReportDownloads downloads(check.check);
    downloads.sendAhead(message(1));
    downloads.sendAhead(message(2));
    check.serve({"+OK", "one", ".", "+OK", "two", ".", "+OK 5 100"});
    EXPECT_EQ(downloads.take(message(1)), "one\r\n");
    downloads.finish();

    ServerReader reader(check.link, check.check.timeout);
    std::string reply;
    EXPECT_EQ(reader.command("STAT", reply), ServerReader::Step::Ok);
    EXPECT_EQ(reply, "+OK 5 100");
}

// A refusal fails its own report only; a connection that ends fails every report still
// owed, each at its turn, and stops the check only when our own side ended it.
TEST_F(ReportDownloadsTest, FailuresStayWithTheirReports) {
    ReportDownloads downloads(check.check);
    for (int number = 1; number <= 4; ++number) {
        downloads.sendAhead(message(number));
    }
    check.serve({"+OK", "one", ".", "-ERR no such message", "+OK", "three"});

    EXPECT_EQ(downloads.take(message(1)), "one\r\n");
    EXPECT_EQ(downloads.take(message(2)), "");
    EXPECT_EQ(downloads.take(message(3)), "");
    EXPECT_EQ(downloads.take(message(4)), "");
    EXPECT_FALSE(check.check.stopped);

    // Our own side ending the connection (the program stopping) stops the check.
    check.server->closed = true;
    EXPECT_EQ(downloads.take(message(5)), "");
    EXPECT_TRUE(check.check.stopped);
}

// Without pipelining nothing goes ahead; with it, at most the pipeline's depth.
TEST_F(ReportDownloadsTest, RoomAheadFollowsThePipeline) {
    ReportDownloads downloads(check.check);
    check.state.ServerPipelining = false;
    EXPECT_FALSE(downloads.roomAhead());
    check.state.ServerPipelining = true;
    for (int number = 1; number <= static_cast<int>(kPipelineDepth); ++number) {
        ASSERT_TRUE(downloads.roomAhead());
        downloads.sendAhead(message(number));
    }
    EXPECT_FALSE(downloads.roomAhead());
    EXPECT_THAT(check.server->written(), SizeIs(kPipelineDepth));
    check.serve({"+OK", "one", "."});
    EXPECT_EQ(downloads.take(message(1)), "one\r\n");
    EXPECT_TRUE(downloads.roomAhead());
}

}  // namespace
}  // namespace kestrova

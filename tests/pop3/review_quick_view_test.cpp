/*
 * Runs quick-view requests against a scripted server and checks what is sent, what the user is
 * asked or told, and what is left for the review. A request is a size and a message number placed
 * in a ReviewExchange; PerformQuickView answers it, sets the number back to 0 and leaves either a
 * result to be taken once or none. The server's reply has to be queued before the call. The last
 * test leaves the exchange out and calls the file writer directly, with a fixed day and chosen
 * random numbers.
 */
#include "pop3/review_quick_view.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/quick_view_file.h"
#include "platform/random_source.h"
#include "platform/review_exchange.h"
#include "pop3/check_test_support.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::IncomingListsFixture;
using test::ScriptedCheck;

// The server's refusal or the connection's error follows directly, so the line break at the end
// belongs to the expected message.
constexpr const char* kCantDownload = "Can't download the message for quick view!\r\n";

// Reads in binary mode, so CR LF pairs are compared exactly as written. A file that cannot be
// opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the queued numbers first, then counts up.
class SequenceRandom final : public RandomSource {
  public:
    // Both ways reduce the number by bound, which must not be 0; a queued 42 comes out as 42 only
    // while bound is above 42.
    std::uint32_t below(std::uint32_t bound) override {
        if (!queued.empty()) {
            const std::uint32_t value = queued.front();
            queued.pop_front();
            return value % bound;
        }
        return m_next++ % bound;
    }
    std::deque<std::uint32_t> queued;

  private:
    std::uint32_t m_next = 100;
};

class ReviewQuickViewTest : public ::testing::Test {
  protected:
    // Runs one request for message 3 of `sizeKb` KiB.
    void request(int sizeKb) {
        // The size decides how the message is fetched and 3 names it. The outcome can be read from
        // exchange as soon as this helper returns.
        exchange.quickViewSizeKb = sizeKb;
        exchange.quickViewRequest = 3;
        PerformQuickView(scripted.check, exchange);
    }

    // scripted is built on fixture, so fixture has to be declared before it.
    IncomingListsFixture fixture;
    ScriptedCheck scripted{fixture};
    ReviewExchange exchange;
};

// Which download a size leads to: Size1 10 KiB, Size2 20 KiB, FirstRows 2.
TEST_F(ReviewQuickViewTest, TheSizeDecidesWhatIsDownloaded) {
    struct Case {
        const char* name;
        int sizeKb;
        bool answerYes;
        bool dontShowAtAll;
        const char* command;  // nullptr: nothing is sent
        bool asked;
        bool tooBigShown;
    };
    // Both limits belong to the lower side: 10 is still fetched without a question and 11 is the
    // first size that asks; 20 is still fetched whole and 21 is the first that gets only the top,
    // here 2 rows of message 3.
    const Case cases[] = {
        {"exactly Size1 without asking", 10, false, false, "RETR 3", false, false},
        {"unknown size", 0, false, false, "RETR 3", false, false},
        {"above Size1, agreed", 11, true, false, "RETR 3", true, false},
        {"above Size1, refused", 11, false, false, nullptr, true, false},
        {"exactly Size2, agreed", 20, true, false, "RETR 3", true, false},
        {"above Size2: the top", 21, false, false, "TOP 3 2", false, false},
        {"above Size2, never shown", 21, false, true, nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own fixture, check and exchange, so that recorded questions, messages
        // and commands do not carry over.
        IncomingListsFixture local;
        local.options.quickView.FirstRows = 2;
        local.options.quickView.DontShowAtAll = c.dontShowAtAll;
        // An answer is queued even where no question is expected; the comparison with questions()
        // tells whether it was asked.
        local.ui.setNextAnswers({c.answerYes});
        ScriptedCheck check(local);
        check.server->lines.addLines({"+OK", "Subject: a", "", "one", "..two", "three", "."});
        ReviewExchange review;
        review.quickViewSizeKb = c.sizeKb;
        review.quickViewRequest = 3;

        PerformQuickView(check.check, review);

        const auto& written = check.server->written();
        if (c.command != nullptr) {
            EXPECT_EQ(written, std::vector<std::string>{c.command});
            const auto result = review.takeQuickViewResult();
            ASSERT_TRUE(result.has_value());
            // The doubled dot of "..two" stays as received, and the closing dot is part of the
            // text, set off by an empty line.
            EXPECT_EQ(result->messageText, "Subject: a\r\n\r\none\r\n..two\r\nthree\r\n\r\n.\r\n");
            EXPECT_FALSE(result->openedExternally);
            EXPECT_LE(review.quickViewPercent, 100);
        } else {
            EXPECT_TRUE(written.empty());
            EXPECT_FALSE(review.takeQuickViewResult().has_value());
        }
        EXPECT_EQ(local.ui.questions(),
                  c.asked ? std::vector<std::string>{"Download the message for quick view?"}
                          : std::vector<std::string>{});
        const auto messages = local.ui.messages();
        // Stops the test on a wrong count, because messages[0] is read next.
        ASSERT_EQ(messages.size(), c.tooBigShown ? 1u : 0u);
        if (c.tooBigShown) {
            EXPECT_EQ(messages[0].text, "The message is too big! Quick view is disabled!");
            EXPECT_EQ(messages[0].caption, "Information");
        }
        // The request is used up on every path, including a refused question and a message that is
        // never shown.
        EXPECT_EQ(review.quickViewRequest, 0);
    }
}

TEST_F(ReviewQuickViewTest, AFailedDownloadIsShownUnlessOurOwnSideEndedIt) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool interrupted;
        const char* shown;  // nullptr: nothing shown
    };
    const std::vector<Case> cases = {
        {"refused", {"-ERR no such message"}, false, "-ERR no such message"},
        {"refused with four characters that are not +OK", {"+OKAY"}, false, "+OKAY"},
        {"connection lost in the middle", {"+OK", "Subject: a"}, false, "Connection closed."},
        {"interrupted", {}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IncomingListsFixture local;
        ScriptedCheck check(local);
        for (const std::string& line : c.lines) {
            check.server->lines.addLine(line);
        }
        // True stands for our own side ending the connection. In the "lost" case it stays false
        // and the two queued lines simply run out, which is reported to the user.
        check.server->closed = c.interrupted;
        ReviewExchange review;
        // 1 KiB lies below the size that asks, so no question comes between the request and the
        // failure.
        review.quickViewSizeKb = 1;
        review.quickViewRequest = 3;

        PerformQuickView(check.check, review);

        EXPECT_FALSE(review.takeQuickViewResult().has_value());
        EXPECT_EQ(review.quickViewRequest, 0);
        const auto messages = local.ui.messages();
        if (c.shown == nullptr) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, std::string(kCantDownload) + c.shown);
            EXPECT_EQ(messages[0].caption, "Error");
            EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        }
    }
}

TEST_F(ReviewQuickViewTest, ProgressNeverPassesOneHundred) {
    fixture.options.quickView.FirstRows = 1;
    scripted.server->lines.addLines({"+OK", "Subject: a", "", "one", "two", "three", "."});
    // 30 KiB is above Size2, so one row is asked for by TOP, yet three body lines arrive.
    request(30);
    EXPECT_EQ(exchange.quickViewPercent, 100);

    // Put back to 0, because the 100 left by the first request would hide a second one that never
    // sets it.
    exchange.quickViewPercent = 0;
    scripted.server->lines.addLines({"+OK", std::string(3000, 'x'), "."});
    request(1);  // said to be 1 KiB, is three
    EXPECT_EQ(exchange.quickViewPercent, 100);
}

// With the external viewer the text goes to a private file in temp/ that the desktop's
// program opens.
TEST_F(ReviewQuickViewTest, ExternalViewerGetsAPrivateFile) {
    struct Case {
        const char* configured;
        const char* used;
    };
    // Letters and digits pass with their case kept. An empty value, one of nine characters, and
    // those with a path, a blank or a semicolon fall back to txt.
    const Case cases[] = {{"eml", "eml"},       {"Html5", "Html5"}, {"", "txt"},
                          {"toolong99", "txt"}, {"../x", "txt"},    {"e ml", "txt"},
                          {"sh;rm", "txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        fixture.options.quickView.ExternalViewer = true;
        fixture.options.quickView.FileExtention = c.configured;
        std::vector<fs::path> opened;
        // Stands in for the desktop and only notes the path. It refers to this round's vector, so
        // it has to be set anew before each request.
        scripted.context.openFile = [&](const fs::path& file) {
            opened.push_back(file);
            return true;
        };
        scripted.server->lines.addLines({"+OK", "Subject: a", "", "body", "."});

        request(1);

        ASSERT_EQ(opened.size(), 1u);
        const fs::path& file = opened[0];
        EXPECT_EQ(file.parent_path(), fixture.data.dir().temp());
        // The name holds the day number, with any fraction after an underscore, then a drawn
        // number of one to four digits, as in QV46000_75-42.txt.
        EXPECT_TRUE(
            std::regex_match(file.filename().string(),
                             std::regex(std::string("QV[0-9]+(_[0-9]+)?-[0-9]{1,4}\\.") + c.used)))
            << file;
        EXPECT_EQ(readFile(file), "Subject: a\r\n\r\nbody\r\n\r\n.\r\n");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask leaves out the file type bits; 0600 lets only the owner read and write.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const auto result = exchange.takeQuickViewResult();
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->openedExternally);
        EXPECT_TRUE(result->messageText.empty());
    }
}

TEST(QuickViewFileTest, ATakenNameIsDrawnAgainAndNeverOverwritten) {
    IncomingListsFixture fixture;
    const DayNumber now = 46000.75;
    const fs::path folder = fixture.data.dir().temp();
    // The writer is expected to fail on a folder that does not exist, as the last check shows, so
    // the folder is made here.
    fs::create_directories(folder);
    SequenceRandom first;
    first.queued = {42};
    const fs::path taken = folder / quickViewFileName(now, first, "txt");
    EXPECT_EQ(taken.filename(), "QV46000_75-42.txt");
    std::ofstream(taken) << "older view";

    SequenceRandom random;
    // 42 leads to the name already taken, so a second draw is needed and gives 7.
    random.queued = {42, 7};
    const auto written = WriteQuickViewFile(folder, "new text", "txt", random, now);

    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->filename(), "QV46000_75-7.txt");
    EXPECT_EQ(readFile(*written), "new text");
    EXPECT_EQ(readFile(taken), "older view");
    EXPECT_FALSE(WriteQuickViewFile(folder / "missing", "x", "txt", random, now).has_value());
}

}  // namespace
}  // namespace kestrova

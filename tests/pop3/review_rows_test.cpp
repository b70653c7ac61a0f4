/*
 * Checks how a message's header and size become a row of the review: the size in whole KiB, the
 * fields decoded, stripped and cut by characters. The last test sends the same kind of data
 * through ReviewDoubtfulMessages and reads the rows back from the scripted user interface.
 */
#include "pop3/review_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_io.h"
#include "pop3/check_test_support.h"
#include "pop3/doubtful_review.h"
#include "pop3/work_marks.h"

namespace kestrova {
namespace {

using test::IncomingListsFixture;
using test::ScriptedCheck;

TEST(ReviewRowsTest, SizeInKilobytesRoundsHalvesToEven) {
    struct Case {
        std::int64_t bytes;
        double kilobytes;
    };
    // 512 bytes are half a KiB and go down to 0, 1536 are 1.5 and go up to 2, 2560 are 2.5 and go
    // down to 2. One byte past a half, as in 513 or 2561, rounds up.
    const Case cases[] = {{0, 0},    {511, 0},  {512, 0},  {513, 1},        {1536, 2},
                          {2560, 2}, {2561, 3}, {3584, 4}, {1048576, 1024}, {1049088, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        EXPECT_EQ(reviewSizeKb(c.bytes), c.kilobytes);
    }
}

TEST(ReviewRowsTest, FieldTextIsDecodedTrimmedAndFreeOfLineBreaksAndTabs) {
    struct Case {
        const char* name;
        std::string header;
        std::string field;
        std::string expected;
    };
    // Line breaks and tabs are removed, not replaced: "first" and "second" join because only a tab
    // stood between them, while the blank that folds the third line stays.
    const std::vector<Case> cases = {
        {"KOI8-R encoded word", "Subject: =?koi8-r?B?8NLJ18XULCDNydI=?=\r\n",
         "SUBJECT:", "Привет, мир"},
        {"UTF-8 word beside plain text", "From: =?utf-8?B?0J/RgNC40LLQtdGC?= <p@x.example>\r\n",
         "FROM:", "Привет <p@x.example>"},
        {"folded value with a tab", "Subject:   first\r\n\tsecond\r\n third  \r\n",
         "SUBJECT:", "firstsecond third"},
        {"tab inside", "To: a\tb@x.example\r\n", "TO:", "ab@x.example"},
        {"missing field", "From: a@x.example\r\n", "TO:", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 400 is longer than any value here, so cutting plays no part.
        EXPECT_EQ(reviewFieldText(c.header, c.field, 400), c.expected);
    }
}

TEST(ReviewRowsTest, LongValuesAreCutToTheirFieldLengthInWholeCharacters) {
    std::string cyrillic;
    for (int i = 0; i < 450; ++i) {
        cyrillic += "ж";
    }
    AMessageHeader entry;
    entry.Id = "7";
    entry.Header = "From: " + cyrillic + "\r\nTo: " + std::string(300, 'a') +
                   "\r\nSubject: " + cyrillic + "\r\n";
    const ReviewRow row = reviewRowOf(entry);
    // Each letter takes two bytes in UTF-8, so a cut after kReviewAddressLength characters lies at
    // twice that many bytes.
    EXPECT_EQ(row.FromField, cyrillic.substr(0, 2 * kReviewAddressLength));
    EXPECT_EQ(row.ToField, std::string(kReviewAddressLength, 'a'));
    EXPECT_EQ(row.SubjectField, cyrillic.substr(0, 2 * kReviewSubjectLength));
    EXPECT_TRUE(isValidUtf8(row.FromField));

    ASpoiledMessageHeader spoiled;
    spoiled.Id = "8";
    spoiled.KeyOrRule = "A rule with a rather long name";
    spoiled.SpoiledType = 1;
    // Of the 30 characters the first 20 are kept.
    EXPECT_EQ(reviewRowOf(spoiled).SpoiledKey, "A rule with a rather");
}

// Without a person the review is answered at once; the rows it was opened with are
// what the window would have shown.
TEST(ReviewRowsTest, TheReviewIsOpenedWithOneRowPerEntry) {
    IncomingListsFixture fixture;
    fixture.options.incoming.BigMessageSize = 2048;
    ScriptedCheck scripted(fixture);
    AWorkMsg& ask = scripted.add(
        "From: =?utf-8?B?0J/RgNC40LLQtdGC?= <p@x.example>\r\nTo: me@home.example\r\n"
        "Subject: =?koi8-r?B?8NLJ18XULCDNydI=?=\r\n",
        3, 2560);
    ask.AwaitingUser = true;
    // This entry becomes the row under possibleSpam; the one made by AddSecondPageEntry below
    // becomes the row under secondPage.
    scripted.state.AskList.push_back({"3", ask.Header, true, true, ask.Size, false});
    AWorkMsg& big = scripted.add("From: big@x.example\r\nSubject: large\r\n", 5, 1536);
    big.SecondPage = true;
    AddSecondPageEntry(scripted.state, big, "Big size", 3);

    EXPECT_EQ(ReviewDoubtfulMessages(scripted.check), ReviewOutcome::Done);

    const auto reviews = fixture.ui.reviewsOpened();
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].accountName, "Test");
    // The option is passed on unchanged, with no conversion like the one for message sizes.
    EXPECT_EQ(reviews[0].bigMessageSizeKb, 2048);
    ASSERT_EQ(reviews[0].possibleSpam.size(), 1u);
    const ReviewRow& first = reviews[0].possibleSpam[0];
    EXPECT_EQ(first.IdField, "3");
    EXPECT_EQ(first.FromField, "Привет <p@x.example>");
    EXPECT_EQ(first.ToField, "me@home.example");
    EXPECT_EQ(first.SubjectField, "Привет, мир");
    // 2560 bytes are 2.5 KiB and the other message's 1536 are 1.5; both go to the even 2.
    EXPECT_EQ(first.MsgSize, 2);
    EXPECT_TRUE(first.SpamFlag);
    EXPECT_FALSE(first.StoreFlag);
    EXPECT_FALSE(first.AddedToKnown);
    ASSERT_EQ(reviews[0].secondPage.size(), 1u);
    const ReviewRow& second = reviews[0].secondPage[0];
    EXPECT_EQ(second.IdField, "5");
    EXPECT_EQ(second.SubjectField, "large");
    EXPECT_EQ(second.MsgSize, 2);
    EXPECT_FALSE(second.SpamFlag);
    EXPECT_EQ(second.SpoiledKey, "Big size");
    EXPECT_EQ(second.SpoiledType, 3);
}

}  // namespace
}  // namespace kestrova

/*
 * Pins down three text scanners with literal inputs: one lists the bracketed values of Message-Id
 * lines, one lists bracketed references found in a text, and one picks out a TMP token with its
 * digits, giving an empty string when there is none.
 */
#include "pop3/reference_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrova {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ReferenceScan, MessageIdQuotes) {
    EXPECT_THAT(messageIdQuotes("x\r\nMessage-Id: <a@b>\r\nmessage-id:\t<c@d> <e>\r\n"),
                ElementsAre("<a@b>", "<c@d> <e>"));
    EXPECT_THAT(messageIdQuotes("MESSAGE-ID:\n<a@b>"), ElementsAre("<a@b>"));
    EXPECT_THAT(messageIdQuotes("Message-Id:\r\n<a@b>"), IsEmpty());  // two line-break characters
    EXPECT_THAT(messageIdQuotes("Message-Id:  <a@b>"), IsEmpty());    // two blanks
    EXPECT_THAT(messageIdQuotes("Message-Id: <>"), IsEmpty());
    EXPECT_THAT(messageIdQuotes("Message-Id: <a@b\r\n>"), IsEmpty());
    EXPECT_THAT(messageIdQuotes("Message-Id: <"), IsEmpty());
}

TEST(ReferenceScan, AngleReferencesAreShortest) {
    EXPECT_THAT(angleReferences(" <a@b> <c@d>"), ElementsAre("<a@b>", "<c@d>"));
    EXPECT_THAT(angleReferences("<a<b>"), ElementsAre("<a<b>"));
    // At least one character must stand between the brackets, so the first > counts as content
    // here and the second one closes.
    EXPECT_THAT(angleReferences("<>x>"), ElementsAre("<>x>"));
    EXPECT_THAT(angleReferences("<a\r\nb>"), IsEmpty());
    EXPECT_THAT(angleReferences("no brackets"), IsEmpty());
}

TEST(ReferenceScan, ChallengeToken) {
    EXPECT_EQ(challengeToken("\"TMP000123\" <me@x>"), "TMP000123");
    // Seven digits follow the letters and six are kept; the letters stay in the case they were
    // found in.
    EXPECT_EQ(challengeToken("tmp1234567"), "tmp123456");
    EXPECT_EQ(challengeToken("TMPX TMP9"), "TMP9");
    EXPECT_EQ(challengeToken("TMP"), "");
    EXPECT_EQ(challengeToken(""), "");
}

}  // namespace
}  // namespace kestrova

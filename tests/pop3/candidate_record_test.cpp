/*
 * Checks how a candidate record turns into one slot of text and back. A slot is eight fields, each
 * ended by a tab: the deleted flag, four texts, the date, the account id and the state. The tests
 * feed hand-written slots to the parser, then send records through the formatter and the parser,
 * and last try the text cleaning on its own.
 */
#include "pop3/candidate_record.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace kestrova {
namespace {

TEST(CandidateSlot, ParsesGoodSlotsAndRefusesBadOnes) {
    struct Case {
        const char* name;
        std::string slot;
        bool good;
        char deleted;
        double date;
        std::int32_t state;
    };
    const std::array cases{
        Case{"live", "0\tA <a@x.org>\t\tme@y.org\thi\t45000.5\t1234\t2\t", true, '0', 45000.5, 2},
        Case{"deleted", "1\tA\t\t\t\t45000\t1234\t0\t", true, '1', 45000, 0},
        Case{"comma separator", "0\tA\t\t\t\t45000,25\t1234\t0\t", true, '0', 45000.25, 0},
        Case{"empty date reads as 0", "0\tA\t\t\t\t\t1234\t1\t", true, '0', 0, 1},
        Case{"state without its last tab", "0\tA\t\t\t\t45000\t1234\t 4", true, '0', 45000, 4},
        Case{"no tab", "0 nothing", false, '0', 0, 0},
        Case{"nothing before the first tab", "\tA\t\t\t\t45000\t1234\t0\t", false, '0', 0, 0},
        Case{"empty account id", "0\tA\t\t\t\t45000\t\t0\t", false, '0', 0, 0},
        Case{"bad date", "0\tA\t\t\t\tyesterday\t1234\t0\t", false, '0', 0, 0},
        Case{"state missing", "0\tA\t\t\t\t45000\t1234\t", false, '0', 0, 0},
        Case{"state not a number", "0\tA\t\t\t\t45000\t1234\tK\t", false, '0', 0, 0},
        Case{"a field's tab missing", "0\tA\t\t\t45000\t1234\t0", false, '0', 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = parseCandidateSlot(c.slot);
        // A bad slot has no record to look into, so a wrong answer here must stop the test before
        // the dereferences below.
        ASSERT_EQ(record.has_value(), c.good);
        if (c.good) {
            EXPECT_EQ(record->Deleted, c.deleted);
            EXPECT_DOUBLE_EQ(record->CandDateReceived, c.date);
            EXPECT_EQ(record->CandState, c.state);
            // Slot text carries no slot number, so a parsed record has 0 until its place in a file
            // is known.
            EXPECT_EQ(record->Recno, 0);
        }
    }
}

TEST(CandidateSlot, RoundTripKeepsEveryField) {
    ACandidate record;
    record.Deleted = '0';
    record.FromText = " \"Ann\" <ann@example.org>";
    record.SenderText = " list@example.org";
    record.ToText = " me@example.net";
    record.SubjectText = " =?utf-8?B?0J/RgNC40LLQtdGC?=";
    record.CandDateReceived = 46003.4375;
    // The id is text: read as a number it would lose its leading zeros.
    record.CandAcountId = "0042";
    record.CandState = kCandidateStateBlocked;

    const auto parsed = parseCandidateSlot(formatCandidateSlot(record));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, record);
}

TEST(CandidateSlot, LongTextsFitTheSlotAndCutOnCharacterBoundaries) {
    ACandidate record;
    // Two-byte characters: a cut in the middle of one would break the text.
    record.FromText = " " + std::string(200, 'a');
    record.SenderText = std::string(100, 's');
    for (std::size_t i = 0; i < 100; ++i) {
        record.SubjectText += "\xD0\xAF";  // Я
    }
    record.ToText = std::string(100, 't');
    record.CandDateReceived = 46003.123456789;
    record.CandAcountId = "12345";
    record.CandState = 1;

    const std::string slot = formatCandidateSlot(record);
    EXPECT_LE(slot.size(), kCandidateSlotSize);
    const auto parsed = parseCandidateSlot(slot);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->FromText.size(), kCandidateFromMax);
    EXPECT_EQ(parsed->SenderText.size(), kCandidateSenderMax);
    EXPECT_EQ(parsed->ToText.size(), kCandidateToMax);
    // Whole two-byte characters can fill the limit exactly only because it is even.
    EXPECT_EQ(parsed->SubjectText.size(), kCandidateSubjectMax);
    EXPECT_EQ(parsed->SubjectText.substr(0, 2), "\xD0\xAF");
    EXPECT_EQ(parsed->CandAcountId, "1234");
    EXPECT_EQ(parsed->CandState, 1);
}

TEST(CandidateSlot, FieldTextDropsTabsBeforeCutting) {
    // Cutting first would keep "a" and a tab, and so end as "a" instead of "ab".
    EXPECT_EQ(candidateFieldText("a\tb\tc", 2), "ab");
    // The text is 1 + 2 + 2 = 5 bytes. A cut at 4 would split the second letter, so the result
    // goes back to 3 bytes.
    EXPECT_EQ(candidateFieldText(" \xD0\xAF\xD0\xAF", 4), " \xD0\xAF");
}

}  // namespace
}  // namespace kestrova

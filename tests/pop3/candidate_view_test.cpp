/*
 * Checks which candidate rows a list filter lets through. A filter joins a period, counted in
 * calendar days back from the given current time, with a search text and its letter-case switch,
 * and a row has to satisfy both. The tests try the periods and the search apart, then together,
 * and also check the period names shown to the user.
 */
#include "pop3/candidate_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "platform/day_number.h"

namespace kestrova {
namespace {

TEST(CandidateFilter, PeriodsCountWholeDays) {
    const DayNumber today = toDayNumber(2026, 12, 12) + 0.01;  // just after midnight
    struct Case {
        CandidatePeriod period;
        std::array<bool, 9> passes;  // rows taken 0..7 days ago (late in the day), then undated
    };
    // Last3Days covers days 0, 1 and 2, and LastWeek days 0 to 6, so a row seven days old is
    // already out. An undated row passes whatever the period.
    const std::array cases{
        Case{CandidatePeriod::All, {true, true, true, true, true, true, true, true, true}},
        Case{CandidatePeriod::Today, {true, false, false, false, false, false, false, false, true}},
        Case{CandidatePeriod::Yesterday,
             {false, true, false, false, false, false, false, false, true}},
        Case{CandidatePeriod::DayBeforeYesterday,
             {false, false, true, false, false, false, false, false, true}},
        Case{CandidatePeriod::Last3Days,
             {true, true, true, false, false, false, false, false, true}},
        Case{CandidatePeriod::LastWeek, {true, true, true, true, true, true, true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(candidatePeriodName(c.period)));
        for (std::size_t daysAgo = 0; daysAgo < c.passes.size(); ++daysAgo) {
            SCOPED_TRACE(daysAgo);
            CandidateRow row;
            // With today at .01, yesterday's row at .99 is only 0.02 of a day old and still has to
            // count as yesterday. A filter on elapsed hours would fail here. The row of day 0 lies
            // later than the current time and still belongs to today.
            row.CandDateReceived =
                daysAgo == 8 ? 0 : std::floor(today) - static_cast<double>(daysAgo) + 0.99;
            const CandidateFilter filter{c.period, "", false};
            EXPECT_EQ(candidateRowPasses(row, filter, today), c.passes[daysAgo]);
        }
    }
}

TEST(CandidateFilter, PeriodNamesComeFromTheCatalogue) {
    EXPECT_EQ(candidatePeriodName(CandidatePeriod::All), "< All records >");
    EXPECT_EQ(candidatePeriodName(CandidatePeriod::DayBeforeYesterday), "The day before yesterday");
    EXPECT_EQ(candidatePeriodName(CandidatePeriod::LastWeek), "Last week");
}

TEST(CandidateFilter, SearchLooksAtFromToAndSubject) {
    CandidateRow row;
    row.CandFromEMail = "Ann <ann@example.org>";
    row.CandSenderEMail = "hidden@list.org";
    row.CandToEMail = "me@home.net";
    row.CandSubject = "Встреча в пятницу";
    row.CandDateReceived = 46000;
    struct Case {
        const char* search;
        bool caseSensitive;
        bool passes;
    };
    const std::array cases{
        Case{"", true, true},
        Case{"ann@", true, true},
        Case{"ANN@", true, false},
        Case{"ANN@", false, true},
        Case{"HOME.NET", false, true},
        Case{"встреча", false, true},  // Cyrillic letters compare without case too
        Case{"встреча", true, false},
        Case{"пятницу", true, true},
        Case{"hidden", false, false},  // the hidden column is not searched
        Case{"nowhere", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.search) + (c.caseSensitive ? " (case)" : " (no case)"));
        // The period is All, so the search text alone decides the result.
        const CandidateFilter filter{CandidatePeriod::All, c.search, c.caseSensitive};
        EXPECT_EQ(candidateRowPasses(row, filter, 46000), c.passes);
    }
}

TEST(CandidateFilter, PeriodAndSearchMustBothHold) {
    CandidateRow row;
    row.CandFromEMail = "ann@example.org";
    row.CandDateReceived = 45990;
    // The search text matches, but the row is ten days old, so the period alone refuses it.
    EXPECT_FALSE(candidateRowPasses(row, {CandidatePeriod::Today, "ann", false}, 46000));
    EXPECT_TRUE(candidateRowPasses(row, {CandidatePeriod::All, "ann", false}, 46000));
    row.CandDateReceived = 46000.3;
    // Both times fall on day 46000, so the different hours do not matter.
    EXPECT_TRUE(candidateRowPasses(row, {CandidatePeriod::Today, "ann", false}, 46000.9));
    EXPECT_FALSE(candidateRowPasses(row, {CandidatePeriod::Today, "bob", false}, 46000.9));
}

}  // namespace
}  // namespace kestrova

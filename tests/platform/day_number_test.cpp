/*
 * Pins down how calendar times map to a day number, a double that counts days from 30 December
 * 1899 with the time of day as its fraction, and how that number is written as text and read back.
 * Tables of dates, values and texts go through the conversions, several of them also through the
 * inverse, so both directions have to agree with each other as well as with fixed results. The
 * tests share no variables and can run in any order; the clock test alone changes process-wide
 * state, the TZ variable, and puts it back.
 */
#include "platform/day_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

TEST(DayNumberTest, CalendarDatesCountFromTheEpoch) {
    struct Case {
        int year, month, day;
        double expected;
    };
    // The dates around 1 March catch a wrong leap rule: 1 January 1900 is 2, and 31 days of
    // January plus 28 of February make 1 March 61, since 1900 has no 29 February. 2100 has none
    // either, while 2000 does.
    const std::vector<Case> cases = {
        {1899, 12, 30, 0},    {1899, 12, 31, 1},   {1900, 1, 1, 2},      {1900, 3, 1, 61},
        {1899, 12, 29, -1},   {2000, 1, 1, 36526}, {2000, 2, 29, 36585}, {2023, 3, 15, 45000},
        {2024, 3, 31, 45382}, {2100, 3, 1, 73110}, {1800, 1, 1, -36522},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        EXPECT_EQ(toDayNumber(c.year, c.month, c.day), c.expected);
        const CalendarTime back = fromDayNumber(c.expected);
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
        EXPECT_EQ(back.hour, 0);
    }
}

TEST(DayNumberTest, TimeOfDayIsTheFraction) {
    struct Case {
        CalendarTime time;
        double expected;
    };
    // For negative values the whole part picks the day and the size of the fraction gives the
    // time: 6:00 on day -1 is -1 - 0.25 = -1.25, where a plain linear count would give -0.75.
    const std::vector<Case> cases = {
        {{2023, 3, 15, 12, 0, 0, 0}, 45000.5},
        {{2023, 3, 15, 6, 0, 0, 0}, 45000.25},
        {{2023, 3, 15, 18, 0, 0, 0}, 45000.75},
        // Before the epoch the fraction still counts forward from midnight.
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_DOUBLE_EQ(toDayNumber(c.time), c.expected);
    }
}

TEST(DayNumberTest, CalendarTimeRoundTripsToTheMillisecond) {
    // 2:30 on 29 March 2026 is skipped by clocks in much of Europe, so the conversion must be pure
    // calendar arithmetic and not pass through local time.
    const std::vector<CalendarTime> times = {
        {2023, 3, 15, 0, 0, 0, 0},      {2023, 3, 15, 23, 59, 59, 999},
        {2024, 2, 29, 12, 34, 56, 789}, {1999, 12, 31, 23, 59, 59, 0},
        {2026, 3, 29, 2, 30, 0, 0},     {1899, 12, 29, 6, 0, 0, 1},
        {1970, 1, 1, 0, 0, 0, 1},
    };
    for (const auto& t : times) {
        SCOPED_TRACE(formatShortDateTime(toDayNumber(t)));
        // The second pass goes through text, which keeps 15 significant digits. Near 45000 that
        // leaves ten decimals, an error of up to about 4 microseconds, so fromDayNumber has to
        // round to the nearest millisecond: cutting off could turn 999 into 998.
        for (bool throughText : {false, true}) {
            DayNumber value = toDayNumber(t);
            if (throughText) {
                const auto parsed = parseDayNumber(formatDayNumber(value));
                ASSERT_TRUE(parsed.has_value());
                value = *parsed;
            }
            const CalendarTime back = fromDayNumber(value);
            EXPECT_EQ(back.year, t.year);
            EXPECT_EQ(back.month, t.month);
            EXPECT_EQ(back.day, t.day);
            EXPECT_EQ(back.hour, t.hour);
            EXPECT_EQ(back.minute, t.minute);
            EXPECT_EQ(back.second, t.second);
            EXPECT_EQ(back.millisecond, t.millisecond);
        }
    }
}

TEST(DayNumberTest, FormatIsShortestDecimalWithPoint) {
    struct Case {
        double value;
        const char* expected;
    };
    // At most 15 significant digits are written, so 45000.1 does not show its binary error, and a
    // value as small as one second is still written without an exponent. Negative zero loses its
    // sign.
    const std::vector<Case> cases = {
        {45000, "45000"},
        {45000.5, "45000.5"},
        {45000.25, "45000.25"},
        {45000.1, "45000.1"},
        {0, "0"},
        {-0.0, "0"},
        {-1.25, "-1.25"},
        {100000, "100000"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {45000.0 + 1.0 / 3.0, "45000.3333333333"},
        {1.0 / 86400.0, "0.0000115740740740741"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatDayNumber(c.value), c.expected);
    }
}

TEST(DayNumberTest, FormattedValuesReadBackExactlyWhenFifteenDigitsSuffice) {
    for (double value : {45000.5, 45000.125, -1.25, 36526.0, 45000.1, 45678.0625}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(parseDayNumber(formatDayNumber(value)), value);
    }
}

TEST(DayNumberTest, EveryFormattedValueReadsBack) {
    // Dates no calendar has still come from a file that loaded: saving must not turn
    // them into a text that no longer loads.
    for (double value : {4.5e64, -4.5e64, 1e300, 1.7976931348623157e308, -1e-300, 5e-324}) {
        // The largest double is the hard case: rounded to 15 digits it becomes
        // 1.79769313486232e308, which is beyond the range of a double and would be refused on
        // reading.
        SCOPED_TRACE(value);
        const std::string text = formatDayNumber(value);
        const std::optional<DayNumber> read = parseDayNumber(text);
        ASSERT_TRUE(read.has_value()) << text;
        // Texts are compared, not values, because rounding to fewer digits may change the value; a
        // second save must then change nothing more.
        EXPECT_EQ(formatDayNumber(*read), text);
    }
}

TEST(DayNumberTest, ParseAcceptsPointOrCommaAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // The standard number readers accept "nan" and "inf", so the parser has to refuse them itself,
    // along with overflow such as 1e999.
    const std::vector<Case> cases = {
        {"45000.5", 45000.5},
        {"45000,5", 45000.5},
        {"45000", 45000.0},
        {" 45000.25\t", 45000.25},
        {"-1.25", -1.25},
        {"-1,25", -1.25},
        {"+2", 2.0},
        {".5", 0.5},
        {"1.15740740740741E-5", 1.15740740740741e-5},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"45000.5x", std::nullopt},
        {"45 000", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,2.3", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(parseDayNumber(c.text), c.expected);
    }
}

TEST(DayNumberTest, ShortDateForms) {
    // The 999 milliseconds show that seconds are cut off, not rounded up to 04.
    const DayNumber value = toDayNumber({2024, 2, 9, 7, 5, 3, 999});
    EXPECT_EQ(formatShortDate(value), "02/09/2024");
    EXPECT_EQ(formatShortDateTime(value), "02/09/2024 07:05:03");
    EXPECT_EQ(formatShortDate(0), "12/30/1899");
    // Values no real file holds read as the epoch instead of overflowing.
    for (double wild : {1e300, -1e300, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(wild);
        EXPECT_EQ(formatShortDate(wild), "12/30/1899");
    }
}

// The date part comes from the local calendar, also on a day whose clock skips an hour.
TEST(DayNumberTest, NowFollowsTheLocalCalendar) {
    const char* oldZone = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer only
    // tells whether TZ was set at all.
    const std::string saved = oldZone ? oldZone : "";
    // Kiritimati is 14 hours ahead of UTC, so for much of the day its date differs from the UTC
    // date, which exposes a conversion that skips the local zone.
    for (const char* zone : {"UTC0", "Europe/Berlin", "America/New_York", "Pacific/Kiritimati"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        // The checks inside are EXPECT, not ASSERT, because an ASSERT would return before TZ is
        // restored.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::time_t before = std::time(nullptr);
            const DayNumber now = nowDayNumber();
            const DayNumber today = todayDayNumber();
            if (std::time(nullptr) != before) {
                continue;  // a second boundary passed; the comparison below would race
            }
            std::tm local{};
            ::localtime_r(&before, &local);
            const CalendarTime calendar = fromDayNumber(now);
            EXPECT_EQ(calendar.year, local.tm_year + 1900);
            EXPECT_EQ(calendar.month, local.tm_mon + 1);
            EXPECT_EQ(calendar.day, local.tm_mday);
            EXPECT_EQ(calendar.hour, local.tm_hour);
            EXPECT_EQ(calendar.minute, local.tm_min);
            EXPECT_EQ(today, toDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
            break;
        }
    }
    if (oldZone) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace kestrova

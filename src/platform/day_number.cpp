#include "platform/day_number.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kestrova {
namespace {

constexpr double kMillisecondsPerDay = 86'400'000.0;
// Room for any finite double in fixed notation (up to 309 integer digits, or 15
// significant digits behind as many as 323 zeros): what formatDayNumber writes must be
// read back by parseDayNumber, or a list saved with an absurd date loses that record.
constexpr std::size_t kLongestDayNumberText = 400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm); the
// date part is taken from the calendar so that a DST change never shifts a day.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

void civilFromDays(long long days, int& year, int& month, int& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));
}

const long long kEpochDays = daysFromCivil(1899, 12, 30);

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool readsBackAs(std::string_view text, double value) {
    double back = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
    return error == std::errc() && end == text.data() + text.size() && back == value;
}

}  // namespace

DayNumber toDayNumber(int year, int month, int day) {
    return static_cast<double>(
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochDays);
}

DayNumber toDayNumber(const CalendarTime& time) {
    const double date = toDayNumber(time.year, time.month, time.day);
    const double milliseconds =
        ((time.hour * 60.0 + time.minute) * 60.0 + time.second) * 1000.0 + time.millisecond;
    const double fraction = milliseconds / kMillisecondsPerDay;
    // Before the epoch the fraction still counts forward from midnight of the date.
    return date < 0 ? date - fraction : date + fraction;
}

CalendarTime fromDayNumber(DayNumber value) {
    // Far beyond any real date (year 275000 and more): read as the epoch rather than
    // overflow the conversions below.
    if (!std::isfinite(value) || std::fabs(value) > 1e8) {
        return {};
    }
    double wholeDays = std::trunc(value);
    long long milliseconds = std::llround(std::fabs(value - wholeDays) * kMillisecondsPerDay);
    if (milliseconds >= static_cast<long long>(kMillisecondsPerDay)) {
        milliseconds -= static_cast<long long>(kMillisecondsPerDay);
        wholeDays += value < 0 ? -1 : 1;
    }
    CalendarTime result;
    civilFromDays(static_cast<long long>(wholeDays) + kEpochDays, result.year, result.month,
                  result.day);
    result.millisecond = static_cast<int>(milliseconds % 1000);
    const long long seconds = milliseconds / 1000;
    result.second = static_cast<int>(seconds % 60);
    result.minute = static_cast<int>(seconds / 60 % 60);
    result.hour = static_cast<int>(seconds / 3600);
    return result;
}

DayNumber nowDayNumber() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    CalendarTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    time.millisecond = static_cast<int>(now.tv_nsec / 1'000'000);
    return toDayNumber(time);
}

DayNumber todayDayNumber() {
    return std::trunc(nowDayNumber());
}

std::string formatDayNumber(DayNumber value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    if (value == 0) {
        return "0";
    }
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    char buffer[kLongestDayNumberText];
    std::string_view best;
    for (int digits = 1; digits <= 15; ++digits) {
        const int decimals = digits - 1 - exponent < 0 ? 0 : digits - 1 - exponent;
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                          std::chars_format::fixed, decimals);
        if (error != std::errc()) {
            continue;
        }
        best = std::string_view(buffer, static_cast<std::size_t>(end - buffer));
        if (readsBackAs(best, value)) {
            break;
        }
    }
    std::string text(best);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    if (text == "-0") {
        text = "0";
    }
    return text;
}

std::optional<DayNumber> parseDayNumber(std::string_view text) {
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > kLongestDayNumberText) {
        return std::nullopt;
    }
    std::string copy(text);
    int separators = 0;
    for (char& c : copy) {
        if (c == ',') {
            c = '.';
        }
        if (c == '.') {
            ++separators;
        }
        const bool allowed =
            (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+';
        if (!allowed) {
            return std::nullopt;
        }
    }
    if (separators > 1) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
    if (error != std::errc() || end != copy.data() + copy.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string formatShortDate(DayNumber value) {
    const CalendarTime time = fromDayNumber(value);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", time.month, time.day, time.year);
    return buffer;
}

std::string formatShortDateTime(DayNumber value) {
    const CalendarTime time = fromDayNumber(value);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", time.month, time.day,
                  time.year, time.hour, time.minute, time.second);
    return buffer;
}

}  // namespace kestrova

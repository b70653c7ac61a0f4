#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// A moment as a count of days since 1899-12-30 in local time: the integer part is
// the date, the fraction the time of day.
using DayNumber = double;

struct CalendarTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

DayNumber nowDayNumber();
// Today at midnight (the integer part of nowDayNumber()).
DayNumber todayDayNumber();

DayNumber toDayNumber(const CalendarTime& time);
DayNumber toDayNumber(int year, int month, int day);
CalendarTime fromDayNumber(DayNumber value);

// Shortest decimal text of up to 15 significant digits, "." as separator; a whole
// day is a bare integer ("45000", "45000.5").
std::string formatDayNumber(DayNumber value);

// Reads a day number written with "." or "," as separator. Surrounding blanks are
// allowed; anything else (empty, garbage, trailing text) gives nullopt.
std::optional<DayNumber> parseDayNumber(std::string_view text);

// "mm/dd/yyyy", the short date form every view shows.
std::string formatShortDate(DayNumber value);
// "mm/dd/yyyy hh:nn:ss".
std::string formatShortDateTime(DayNumber value);

}  // namespace kestrova

#pragma once
// Dates and times as the user writes them.
#include <cstdint>
#include <string>

namespace plat {

// A date-time value (days since 1899-12-30, the time of day as fraction) as
// text: the user's short date, then, unless the time is exactly midnight, one
// blank and the user's long time. The formats come from the LC_TIME locale
// (LC_ALL, LC_TIME, LANG); without one (C or POSIX) the fixed forms
// yyyy-mm-dd and hh:mm:ss are used.
std::string FormatDateTime(double dateTime);

// The local time in force at an instant (seconds since 1970-01-01 UTC) as a DOS
// date-time (date in the high 16 bits, time in the low 16, seconds rounded down
// to two-second steps): the offset is the one of that date (summer or winter
// time), not today's. 0 outside the years 1980 to 2107.
uint32_t LocalDosDateTimeAt(int64_t unixSeconds);

// The local date and time in force at an instant, in any year the system can
// tell (the offset of that date); false where it cannot.
struct LocalTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
bool LocalTimeAt(int64_t unixSeconds, LocalTime& t);

// The ANSI code page of the user's Windows locale: the one that texts without
// a mark of their encoding are read in (1252 for the Western European
// languages). POSIX takes the language of the LC_ALL, LC_CTYPE or LANG locale,
// as wine does (1252 without one); Windows asks the system.
uint32_t AnsiCodePage();

}  // namespace plat

#pragma once
// Dates and times as the user writes them.
#include <string>

namespace plat {

// A date-time value (days since 1899-12-30, the time of day as fraction) as
// text: the user's short date, then, unless the time is exactly midnight, one
// blank and the user's long time. The formats come from the LC_TIME locale
// (LC_ALL, LC_TIME, LANG); without one (C or POSIX) the fixed forms
// yyyy-mm-dd and hh:mm:ss are used.
std::string FormatDateTime(double dateTime);

}  // namespace plat

#pragma once
// Per-machine names for the files an unattended run writes ("/log=",
// "/report="): one share can collect the files of many machines when each
// name carries the machine, the user or the day.
#include <ctime>
#include <string>

struct TRunNameValues {
    std::string ComputerName;  // %COMPUTERNAME%
    std::string UserName;      // %USERNAME%
    std::string Date;          // %DATE%, yyyy-mm-dd
};

// A moment in local time as strftime writes it with `format` (at most 63 characters).
std::string LocalTimeText(std::time_t when, const char* format);

// The values of this machine, this user and today's local date.
TRunNameValues CurrentRunNameValues();
// The values for a given moment (the date in local time).
TRunNameValues RunNameValues(std::time_t now);

// `text` with every %COMPUTERNAME%, %USERNAME% and %DATE% (letter case aside)
// replaced by its value. A value is made safe to stand inside one file name:
// separators, drive colons, wildcards and control characters become '_', and
// a value of dots alone becomes '_', so that no value can climb out of the
// folder the administrator named or point at another drive. Other %...% texts
// stay as they are.
std::string ExpandRunNames(const std::string& text, const TRunNameValues& values);

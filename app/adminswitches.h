#pragma once
// The switches for unattended and administrator use, and the program's exit
// codes. These switches are whole arguments, matched without regard to letter
// case ("/log=" and "/report=" by their prefixes); they and their arguments are taken out of the
// argument list before the other switches are looked for inside the rest, so
// that "/log=/home/x.log" does not count as "/h".
#include <string>
#include <vector>

#include "transfer/updaterun.h"

// The exit codes are the run's (transfer/updaterun.h).
struct TAdminSwitches {
    bool Silent = false;    // "/silent"
    bool DryRun = false;    // "/dry-run"
    bool Rollback = false;  // "/rollback"
    bool Log = false;       // "/log=FILE"
    std::string LogFile;
    bool Report = false;    // "/report=FILE"
    std::string ReportFile;
    // The other arguments, in order, for the substring rules.
    std::vector<std::string> Rest;
};

TAdminSwitches ParseAdminSwitches(const std::vector<std::string>& args);

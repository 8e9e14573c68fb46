#pragma once
// The switches for unattended and administrator use, and the program's exit
// codes. These switches are whole arguments, matched without regard to letter
// case ("/log=" by its prefix); they and their arguments are taken out of the
// argument list before the other switches are looked for inside the rest, so
// that "/log=/home/x.log" does not count as "/h".
#include <string>
#include <vector>

// The exit codes; the README lists them.
enum TExitCode : int {
    ecSuccess = 0,        // nothing failed (an update applied, or the window closed without one)
    ecUpdateFailed = 1,   // the update (or rollback) failed and left the installation unchanged;
                          // a dry run that found a problem the real run would meet
    ecNoDisplay = 2,      // no renderer can run
    ecStartupFailed = 3,  // a start-up failure ("Startup Error" / "Update Error" boxes)
    ecDeclined = 4,       // the user declined or cancelled the update
    ecError = 5,          // an unexpected error reached the exception display
};

struct TAdminSwitches {
    bool Silent = false;    // "/silent"
    bool DryRun = false;    // "/dry-run"
    bool Rollback = false;  // "/rollback"
    bool Log = false;       // "/log=FILE"
    std::string LogFile;
    // The other arguments, in order, for the substring rules.
    std::vector<std::string> Rest;
};

TAdminSwitches ParseAdminSwitches(const std::vector<std::string>& args);

/*
 * Sorts the arguments into the administrator switches, matched whole and without regard to case,
 * with "/log=" and "/report=" matched by prefix; every other argument goes to Rest in its order.
 */
#include "app/adminswitches.h"

#include "platform/text.h"

TAdminSwitches ParseAdminSwitches(const std::vector<std::string>& args) {
    TAdminSwitches s;
    for (const std::string& arg : args) {
        const std::string lower = plat::AsciiLower(arg);
        if (lower == "/silent") {
            s.Silent = true;
        } else if (lower == "/dry-run") {
            s.DryRun = true;
        } else if (lower == "/rollback") {
            s.Rollback = true;
        } else if (lower.compare(0, 5, "/log=") == 0) {
            s.Log = true;
            // The name is cut from the argument as given, not the lowered copy, so "/LOG=C:\A.log"
            // keeps "C:\A.log".
            s.LogFile = arg.substr(5);
        } else if (lower.compare(0, 8, "/report=") == 0) {
            s.Report = true;
            s.ReportFile = arg.substr(8);
        } else {
            s.Rest.push_back(arg);
        }
    }
    return s;
}

#pragma once
// The run report of "/report=FILE": one JSON document per run, for the
// deployment engines that start the updater on many machines and read back
// what happened on each. Its field names are stable (the README lists them,
// with the schema); a field the run has no value for is null, never left out.
#include <cstdint>
#include <string>
#include <vector>

// What the run did to the installation, as one word.
enum class TReportOutcome {
    Updated,     // "updated": files were replaced or added
    Unchanged,   // "unchanged": nothing was written (already current, a dry run, the window closed)
    Declined,    // "declined": the user said no
    Failed,      // "failed": the update or rollback failed; the installation is as it was
    Refused,     // "refused": the run was refused before it started (start-up, signature, lock)
    RolledBack,  // "rolled-back": /rollback put the newest backup back
};
const char* OutcomeName(TReportOutcome o);

// What the run did to one listed file.
enum class TFileAction {
    Added,      // "added": no file was there
    Replaced,   // "replaced": the installed file was replaced
    Unchanged,  // "unchanged": the installed file was already the same; not touched
    Skipped,    // "skipped": not copied (its source is missing, the user declined its folder, or the run failed)
    Removed,    // "removed": a file the update had added, removed by the rollback
};
const char* ActionName(TFileAction a);

struct TReportFile {
    std::string Source;       // Windows name
    std::string Destination;  // Windows name
    TFileAction Action = TFileAction::Skipped;
    uint64_t Size = 0;        // bytes of the source
    std::string Backup;       // where the old file was kept; empty when none was made
};

struct TRunReport {
    std::string ProgramVersion;   // "2.1.0.0"
    std::string Machine;          // the computer name
    std::string User;
    std::vector<std::string> Arguments;
    std::string Started;          // local time, "yyyy-mm-ddThh:mm:ss"
    std::string Ended;
    std::string Mode = "update";  // "update", "dry-run" or "rollback"
    std::string SourceFolder;     // empty: not known (null in the document)
    std::string InstalledFolder;
    std::string VersionBefore;    // the installed executable's version before the run
    std::string VersionAfter;     // and after it
    TReportOutcome Outcome = TReportOutcome::Unchanged;
    int ExitCode = 0;
    std::string FailureCode;      // empty when nothing failed; else one of the README's codes
    std::string FailureText;      // the text the user was shown, on one line
    std::string FailureFile;      // the file concerned, where one is
    std::vector<TReportFile> Files;
};

// The document, UTF-8 JSON ending in a line break.
std::string ReportJson(const TRunReport& report);

// Writes the document whole and durably to `name` (a name starting with '/' is
// a host path, else a Windows name): beside the old one, flushed, renamed over
// it, so a run killed at any moment leaves the old report or the new, never a
// half-written one. False with the system's reason when it cannot.
bool WriteRunReport(const std::string& name, const TRunReport& report, std::string& reason);

// The file version of an executable ("2.0.0.0"); empty when it is not there
// or has no version information.
std::string FileVersionOf(const std::string& name);

// The local time as the report writes it.
std::string ReportTime();

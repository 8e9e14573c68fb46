#pragma once
// The run log of "/log=FILE": a plain-text file that each run appends to, one
// line per event, each line starting with the local date and time
// ("2026-12-14 10:30:05 "). A text of several lines is written on one line,
// its line breaks shown as " | ".
#include <cstdio>
#include <string>
#include <vector>

class TRunLog {
public:
    TRunLog() = default;
    ~TRunLog();
    TRunLog(const TRunLog&) = delete;
    TRunLog& operator=(const TRunLog&) = delete;

    // Opens `name` for appending (a name starting with '/' is a host path;
    // else a Windows name). False, with the system's reason in `reason`, when
    // the file cannot be opened or written.
    bool Open(const std::string& name, std::string& reason);
    bool IsOpen() const { return FFile != nullptr; }
    const std::string& Name() const { return FName; }

    // Writes one line and flushes it, so that a killed run leaves what it did.
    // False when the line could not be written (a full disk): the first such
    // failure goes to standard error with the system's reason, as nobody may
    // be there to see a box; later lines are tried all the same.
    bool Line(const std::string& text);
    // The reason of the first line that could not be written; empty while every line was.
    const std::string& WriteError() const { return FWriteError; }

private:
    std::FILE* FFile = nullptr;
    std::string FName;
    std::string FWriteError;
};

// The process's run log (closed when no "/log=" was given).
TRunLog& RunLog();

// Text on one line: every run of line breaks becomes " | ".
std::string LogText(const std::string& text);

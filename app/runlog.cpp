/*
 * Writes the run log. Open appends to one file per process; each Line is timestamped, put on one
 * line, and flushed at once. Only the first failed write is reported on standard error.
 */
#include "app/runlog.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/paths.h"
#include "platform/text.h"
#include "support/runnames.h"

TRunLog::~TRunLog() {
    if (FFile) std::fclose(FFile);
}

bool TRunLog::Open(const std::string& name, std::string& reason) {
    FName = name;
    // A name starting with '/' is used as written; any other name is mapped to a host path, and an
    // empty result means the drive is not mapped.
    const std::string host = (!name.empty() && name[0] == '/') ? name : plat::HostPath(name);
    if (name.empty() || host.empty()) {
        reason = name.empty() ? "No file name was given." : "The drive of the name is not mapped.";
        return false;
    }
    errno = 0;
    FFile = std::fopen(host.c_str(), "ab");
    if (!FFile) {
        // errno is cleared first, so an old value is never reported; if fopen fails without
        // setting errno, EACCES is named.
        reason = std::strerror(errno ? errno : EACCES);
        return false;
    }
    return true;
}

bool TRunLog::Line(const std::string& text) {
    if (!FFile) return true;
    const std::string line = LocalTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S ") + LogText(text) + "\n";
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), FFile) == line.size() && std::fflush(FFile) == 0;
    if (written) return true;
    const int err = errno ? errno : EIO;
    std::clearerr(FFile);
    if (FWriteError.empty()) {
        FWriteError = std::strerror(err);
        std::fprintf(stderr, "updater: cannot write the log file %s: %s (its lines from here on may be lost)\n",
                     FName.c_str(), FWriteError.c_str());
    }
    return false;
}

TRunLog& RunLog() {
    static TRunLog log;
    return log;
}

std::string LogText(const std::string& text) { return plat::OneLine(text); }

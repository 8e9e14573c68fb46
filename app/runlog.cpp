#include "app/runlog.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/paths.h"
#include "platform/text.h"
#include "toolkit/application.h"
#include "transfer/plan.h"

TRunLog::~TRunLog() {
    if (FFile) std::fclose(FFile);
}

bool TRunLog::Open(const std::string& name, std::string& reason) {
    FName = name;
    const std::string host = (!name.empty() && name[0] == '/') ? name : plat::HostPath(name);
    if (name.empty() || host.empty()) {
        reason = name.empty() ? "No file name was given." : "The drive of the name is not mapped.";
        return false;
    }
    errno = 0;
    FFile = std::fopen(host.c_str(), "ab");
    if (!FFile) {
        reason = std::strerror(errno ? errno : EACCES);
        return false;
    }
    return true;
}

void TRunLog::Line(const std::string& text) {
    if (!FFile) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    const std::string line = stamp + LogText(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), FFile);
    std::fflush(FFile);
}

TRunLog& RunLog() {
    static TRunLog log;
    return log;
}

std::string LogText(const std::string& text) { return plat::OneLine(text); }

void LogPlan(const std::vector<TPlanBatch>& batches) {
    const std::string listing = TUpdatePlan::Listing(batches);
    size_t pos = 0;
    while (pos < listing.size()) {
        const size_t end = listing.find('\n', pos);
        Application->Log("plan " + listing.substr(pos, end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
}

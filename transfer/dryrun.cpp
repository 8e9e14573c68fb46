// The dry run: what an update run into the target folder would do, worked out
// without changing anything. Every folder it would create, every backup and
// copy, and every problem it would meet (a missing source, a destination
// another program holds, a volume without room for the backups and the staged
// copies). The driver shows the lines; the run log gets them in every case.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/diskspace.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/safefiles.h"
#include "platform/text.h"
#include "support/applicationinfo.h"
#include "transfer/backupmanifest.h"
#include "transfer/inplace.h"
#include "transfer/reason.h"
#include "transfer/updaterun.h"

namespace {

bool IsExecutable(const std::string& name) {
    const std::string n = plat::AsciiLower(name);
    for (const char* ext : {".exe", ".dll", ".ocx", ".sys", ".drv", ".cpl", ".scr"}) {
        const size_t len = std::char_traits<char>::length(ext);
        if (n.size() >= len && n.compare(n.size() - len, len, ext) == 0) return true;
    }
    return false;
}

// What the dry run has found so far.
class TDryRunFindings {
public:
    // One file of the plan: the folders its copy and backup would create,
    // the backup, the copy, the room both need.
    void AddFile(const TPlanBatch& b, int i);
    // The destinations that another program holds, the volumes without room.
    void CheckInUseAndSpace();
    // Every folder the update would write in (the journal's, each
    // destination's and each backup's), or the nearest one there of a folder
    // it would make: a file can be made in it (a probe, removed at once).
    void CheckWritable(const std::string& journalFolder);
    std::vector<std::string> Lines(const std::string& target) const;
    bool Clean() const { return FProblems.empty(); }
    // Lines of a later check (after the title) and the problems it found.
    void AddChecks(const std::vector<std::string>& notes, const std::vector<std::string>& problems) {
        FNotes.insert(FNotes.end(), notes.begin(), notes.end());
        FProblems.insert(FProblems.end(), problems.begin(), problems.end());
    }

private:
    std::vector<std::string> FFolders, FBackups, FCopies, FProblems, FInstalled, FInPlace, FNotes;
    size_t FListed = 0;
    std::vector<std::string> FWrittenIn;   // folders the update would write in, in order
    std::set<std::string> FSeenFolders;
    std::map<std::string, uint64_t> FNeeded, FAvailable;   // bytes per volume
    std::map<std::string, std::string> FVolumeOf;          // a volume's first folder, for the text
    TApplicationInfo FInfo{nullptr};

    void MissingFolders(std::string folder);
    void Need(const std::string& name, long long bytes);
};

// The folders on the way to `folder` (ending in a backslash) that do not exist, outermost first.
void TDryRunFindings::MissingFolders(std::string folder) {
    std::vector<std::string> chain;
    plat::FileService& files = plat::Files();
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    while (!folder.empty() && folder.back() != ':' && !files.DirectoryExists(folder)) {
        chain.push_back(folder + "\\");
        const size_t p = folder.find_last_of('\\');
        if (p == std::string::npos) break;
        folder.resize(p);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (FSeenFolders.insert(plat::AsciiUpper(*it)).second) FFolders.push_back(*it);
}

void TDryRunFindings::Need(const std::string& name, long long bytes) {
    std::string volume;
    uint64_t free = 0;
    if (bytes <= 0 || !plat::VolumeFreeSpace(name, volume, free)) return;
    FNeeded[volume] += static_cast<uint64_t>(bytes);
    FAvailable[volume] = free;
    FVolumeOf.emplace(volume, plat::FolderPart(name));
}

void TDryRunFindings::AddFile(const TPlanBatch& b, int i) {
    plat::FileService& files = plat::Files();
    const std::string source = b.SourceOf(i), destination = b.DestinationOf(i);
    // Opened as the copier opens it: only a source that is not there is passed over.
    plat::FileInfo info;
    const plat::FileHandle h = files.OpenSource(source, info);
    if (h == plat::kInvalidHandle) {
        const uint32_t code = plat::GetLastError();
        if (code == plat::ERROR_FILE_NOT_FOUND || code == plat::ERROR_PATH_NOT_FOUND)
            FProblems.push_back("missing source " + source + " (the update passes " + destination + " over)");
        else
            FProblems.push_back("cannot copy " + source + ": " + Reason(code));
        return;
    }
    files.Close(h);
    ++FListed;
    if (AlreadyInPlace(source, destination)) {
        FInPlace.push_back("unchanged " + destination + " (already in place)");
        return;
    }
    const bool installed = files.FileExists(destination);
    MissingFolders(plat::FolderPart(destination));
    FWrittenIn.push_back(plat::FolderPart(destination));
    if (installed && !b.Backup.empty() && !files.FileExists(b.BackupOf(i))) {
        MissingFolders(plat::FolderPart(b.BackupOf(i)));
        FWrittenIn.push_back(plat::FolderPart(b.BackupOf(i)));
        const long long size = FileSizeOf(destination);
        FBackups.push_back("back up " + destination + " -> " + b.BackupOf(i) + " (" + std::to_string(size) + " bytes)");
        Need(b.BackupOf(i), size);
    }
    const long long size = FileSizeOf(source);
    std::string line = "copy " + source + " -> " + destination + " (" + std::to_string(size) + " bytes, " +
                       (installed ? "replaced" : "added");
    if (IsExecutable(source)) {
        FInfo.set_Filename(source);
        line += FInfo.Valid ? ", version " + FInfo.VersionText : std::string(", no version information");
    }
    FCopies.push_back(line + ")");
    // The staged copy sits beside the old file until the commit.
    Need(destination, size);
    if (installed) FInstalled.push_back(destination);
}

void TDryRunFindings::CheckInUseAndSpace() {
    for (const plat::FileUser& u : plat::FindFileUsers(FInstalled)) {
        FProblems.push_back("in use " + u.File + " by " + HolderText(u));
    }
    for (const auto& [volume, bytes] : FNeeded)
        if (bytes > FAvailable[volume])
            FProblems.push_back("not enough free space on the volume of " + FVolumeOf[volume] + ": " +
                                std::to_string(bytes) + " bytes needed, " + std::to_string(FAvailable[volume]) +
                                " bytes free");
}

void TDryRunFindings::CheckWritable(const std::string& journalFolder) {
    plat::FileService& files = plat::Files();
    std::vector<std::string> folders{journalFolder};
    folders.insert(folders.end(), FWrittenIn.begin(), FWrittenIn.end());
    std::set<std::string> probed;
    for (std::string folder : folders) {
        // The nearest folder that is there: a missing one is made inside it.
        while (!folder.empty() && folder.back() == '\\') folder.pop_back();
        while (!folder.empty() && folder.back() != ':' && !files.DirectoryExists(folder)) {
            const size_t p = folder.find_last_of('\\');
            folder = p == std::string::npos ? std::string() : folder.substr(0, p);
        }
        if (folder.empty()) continue;
        folder += '\\';
        if (!probed.insert(plat::AsciiUpper(folder)).second) continue;
        const std::string probe = ZuPath(folder).JoinName("~upd-probe-" + std::to_string(TCopyFile::ProcessNumber()));
        const plat::FileHandle h = files.CreateNew(probe, 0600);
        if (h == plat::kInvalidHandle) {
            FProblems.push_back("cannot write in " + folder + ": " + Reason(plat::GetLastError()));
            continue;
        }
        files.Close(h);
        files.DeleteFile(probe);
    }
}

std::vector<std::string> TDryRunFindings::Lines(const std::string& target) const {
    std::vector<std::string> lines;
    lines.push_back("Dry run of the update of " + target + " (nothing is changed)");
    for (const std::string& n : FNotes) lines.push_back(n);
    for (const std::string& f : FFolders) lines.push_back("create folder " + f);
    for (const std::string& l : FBackups) lines.push_back(l);
    for (const std::string& l : FCopies) lines.push_back(l);
    for (const std::string& l : FInPlace) lines.push_back(l);
    lines.push_back("files to change: " + std::to_string(FListed - FInPlace.size()) + " of " + std::to_string(FListed) +
                    " (" + std::to_string(FInPlace.size()) + " already in place)");
    for (const std::string& p : FProblems) lines.push_back("problem: " + p);
    lines.push_back(FProblems.empty() ? std::string("The update would go through.")
                                      : "The update would not go through: " + std::to_string(FProblems.size()) +
                                            (FProblems.size() == 1 ? " problem." : " problems."));
    return lines;
}

}  // namespace

bool TUpdateRun::DryRun(const std::string& folder, bool backup) {
    std::string target = folder;
    if (!target.empty() && target.back() != '\\') target += '\\';
    FReport.Mode = "dry-run";
    FReport.SourceFolder = FPlan.SourceFolder;
    FReport.InstalledFolder = target;
    FReport.VersionBefore = FReport.VersionAfter = FileVersionOf(ZuPath(target).JoinName(FPlan.ExeName()));
    const std::vector<TPlanBatch> batches = FPlan.Resolve(target, backup);
    LogPlan(batches);
    TDryRunFindings findings;
    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i) findings.AddFile(b, i);
    findings.CheckInUseAndSpace();
    findings.CheckWritable(target);
    if (Hooks.DryRunCheck) {
        std::vector<std::string> notes, problems;
        Hooks.DryRunCheck(batches, notes, problems);
        findings.AddChecks(notes, problems);
    }
    const std::vector<std::string> lines = findings.Lines(target);
    if (!findings.Clean()) {
        FFailed = true;
        RecordFailure("would-fail", lines.back());
    }
    FDriver.ShowDryRun(lines);
    return findings.Clean();
}

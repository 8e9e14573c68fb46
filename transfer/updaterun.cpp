// The run in the order its steps happen: the hold on the installation, the
// update (backups, staging, the in-use check, the commit, the manifest), the
// rollback over the same staging and commit, and the dry run over the same plan.
#include "transfer/updaterun.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/diskspace.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/safefiles.h"
#include "platform/text.h"
#include "support/applicationinfo.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "toolkit/exception.h"
#include "transfer/backupmanifest.h"
#include "transfer/batches.h"
#include "transfer/commit.h"
#include "transfer/inplace.h"
#include "transfer/reason.h"

namespace {

const char kNotApplied[] = "The update has not been applied: the installation was left unchanged.";

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

// One copy of the update as the log and the backup's manifest tell it.
struct TCopyRecord {
    std::string Source, Destination, Backup;
    long long Bytes = -1;
    bool Existed = false;
};

// What each staged file is, taken before the commit changes the destinations.
std::vector<TCopyRecord> CopyRecords(const std::vector<TPlanBatch>& batches, const std::vector<TStagedFile>& staged) {
    // Each destination's place in the plan: the first that names it.
    std::unordered_map<std::string, std::pair<const TPlanBatch*, int>> place;
    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i) place.emplace(plat::AsciiUpper(b.DestinationOf(i)), std::make_pair(&b, i));
    std::vector<TCopyRecord> records;
    for (const TStagedFile& s : staged) {
        TCopyRecord r;
        r.Destination = s.Destination;
        r.Bytes = s.Described ? s.Bytes : FileSizeOf(s.TempName);
        r.Existed = s.Described ? s.Existed : plat::Files().FileExists(s.Destination);
        if (auto it = place.find(plat::AsciiUpper(s.Destination)); it != place.end()) {
            const TPlanBatch& b = *it->second.first;
            const int i = it->second.second;
            r.Source = b.SourceOf(i);
            if (r.Existed && !b.Backup.empty() && plat::Files().FileExists(b.BackupOf(i))) r.Backup = b.BackupOf(i);
        }
        records.push_back(r);
    }
    return records;
}

// Every folder that receives files (the journal's list for a recovery) and every backup's name.
void FoldersAndBackups(const std::vector<TPlanBatch>& batches, std::vector<std::string>& folders,
                       std::vector<std::string>& backups) {
    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i) {
            folders.push_back(plat::FolderPart(b.DestinationOf(i)));
            if (!b.Backup.empty()) {
                folders.push_back(plat::FolderPart(b.BackupOf(i)));
                backups.push_back(b.BackupOf(i));
            }
        }
}

// The manifest of a run that backed up, for a later rollback.
void WriteManifest(TRunDriver& driver, const std::vector<TPlanBatch>& batches, const std::vector<TCopyRecord>& records,
                   const std::string& target) {
    if (batches.empty() || batches.front().Backup.empty()) return;
    TBackupManifest manifest;
    std::string version = batches.front().Backup;
    while (!version.empty() && version.back() == '\\') version.pop_back();
    manifest.Version = version.substr(version.find_last_of('\\') + 1);
    for (const TCopyRecord& r : records)
        if (!r.Existed || !r.Backup.empty()) manifest.Entries.push_back({r.Destination, r.Backup});
    const std::string name = TBackupManifest::NameIn(target);
    if (!plat::Files().ForceDirectories(target + "Backup") || !manifest.Write(name))
        driver.Log("warning: cannot write " + name + ": " + Reason(plat::GetLastError()) +
                   " (this update cannot be rolled back)");
    else
        driver.Log("manifest " + name);
}

uint64_t SizeOrZero(const std::string& name) {
    const long long n = FileSizeOf(name);
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

// Calls Busy(false) on every way out.
struct TBusyScope {
    TRunDriver& D;
    explicit TBusyScope(TRunDriver& d) : D(d) { D.Busy(true); }
    ~TBusyScope() { D.Busy(false); }
};

}  // namespace

const char* FailureCodeOf(uint32_t error) {
    switch (error) {
        case plat::ERROR_DISK_FULL:
        case plat::ERROR_HANDLE_DISK_FULL: return failure::kNoRoom;
        case plat::ERROR_ACCESS_DENIED:
        case plat::ERROR_WRITE_PROTECT: return failure::kAccessDenied;
        case plat::ERROR_SHARING_VIOLATION:
        case plat::ERROR_LOCK_VIOLATION: return failure::kInUse;
        default: return failure::kCopyFailed;
    }
}

TUpdateRun::TUpdateRun(TRunDriver& driver) : FDriver(driver) {}

void TUpdateRun::RecordFailure(const std::string& code, const std::string& text, const std::string& file) {
    if (!FReport.FailureCode.empty()) return;
    FReport.FailureCode = code;
    FReport.FailureText = plat::OneLine(text);
    FReport.FailureFile = file;
}

TUpdateRun::~TUpdateRun() {
    for (const auto& [folder, lock] : FHeld) plat::UnlockFolder(lock);
}

void TUpdateRun::BeginRequest() {
    FFailed = false;
    FDeclined = false;
    FReport.FailureCode.clear();
    FReport.FailureText.clear();
    FReport.FailureFile.clear();
    FRefused = false;
}

TRunOutcome TUpdateRun::Outcome() const {
    if (FStartupFailed) return TRunOutcome::StartupFailed;
    if (FRefused) return TRunOutcome::Refused;
    if (FFailed) return TRunOutcome::Failed;
    if (FDeclined) return TRunOutcome::Declined;
    return TRunOutcome::Nothing;
}

int TUpdateRun::ExitCode() const {
    switch (Outcome()) {
        case TRunOutcome::StartupFailed: return ecStartupFailed;
        case TRunOutcome::Failed: {
            const std::string& code = FReport.FailureCode;
            if (code == failure::kInUse) return ecInUse;
            if (code == failure::kNoRoom) return ecNoRoom;
            if (code == failure::kAccessDenied) return ecAccessDenied;
            return ecUpdateFailed;
        }
        case TRunOutcome::Declined: return ecDeclined;
        case TRunOutcome::Refused: return ecRefused;
        case TRunOutcome::Nothing: break;
    }
    return ecSuccess;
}

void TUpdateRun::LogPlan(const std::vector<TPlanBatch>& batches) {
    const std::string listing = TUpdatePlan::Listing(batches);
    size_t pos = 0;
    while (pos < listing.size()) {
        const size_t end = listing.find('\n', pos);
        FDriver.Log("plan " + listing.substr(pos, end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
}

bool TUpdateRun::Hold(const std::string& folder) {
    const std::string key = plat::AsciiUpper(WithBackslash(folder));
    if (FHeld.count(key)) return true;
    plat::FileHandle lock = plat::kInvalidHandle;
    if (plat::LockFolder(folder.empty() ? std::string(".") : folder, lock)) {
        FHeld[key] = lock;
    } else if (plat::GetLastError() == plat::ERROR_LOCK_VIOLATION) {
        const std::string text =
            "Another update of " + folder + " is running. Wait until it has ended, then start the updater again.";
        FDriver.Ask(text, "Update Error", MB_OK);
        RecordFailure(failure::kLocked, text, folder);
        FFailed = true;
        return false;
    }
    // A folder that cannot be locked (it does not exist yet) has no journal either.
    uint32_t error = 0;
    bool rollback = false;
    const TRecovery r = RecoverUpdate(folder, error, &rollback);
    if (r == TRecovery::None) return true;
    FDriver.Ask(RecoveryText(r, folder, error, rollback),
                r == TRecovery::Failed ? "Update Error" : rollback ? "Rollback" : "Update", MB_OK);
    if (r != TRecovery::Failed) return true;
    RecordFailure(FailureCodeOf(error), RecoveryText(r, folder, error), folder);
    FFailed = true;
    return false;
}

TUpdateResult TUpdateRun::Update(const std::string& target, bool backup) {
    FReport.Mode = "update";
    FReport.SourceFolder = FPlan.SourceFolder;
    FReport.InstalledFolder = target;
    FReport.Files.clear();
    const std::string exe = ZuPath(target).JoinName(FPlan.ExeName());
    FReport.VersionBefore = FReport.VersionAfter = FileVersionOf(exe);
    if (!Hold(target)) return TUpdateResult::NotHeld;
    const std::vector<TPlanBatch> batches = FPlan.Resolve(target, backup);
    LogPlan(batches);
    bool applied;
    {
        TBusyScope busy(FDriver);
        applied = ApplyUpdate(batches, target);
    }
    FReport.VersionAfter = FileVersionOf(exe);
    // A declined backup folder is the user's no; any other failure the run's.
    if (!applied && !FDeclined && !FRefused) {
        (FBackupDeclined ? FDeclined : FFailed) = true;
        if (FBackupDeclined) RecordFailure(failure::kDeclined, "A backup folder was not to be made.");
        RecordFailure(failure::kCopyFailed, kNotApplied);
    }
    return applied ? TUpdateResult::Applied : TUpdateResult::NotApplied;
}

std::vector<TPlanBatch> TUpdateRun::WithoutFilesInPlace(const std::vector<TPlanBatch>& batches) {
    FUnchanged.clear();
    FSkipped.clear();
    std::vector<TPlanBatch> todo;
    for (const TPlanBatch& b : batches) {
        TPlanBatch t = b;
        t.Files.Clear();
        for (int i = 0; i < b.Files.Count(); ++i) {
            if (AlreadyInPlace(b.SourceOf(i), b.DestinationOf(i)))
                FUnchanged.push_back({b.SourceOf(i), b.DestinationOf(i), TFileAction::Unchanged,
                                      SizeOrZero(b.SourceOf(i)), {}});
            else
                t.Files.Add(b.Files[i]);
        }
        todo.push_back(std::move(t));
    }
    return todo;
}

// Every listed file of the update in plan order with what the run did to it:
// the ones written, the ones already in place, and the rest not written.
void TUpdateRun::ReportFiles(const std::vector<TPlanBatch>& batches, const std::vector<TReportFile>& written) {
    std::unordered_map<std::string, TReportFile> known;
    const std::vector<TReportFile>* lists[] = {&FSkipped, &FUnchanged, &written};
    for (const std::vector<TReportFile>* list : lists)
        for (const TReportFile& f : *list) known[plat::AsciiUpper(f.Destination)] = f;
    FReport.Files.clear();
    std::set<std::string> seen;
    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i) {
            const std::string key = plat::AsciiUpper(b.DestinationOf(i));
            if (!seen.insert(key).second) continue;
            auto it = known.find(key);
            FReport.Files.push_back(it != known.end() ? it->second
                                                      : TReportFile{b.SourceOf(i), b.DestinationOf(i),
                                                                    TFileAction::Skipped, SizeOrZero(b.SourceOf(i)), {}});
        }
}

bool TUpdateRun::Verify(const std::vector<TPlanBatch>& batches) {
    std::string refusal;
    if (!Hooks.VerifyBeforeWriting || Hooks.VerifyBeforeWriting(batches, refusal)) return true;
    if (refusal.empty()) return false;  // the hook has shown its box
    FDriver.Log("refused: " + refusal);
    FDriver.Warn(refusal);
    return false;
}

TCopyFile& TUpdateRun::Copier(const std::string& caption, bool staging) {
    // The copier stays with the application object until the program ends.
    auto* copier = new TCopyFile(Application);
    copier->Caption = caption;
    copier->KeepTemporary = staging;
    copier->ConfirmFolder = [this](const std::string& folder) {
        return FDriver.Ask(CreateFolderQuestion(folder), "Confirm", MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
    copier->Report = [this](const TCopyResult& r) { Show(r); };
    copier->FolderMade = [this](const std::string& folder) { FMadeFolders.push_back(folder); };
    copier->ShowProgress = [this](const std::string& caption, const std::string& line) {
        return FDriver.Progress(caption, line);
    };
    return *copier;
}

void TUpdateRun::Show(const TCopyResult& r) {
    switch (r.Kind) {
        case TCopyResult::Done:
        case TCopyResult::SourceMissing:  // only a missing source passes without a word
        case TCopyResult::SourceHeld: return;
        case TCopyResult::OpenFailed:
            RecordFailure(FailureCodeOf(r.Code), r.Text(), r.File);
            // The exception display, as for any file that cannot be opened.
            FDriver.ShowError(std::make_exception_ptr(EInOutError(r.Text(), static_cast<int>(r.Code))));
            return;
        case TCopyResult::FolderDeclined: FDriver.Warn(r.Text()); return;
        case TCopyResult::Failed:
            RecordFailure(FailureCodeOf(r.Code), r.Text(), r.File);
            FDriver.Warn(r.Text());
            return;
    }
}

bool TUpdateRun::BackUp(const TPlanBatch& b) {
    if (b.Backup.empty()) return true;
    TCopyFile& copier = Copier(" Backing up ", false);
    plat::FileService& files = plat::Files();
    // The log names the batch's backups once the batch has ended.
    std::vector<int> made;
    bool ok = true;
    for (int i = 0; ok && i < b.Files.Count(); ++i) {
        copier.CopyFrom = b.DestinationOf(i);
        copier.CopyTo = b.BackupOf(i);
        // An earlier backup of this version holds the older file: it stays.
        if (files.FileExists(copier.CopyTo)) continue;
        TCopyResult r = copier.Copynow();
        // An installed file another program writes: asked until it is free or the user cancels.
        while (r.Kind == TCopyResult::SourceHeld && InUseRetried(b.DestinationOf(i), plat::FindFileUsers({copier.CopyFrom})))
            r = copier.Copynow();
        ok = r.Ok();
        // A backup folder the user would not have made stops the update before anything is replaced.
        if (r.Kind == TCopyResult::FolderDeclined) FBackupDeclined = true;
        if (r.Kind == TCopyResult::Done) made.push_back(i);
    }
    for (const int i : made)
        FDriver.Log("backup " + b.DestinationOf(i) + " -> " + b.BackupOf(i) + " (" +
                    std::to_string(FileSizeOf(b.BackupOf(i))) + " bytes)");
    return ok;
}

// The files of one batch staged beside their destinations through `copier`
// (one copier for the whole run, so that its sweep of a folder for leftovers
// comes before the first file it stages there); the staging hook sees each.
bool TUpdateRun::Stage(TCopyFile& copier, const TPlanBatch& batch, std::vector<TStagedFile>& staged) {
    for (int i = 0; i < batch.Files.Count(); ++i) {
        copier.CopyFrom = batch.SourceOf(i);
        copier.CopyTo = batch.DestinationOf(i);
        const TCopyResult r = copier.Copynow();
        if (!copier.StagedName().empty()) staged.push_back(copier.StagedFile());
        if (r.Kind == TCopyResult::SourceMissing || r.Kind == TCopyResult::FolderDeclined)
            FSkipped.push_back({copier.CopyFrom, copier.CopyTo, TFileAction::Skipped, SizeOrZero(copier.CopyFrom), {}});
        // A folder the user would not have made: that file alone is passed over.
        if (!r.Ok() && r.Kind != TCopyResult::FolderDeclined) return false;
        std::string refusal;
        if (!copier.StagedName().empty() && Hooks.Staged && !Hooks.Staged(staged.back(), refusal)) {
            if (refusal.empty()) return false;  // the hook has shown its box
            FDriver.Log("refused: " + refusal);
            FDriver.Warn(refusal);
            return false;
        }
    }
    return true;
}

// Asks until no other process holds a file that the commit replaces: false
// when the user cancels.
bool TUpdateRun::DestinationsFree(const std::vector<TStagedFile>& staged) {
    // Looked for under the names the copier found them by; named as the update
    // names them. A destination that was not there is in nobody's use. The
    // first look goes by the identities the copier took; after a Retry the
    // files are looked at again.
    std::vector<std::string> names;
    std::vector<plat::FileId> ids;
    bool described = true;
    std::unordered_map<std::string, std::string> shown;
    for (const TStagedFile& s : staged) {
        if (s.Described && !s.Existed) continue;
        const std::string& name = s.Described ? s.DestinationPath : s.Destination;
        names.push_back(name);
        ids.push_back(s.DestinationId);
        described = described && s.Described;
        shown.emplace(name, s.Destination);
    }
    if (names.empty()) return true;
    for (bool first = true;; first = false) {
        const std::vector<plat::FileUser> users =
            first && described ? plat::FindFileUsers(names, ids) : plat::FindFileUsers(names);
        if (users.empty()) return true;
        if (!InUseRetried(shown[users.front().File], users)) return false;
    }
}

bool TUpdateRun::InUseRetried(const std::string& file, const std::vector<plat::FileUser>& users) {
    const std::string holder = users.empty() ? std::string("another program") : HolderText(users.front());
    const std::string text = "Cannot replace " + file + "\r\rThe file is in use by " + holder +
                             ". Close it, then choose Retry; Cancel leaves the installation unchanged.";
    if (FDriver.Ask(text, "Warning", MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY) return true;
    RecordFailure(failure::kInUse, text, file);
    return false;
}

void TUpdateRun::Abandon(TUpdateCommit& commit, const std::vector<TStagedFile>& staged) {
    commit.Abandon(staged);
    for (const std::string& w : commit.Warnings()) FDriver.Log("warning: " + w);
}

bool TUpdateRun::Commit(TUpdateCommit& commit, const std::vector<TStagedFile>& staged,
                        const std::vector<std::string>& durable, const std::vector<std::string>& remove) {
    std::string failed;
    uint32_t error = 0;
    const bool ok = commit.Commit(staged, durable, failed, error, remove);
    for (const std::string& w : commit.Warnings()) FDriver.Log("warning: " + w);
    if (ok) return true;
    const bool removing = std::find(remove.begin(), remove.end(), failed) != remove.end();
    const std::string text = (removing ? "Cannot remove " : "Cannot replace ") + failed + "\r\r" + Reason(error);
    RecordFailure(FailureCodeOf(error), text, failed);
    FDriver.Warn(text);
    return false;
}

bool TUpdateRun::ApplyUpdate(const std::vector<TPlanBatch>& listed, const std::string& target) {
    FBackupDeclined = false;
    FMadeFolders.clear();
    if (!Verify(listed)) {
        if (!FRefused && !FDeclined) FDriver.Warn(kNotApplied);
        return false;
    }
    // A file already installed is neither backed up nor staged nor replaced;
    // an installation that is wholly current gets nothing written at all.
    const std::vector<TPlanBatch> batches = WithoutFilesInPlace(listed);
    size_t count = 0;
    for (const TPlanBatch& b : listed) count += static_cast<size_t>(b.Files.Count());
    FDriver.Log("files to change: " + std::to_string(count - FUnchanged.size()) + " of " + std::to_string(count) +
                " (" + std::to_string(FUnchanged.size()) + " already in place)");
    if (FUnchanged.size() == count) {
        ReportFiles(listed, {});
        return true;
    }
    // Every drive mapping is looked at once for the whole run.
    plat::DriveScope drives;
    TUpdateCommit commit(target);
    std::vector<std::string> folders, backups;
    FoldersAndBackups(batches, folders, backups);
    if (!commit.Begin(folders)) {
        const uint32_t error = plat::GetLastError();
        const std::string text = "Cannot write " + TUpdateJournal::NameIn(target) + "\r\r" + Reason(error);
        RecordFailure(FailureCodeOf(error), text, TUpdateJournal::NameIn(target));
        FDriver.Warn(text);
        ReportFiles(listed, {});
        return false;
    }
    std::vector<TStagedFile> staged;
    std::vector<TReportFile> written;
    bool ok = true;
    // The backups and staged files start on their way to the disk while more
    // are written, so that the commit's first barrier has little left to wait for.
    plat::BackgroundWriteback writeback(TUpdateCommit::ManyFiles(folders.size()) ? folders : std::vector<std::string>());
    try {
        // All backups before the first copy.
        for (const TPlanBatch& b : batches)
            if (ok) ok = BackUp(b);
        TCopyFile& copier = Copier(" Updating ", true);
        for (const TPlanBatch& b : batches)
            if (ok) ok = Stage(copier, b, staged);
        writeback.Stop();
        if (ok) ok = DestinationsFree(staged);
        if (ok) {
            const std::vector<TCopyRecord> records = CopyRecords(batches, staged);
            ok = Commit(commit, staged, backups);
            if (ok) {
                for (const TCopyRecord& r : records) {
                    FDriver.Log("copy " + r.Source + " -> " + r.Destination + " (" + std::to_string(r.Bytes) +
                                " bytes, " + (r.Existed ? "replaced" : "added") + ")");
                    written.push_back({r.Source, r.Destination, r.Existed ? TFileAction::Replaced : TFileAction::Added,
                                       r.Bytes < 0 ? 0 : static_cast<uint64_t>(r.Bytes), r.Backup});
                }
                WriteManifest(FDriver, batches, records, target);
            }
        }
    } catch (...) {
        // The copier's report of a source it cannot open, shown where it was
        // raised; the installation stays as it was all the same.
        Abandon(commit, staged);
        FDriver.ShowError(std::current_exception());
        ok = false;
    }
    ReportFiles(listed, ok ? written : std::vector<TReportFile>());
    if (ok) return true;
    Abandon(commit, staged);
    RemoveMadeFolders();
    if (!FRefused) FDriver.Warn(kNotApplied);
    return false;
}

void TUpdateRun::RemoveMadeFolders() {
    // The innermost first; a folder that holds anything (a file kept for the
    // next start's recovery, another program's) stays.
    plat::FileService& files = plat::Files();
    for (auto it = FMadeFolders.rbegin(); it != FMadeFolders.rend(); ++it)
        if (files.DirectoryExists(*it) && !files.RemoveFolder(*it) && plat::GetLastError() != plat::ERROR_DIR_NOT_EMPTY)
            FDriver.Log("warning: cannot remove the folder " + *it + ": " + Reason(plat::GetLastError()));
    FMadeFolders.clear();
}

// The backups of the manifest staged beside the files they replace and
// committed together under the journal with the removal of the files the
// update added; false, after the boxes, when the installation was left unchanged.
bool TUpdateRun::PutBack(const std::string& target, const TBackupManifest& manifest) {
    TUpdateCommit commit(target, true);
    // The added files still there go in the same commit (moved aside, then removed).
    std::vector<std::string> added;
    for (const TManifestEntry& e : manifest.Entries)
        if (e.Backup.empty() && plat::Files().FileExists(e.Installed)) added.push_back(e.Installed);
    std::vector<TPlanBatch> batches;
    std::vector<std::string> folders;
    for (const TManifestEntry& e : manifest.Entries) {
        if (e.Backup.empty()) continue;
        TPlanBatch b;
        b.List = "rollback";
        b.Source = plat::FolderPart(e.Backup);
        b.Destination = plat::FolderPart(e.Installed);
        b.Files.Add(plat::NamePart(e.Installed));
        folders.push_back(b.Destination);
        batches.push_back(std::move(b));
    }
    bool ok = commit.Begin(folders);
    if (!ok) FDriver.Warn("Cannot write " + TUpdateJournal::NameIn(target) + "\r\r" + Reason(plat::GetLastError()));
    std::vector<TStagedFile> staged;
    plat::BackgroundWriteback writeback(TUpdateCommit::ManyFiles(folders.size()) ? folders : std::vector<std::string>());
    try {
        TCopyFile& copier = Copier(" Rolling back ", true);
        for (const TPlanBatch& b : batches)
            if (ok) ok = Stage(copier, b, staged);
        writeback.Stop();
        if (ok) ok = Commit(commit, staged, {}, added);
    } catch (...) {
        Abandon(commit, staged);
        FDriver.ShowError(std::current_exception());
        ok = false;
    }
    if (!ok) {
        Abandon(commit, staged);
        FDriver.Warn("The backup has not been put back: the installation was left unchanged.");
        return false;
    }
    for (const TStagedFile& s : staged) FDriver.Log("put back " + s.Destination);
    for (const std::string& name : added) FDriver.Log("removed " + name);
    return true;
}

bool TUpdateRun::RefuseRollback(const std::string& text) {
    FDriver.Ask(text, "Rollback", MB_OK);
    RecordFailure("no-backup", text);
    FFailed = true;
    return false;
}

bool TUpdateRun::Rollback(const std::string& folder) {
    const std::string target = WithBackslash(folder);
    FReport.Mode = "rollback";
    FReport.SourceFolder = FPlan.SourceFolder;
    FReport.InstalledFolder = target;
    FReport.Files.clear();
    const std::string exe = ZuPath(target).JoinName(FPlan.ExeName());
    FReport.VersionBefore = FReport.VersionAfter = FileVersionOf(exe);
    const bool done = PutBackNewest(target);
    FReport.VersionAfter = FileVersionOf(exe);
    return done;
}

bool TUpdateRun::PutBackNewest(const std::string& target) {
    plat::FileService& files = plat::Files();
    const std::string name = TBackupManifest::NameIn(target);
    TBackupManifest manifest;
    if (!files.FileExists(name))
        return RefuseRollback("There is no backup of " + target + " to put back: no update that made a backup has "
                              "been applied to it.\r\rNothing was changed.");
    if (!manifest.Read(name))
        return RefuseRollback("The list of the newest backup, " + name + ", cannot be read.\r\rNothing was changed.");
    for (const TManifestEntry& e : manifest.Entries)
        if (!e.Backup.empty() && !files.FileExists(e.Backup))
            return RefuseRollback("The backup is not complete: " + e.Backup + " is missing.\r\rNothing was changed.");

    if (FDriver.Attended() &&
        FDriver.Ask("Do you want to put back " + manifest.Version + " from the backup of " + target +
                        "?\r\rThe files of the last update are replaced by their backups, and the files "
                        "it added are removed.",
                    "Rollback", MB_YESNO) != IDYES) {
        FDeclined = true;
        return false;
    }
    if (!Hold(target)) return false;
    for (const TManifestEntry& e : manifest.Entries)
        FDriver.Log(e.Backup.empty() ? "rollback: remove " + e.Installed + " (added by the update)"
                                     : "rollback: " + e.Backup + " -> " + e.Installed);
    if (!PutBack(target, manifest)) {
        RecordFailure(failure::kCopyFailed, "The backup has not been put back: the installation was left unchanged.");
        FFailed = true;
        return false;
    }
    for (const TManifestEntry& e : manifest.Entries)
        FReport.Files.push_back(e.Backup.empty()
                                    ? TReportFile{{}, e.Installed, TFileAction::Removed, 0, {}}
                                    : TReportFile{e.Backup, e.Installed, TFileAction::Replaced, SizeOrZero(e.Backup), {}});
    FDriver.Ask(manifest.Version + " has been put back.", "Rollback", MB_OK);
    return true;
}

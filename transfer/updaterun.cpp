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

// Calls Busy(false) on every way out.
struct TBusyScope {
    TRunDriver& D;
    explicit TBusyScope(TRunDriver& d) : D(d) { D.Busy(true); }
    ~TBusyScope() { D.Busy(false); }
};

}  // namespace

TUpdateRun::TUpdateRun(TRunDriver& driver) : FDriver(driver) {}

TUpdateRun::~TUpdateRun() {
    for (const auto& [folder, lock] : FHeld) plat::UnlockFolder(lock);
}

void TUpdateRun::BeginRequest() {
    FFailed = false;
    FDeclined = false;
}

TRunOutcome TUpdateRun::Outcome() const {
    if (FStartupFailed) return TRunOutcome::StartupFailed;
    if (FFailed) return TRunOutcome::Failed;
    if (FDeclined) return TRunOutcome::Declined;
    return TRunOutcome::Nothing;
}

int TUpdateRun::ExitCode() const {
    switch (Outcome()) {
        case TRunOutcome::StartupFailed: return ecStartupFailed;
        case TRunOutcome::Failed: return ecUpdateFailed;
        case TRunOutcome::Declined: return ecDeclined;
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
        FDriver.Ask("Another update of " + folder + " is running. Wait until it has ended, then start the updater again.",
                    "Update Error", MB_OK);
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
    FFailed = true;
    return false;
}

TUpdateResult TUpdateRun::Update(const std::string& target, bool backup) {
    if (!Hold(target)) return TUpdateResult::NotHeld;
    const std::vector<TPlanBatch> batches = FPlan.Resolve(target, backup);
    LogPlan(batches);
    bool applied;
    {
        TBusyScope busy(FDriver);
        applied = ApplyUpdate(batches, target);
    }
    // A declined backup folder is the user's no; any other failure the run's.
    if (!applied) (FBackupDeclined ? FDeclined : FFailed) = true;
    return applied ? TUpdateResult::Applied : TUpdateResult::NotApplied;
}

bool TUpdateRun::Verify(const std::vector<TPlanBatch>& batches) {
    std::string refusal;
    if (!Hooks.VerifyBeforeWriting || Hooks.VerifyBeforeWriting(batches, refusal)) return true;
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
            // The exception display, as for any file that cannot be opened.
            FDriver.ShowError(std::make_exception_ptr(EInOutError(r.Text(), static_cast<int>(r.Code))));
            return;
        case TCopyResult::FolderDeclined:
        case TCopyResult::Failed: FDriver.Warn(r.Text()); return;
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
        // A folder the user would not have made: that file alone is passed over.
        if (!r.Ok() && r.Kind != TCopyResult::FolderDeclined) return false;
        std::string refusal;
        if (!copier.StagedName().empty() && Hooks.Staged && !Hooks.Staged(staged.back(), refusal)) {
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
    return FDriver.Ask(text, "Warning", MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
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
    FDriver.Warn((removing ? "Cannot remove " : "Cannot replace ") + failed + "\r\r" + Reason(error));
    return false;
}

bool TUpdateRun::ApplyUpdate(const std::vector<TPlanBatch>& batches, const std::string& target) {
    FBackupDeclined = false;
    FMadeFolders.clear();
    if (!Verify(batches)) {
        FDriver.Warn(kNotApplied);
        return false;
    }
    // Every drive mapping is looked at once for the whole run.
    plat::DriveScope drives;
    TUpdateCommit commit(target);
    std::vector<std::string> folders, backups;
    FoldersAndBackups(batches, folders, backups);
    if (!commit.Begin(folders)) {
        FDriver.Warn("Cannot write " + TUpdateJournal::NameIn(target) + "\r\r" + Reason(plat::GetLastError()));
        return false;
    }
    std::vector<TStagedFile> staged;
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
                for (const TCopyRecord& r : records)
                    FDriver.Log("copy " + r.Source + " -> " + r.Destination + " (" + std::to_string(r.Bytes) +
                                " bytes, " + (r.Existed ? "replaced" : "added") + ")");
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
    if (ok) return true;
    Abandon(commit, staged);
    RemoveMadeFolders();
    FDriver.Warn(kNotApplied);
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
    FFailed = true;
    return false;
}

bool TUpdateRun::Rollback(const std::string& folder) {
    plat::FileService& files = plat::Files();
    const std::string target = WithBackslash(folder);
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
        FFailed = true;
        return false;
    }
    FDriver.Ask(manifest.Version + " has been put back.", "Rollback", MB_OK);
    return true;
}

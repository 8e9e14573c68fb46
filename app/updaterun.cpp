// The update run behind "Go" (and "/go"): the reason for the update, the
// backups, the copies staged beside their destinations, the commit that puts
// them in place together, then the new version started or the display
// refreshed. A failure before the commit leaves the installation as it was.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/frm_main.h"
#include "app/runlog.h"
#include "platform/errors.h"
#include "platform/safefiles.h"
#include "platform/text.h"
#include "support/runapp.h"
#include "support/zupath.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "toolkit/textviewer.h"
#include "transfer/backupmanifest.h"
#include "transfer/batches.h"
#include "transfer/commit.h"
#include "transfer/copyfile.h"

namespace {

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::string Reason(uint32_t code) {
    std::string text = plat::SystemMessage(code);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "Error #: " + std::to_string(code);
    return text;
}

// Asks until no other process holds a file that the commit replaces: false
// when the user cancels.
bool DestinationsFree(const std::vector<TStagedFile>& staged) {
    // Looked for under the names the copier found them by; named as the update
    // names them. A destination that was not there is in nobody's use. The
    // first look goes by the identities the copier took; after a Retry the
    // files are looked at again.
    std::vector<std::string> names;
    std::vector<plat::FileId> ids;
    bool known = true;
    std::unordered_map<std::string, std::string> shown;
    for (const TStagedFile& s : staged) {
        if (s.Known && !s.Existed) continue;
        const std::string& name = s.Known ? s.DestinationAt : s.Destination;
        names.push_back(name);
        ids.push_back(s.DestinationId);
        known = known && s.Known;
        shown.emplace(name, s.Destination);
    }
    if (names.empty()) return true;
    for (bool first = true;; first = false) {
        const std::vector<plat::FileUser> users =
            first && known ? plat::FindFileUsers(names, ids) : plat::FindFileUsers(names);
        if (users.empty()) return true;
        plat::FileUser u = users.front();
        u.File = shown[u.File];
        std::string holder = "another program";
        if (!u.Program.empty()) holder += " (" + u.Program + (u.ProcessId ? ", process " + std::to_string(u.ProcessId) : std::string()) + ")";
        const std::string text = "Cannot replace " + u.File + "\r\rThe file is in use by " + holder +
                                 ". Close it, then choose Retry; Cancel leaves the installation unchanged.";
        if (Application->MessageBox(text, "Warning", MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY) return false;
    }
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
        r.Bytes = s.Known ? s.Bytes : FileSizeOf(s.Staged);
        r.Existed = s.Known ? s.Existed : plat::Files().FileExists(s.Destination);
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

void LogCopies(const std::vector<TCopyRecord>& records) {
    for (const TCopyRecord& r : records)
        Application->Log("copy " + r.Source + " -> " + r.Destination + " (" + std::to_string(r.Bytes) + " bytes, " +
                         (r.Existed ? "replaced" : "added") + ")");
}

// The manifest of a run that backed up, for a later rollback.
void WriteManifest(const std::vector<TPlanBatch>& batches, const std::vector<TCopyRecord>& records,
                   const std::string& target) {
    if (batches.empty() || batches.front().Backup.empty()) return;
    TBackupManifest manifest;
    std::string version = batches.front().Backup;
    while (!version.empty() && version.back() == '\\') version.pop_back();
    manifest.Version = version.substr(version.find_last_of('\\') + 1);
    for (const TCopyRecord& r : records)
        if (!r.Existed || !r.Backup.empty()) manifest.Entries.push_back({r.Destination, r.Backup});
    const std::string name = TBackupManifest::NameIn(target);
    plat::Files().ForceDirectories(target + "Backup");
    if (manifest.Write(name))
        Application->Log("manifest " + name);
    else
        Application->Log("warning: cannot write " + name + ": " + Reason(plat::GetLastError()) +
                         " (this update cannot be rolled back)");
}

// One backup batch, each file it backs up in the log.
bool BackupBatch(const TPlanBatch& b) {
    plat::FileService& files = plat::Files();
    std::vector<bool> had(b.Files.Count());
    for (int i = 0; i < b.Files.Count(); ++i) had[i] = files.FileExists(b.BackupOf(i));
    const bool ok = BackupInto(ZuPath(b.Destination), ZuPath(b.Backup), b.Files);
    for (int i = 0; i < b.Files.Count(); ++i)
        if (!had[i] && files.FileExists(b.BackupOf(i)))
            Application->Log("backup " + b.DestinationOf(i) + " -> " + b.BackupOf(i) + " (" +
                             std::to_string(FileSizeOf(b.BackupOf(i))) + " bytes)");
    return ok;
}

// While it lives, a window takes no input (its controls disabled, Enter, Esc
// and the close box ignored) and shows the busy cursor.
class TBusyWindow {
public:
    explicit TBusyWindow(TForm* form) : FForm(form), FEnabled(form->Enabled()), FCursor(form->Cursor()) {
        FForm->Enabled = false;
        FForm->Cursor = crHourGlass;
    }
    ~TBusyWindow() {
        FForm->Cursor = FCursor;
        FForm->Enabled = FEnabled;
    }
    TBusyWindow(const TBusyWindow&) = delete;
    TBusyWindow& operator=(const TBusyWindow&) = delete;

private:
    TForm* FForm;
    bool FEnabled;
    TCursor FCursor;
};

}  // namespace

bool TfrmMain::HoldInstallation(const std::string& folder) {
    const std::string key = plat::AsciiUpper(WithBackslash(folder));
    if (FHeld.count(key)) return true;
    plat::FileHandle lock = plat::kInvalidHandle;
    if (plat::LockFolder(folder.empty() ? std::string(".") : folder, lock)) {
        FHeld[key] = lock;
    } else if (plat::GetLastError() == plat::ERROR_LOCK_VIOLATION) {
        Application->MessageBox("Another update of " + folder +
                                    " is running. Wait until it has ended, then start the updater again.",
                                "Update Error", MB_OK);
        FUpdateFailed = true;
        return false;
    }
    // A folder that cannot be locked (it does not exist yet) has no journal either.
    uint32_t error = 0;
    const TRecovery r = RecoverUpdate(folder, error);
    if (r == TRecovery::None) return true;
    Application->MessageBox(RecoveryText(r, folder, error), r == TRecovery::Failed ? "Update Error" : "Update", MB_OK);
    if (r != TRecovery::Failed) return true;
    FUpdateFailed = true;
    return false;
}

bool TfrmMain::ApplyUpdate(const std::vector<TPlanBatch>& batches, const std::string& target) {
    // Every drive mapping is looked at once for the whole run.
    plat::DriveScope drives;
    TUpdateCommit commit(target);
    std::vector<std::string> folders, backups;
    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i) {
            folders.push_back(plat::FolderPart(b.DestinationOf(i)));
            if (!b.Backup.empty()) {
                folders.push_back(plat::FolderPart(b.BackupOf(i)));
                backups.push_back(b.BackupOf(i));
            }
        }
    if (!commit.Begin(folders)) {
        MessageDlg("Cannot write " + TUpdateJournal::NameIn(target) + "\r\r" + Reason(plat::GetLastError()),
                   mtWarning, mbOK);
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
            if (ok && !b.Backup.empty()) ok = BackupBatch(b);
        // One copier stages every list, so that its sweep of a folder for
        // leftovers comes before the first file it stages there.
        auto* copier = new TCopyFile(Application);
        copier->Caption = " Updating ";
        for (const TPlanBatch& b : batches)
            if (ok) ok = StageFiles(*copier, ZuPath(b.Source), ZuPath(b.Destination), b.Files, staged);
        writeback.Stop();
        if (ok) ok = DestinationsFree(staged);
        if (ok) {
            std::string failed;
            uint32_t error = 0;
            const std::vector<TCopyRecord> records = CopyRecords(batches, staged);
            if (!commit.Commit(staged, backups, failed, error)) {
                MessageDlg("Cannot replace " + failed + "\r\r" + Reason(error), mtWarning, mbOK);
                ok = false;
            } else {
                LogCopies(records);
                WriteManifest(batches, records, target);
            }
        }
    } catch (...) {
        // The copier's report of a source it cannot open, shown where it was
        // raised; the installation stays as it was all the same.
        commit.Abandon(staged);
        Application->HandleException(std::current_exception());
        ok = false;
    }
    if (ok) return true;
    commit.Abandon(staged);
    MessageDlg("The update has not been applied: the installation was left unchanged.", mtWarning, mbOK);
    return false;
}

void TfrmMain::btnGoClick(TObject* Sender) {
    // One launcher for the whole run, released on every way out.
    std::unique_ptr<TRunApp> runApp(new TRunApp());
    const std::string source = FUpdaterFile.FolderPart();
    FUpdateFailed = false;
    FDeclined = false;

    ZuFilename reason("Reason For Update.txt");
    reason.MoveToFolder(source);
    if (reason.Exists() && Application->Unattended) {
        // Nobody is there to read it: the log names it and the update goes on.
        Application->Log("reason for the update: " + reason.Text + " (not opened)");
    } else if (reason.Exists()) {
        Application->Note("open", reason.Text);
        try {
            runApp->ShellOpen(reason.Text);
        } catch (const ZuErrorMessage&) {
            // No program to open it with (or the one there failed): the
            // program's own text window shows it, and the question follows.
            if (!ShowTextFile(reason.Text)) throw;
        }
        if (Application->MessageBox("Do you still want to do the update?", "Update", MB_YESNO) != IDYES) {
            FDeclined = true;
            if (FGo) Close();
            return;
        }
    }

    const std::string target = WithBackslash(edAppPath->Text());
    const std::string exeName = FPlan.ExeName();
    if (!HoldInstallation(target)) {
        if (FGo) Close();
        return;
    }

    const std::vector<TPlanBatch> batches = FPlan.Resolve(target, cbBackup->Checked());
    LogPlan(batches);
    bool applied;
    {
        TBusyWindow busy(this);
        applied = ApplyUpdate(batches, target);
    }
    if (!applied) {
        FUpdateFailed = true;
        ShowVersionInfo(ZuFilename(exeName));
        return;
    }

    bool launch = FRestart;
    if (!launch && !Application->Unattended)
        launch = Application->MessageBox("Do you want to launch the new Version?", "Launch New Version", MB_YESNO) == IDYES;
    if (launch) {
        // Quoted, so that a folder with blanks cannot start another program.
        const std::string commandLine = "\"" + target + exeName + "\"";
        Application->Note("run", target + exeName);
        runApp->Run(commandLine);
        Close();
    } else {
        ShowVersionInfo(ZuFilename(exeName));
    }
}

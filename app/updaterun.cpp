// The update run behind "Go" (and "/go"): the reason for the update, the
// backups, the copies staged beside their destinations, the commit that puts
// them in place together, then the new version started or the display
// refreshed. A failure before the commit leaves the installation as it was.
#include <cctype>
#include <memory>
#include <string>

#include "app/frm_main.h"
#include "platform/errors.h"
#include "platform/safefiles.h"
#include "support/runapp.h"
#include "support/zupath.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "transfer/batches.h"
#include "transfer/commit.h"
#include "transfer/copyfile.h"

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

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

std::string FolderPartOf(const std::string& name) {
    const size_t p = name.find_last_of("\\:");
    return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

// Asks until no other process holds a file that the commit replaces: false
// when the user cancels.
bool DestinationsFree(const std::vector<TStagedFile>& staged) {
    std::vector<std::string> names;
    for (const TStagedFile& s : staged) names.push_back(s.Destination);
    for (;;) {
        const std::vector<plat::FileUser> users = plat::FindFileUsers(names);
        if (users.empty()) return true;
        const plat::FileUser& u = users.front();
        std::string holder = "another program";
        if (!u.Program.empty()) holder += " (" + u.Program + (u.ProcessId ? ", process " + std::to_string(u.ProcessId) : std::string()) + ")";
        const std::string text = "Cannot replace " + u.File + "\r\rThe file is in use by " + holder +
                                 ". Close it, then choose Retry; Cancel leaves the installation unchanged.";
        if (Application->MessageBox(text, "Warning", MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY) return false;
    }
}

}  // namespace

bool TfrmMain::HoldInstallation(const std::string& folder) {
    const std::string key = Upper(WithBackslash(folder));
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
    TUpdateCommit commit(target);
    std::vector<std::string> folders, backups;
    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i) {
            folders.push_back(FolderPartOf(b.DestinationOf(i)));
            if (!b.Backup.empty()) {
                folders.push_back(FolderPartOf(b.BackupOf(i)));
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
    try {
        // All backups before the first copy.
        for (const TPlanBatch& b : batches)
            if (ok && !b.Backup.empty()) ok = BackupInto(ZuPath(b.Destination), ZuPath(b.Backup), b.Files);
        // One copier stages every list, so that its sweep of a folder for
        // leftovers comes before the first file it stages there.
        auto* copier = new TCopyFile(Application);
        copier->Caption = " Updating ";
        for (const TPlanBatch& b : batches)
            if (ok) ok = StageFiles(*copier, ZuPath(b.Source), ZuPath(b.Destination), b.Files, staged);
        if (ok) ok = DestinationsFree(staged);
        if (ok) {
            std::string failed;
            uint32_t error = 0;
            if (!commit.Commit(staged, backups, failed, error)) {
                MessageDlg("Cannot replace " + failed + "\r\r" + Reason(error), mtWarning, mbOK);
                ok = false;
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

    ZuFilename reason("Reason For Update.txt");
    reason.MoveToFolder(source);
    if (reason.Exists()) {
        Application->Note("open", reason.Text);
        runApp->ShellOpen(reason.Text);
        if (Application->MessageBox("Do you still want to do the update?", "Update", MB_YESNO) != IDYES) {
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
    if (!ApplyUpdate(batches, target)) {
        FUpdateFailed = true;
        ShowVersionInfo(ZuFilename(exeName));
        return;
    }

    bool launch = FRestart;
    if (!launch)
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

// The rollback ("/rollback"): the newest backup of the installed application
// put back through the same journalled commit as an update, so that it lands
// whole or not at all; then the files that update added are removed. What the
// backup holds and which files were added comes from the manifest the update
// wrote (transfer/backupmanifest.h); without one there is nothing to put back.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/safefiles.h"
#include "platform/text.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "transfer/backupmanifest.h"
#include "transfer/batches.h"
#include "transfer/commit.h"
#include "transfer/copyfile.h"

namespace {

std::string Reason(uint32_t code) {
    std::string text = plat::SystemMessage(code);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "Error #: " + std::to_string(code);
    return text;
}

// The backups of the manifest staged beside the files they replace and
// committed together under the journal; false, after the boxes, when the
// installation was left unchanged.
bool PutBack(const std::string& target, const TBackupManifest& manifest) {
    TUpdateCommit commit(target);
    std::vector<std::string> folders;
    for (const TManifestEntry& e : manifest.Entries)
        if (!e.Backup.empty()) folders.push_back(plat::FolderPart(e.Installed));
    bool ok = commit.Begin(folders);
    if (!ok)
        MessageDlg("Cannot write " + TUpdateJournal::NameIn(target) + "\r\r" + Reason(plat::GetLastError()), mtWarning,
                   mbOK);
    std::vector<TStagedFile> staged;
    plat::BackgroundWriteback writeback(TUpdateCommit::ManyFiles(folders.size()) ? folders : std::vector<std::string>());
    try {
        auto* copier = new TCopyFile(Application);
        copier->Caption = " Rolling back ";
        for (const TManifestEntry& e : manifest.Entries) {
            if (!ok || e.Backup.empty()) continue;
            TStringList one;
            one.Add(plat::NamePart(e.Installed));
            ok = StageFiles(*copier, ZuPath(plat::FolderPart(e.Backup)), ZuPath(plat::FolderPart(e.Installed)), one, staged);
        }
        writeback.Stop();
        if (ok) {
            std::string failed;
            uint32_t error = 0;
            if (!commit.Commit(staged, {}, failed, error)) {
                MessageDlg("Cannot replace " + failed + "\r\r" + Reason(error), mtWarning, mbOK);
                ok = false;
            }
        }
    } catch (...) {
        commit.Abandon(staged);
        Application->HandleException(std::current_exception());
        ok = false;
    }
    if (!ok) {
        commit.Abandon(staged);
        MessageDlg("The backup has not been put back: the installation was left unchanged.", mtWarning, mbOK);
        return false;
    }
    for (const TStagedFile& s : staged) Application->Log("put back " + s.Destination);
    return true;
}

// Removes the files the update added (once the backup is in place); the ones
// that stay, each on a line of its own with the reason.
std::string RemoveAdded(const TBackupManifest& manifest) {
    plat::FileService& files = plat::Files();
    std::string notRemoved;
    for (const TManifestEntry& e : manifest.Entries)
        if (e.Backup.empty() && files.FileExists(e.Installed)) {
            if (files.DeleteFile(e.Installed))
                Application->Log("removed " + e.Installed);
            else
                notRemoved += "\r" + e.Installed + ": " + Reason(plat::GetLastError());
        }
    return notRemoved;
}

}  // namespace

void TfrmMain::RunRollback() {
    plat::FileService& files = plat::Files();
    std::string target = edAppPath->Text();
    if (!target.empty() && target.back() != '\\') target += '\\';
    const std::string name = TBackupManifest::NameIn(target);
    auto refuse = [this](const std::string& text) {
        Application->MessageBox(text, "Rollback", MB_OK);
        FUpdateFailed = true;
        Close();
    };

    TBackupManifest manifest;
    if (!files.FileExists(name)) {
        refuse("There is no backup of " + target + " to put back: no update that made a backup has been applied "
               "to it.\r\rNothing was changed.");
        return;
    }
    if (!manifest.Read(name)) {
        refuse("The list of the newest backup, " + name + ", cannot be read.\r\rNothing was changed.");
        return;
    }
    for (const TManifestEntry& e : manifest.Entries)
        if (!e.Backup.empty() && !files.FileExists(e.Backup)) {
            refuse("The backup is not complete: " + e.Backup + " is missing.\r\rNothing was changed.");
            return;
        }

    if (!Application->Unattended &&
        Application->MessageBox("Do you want to put back " + manifest.Version + " from the backup of " + target +
                                    "?\r\rThe files of the last update are replaced by their backups, and the files "
                                    "it added are removed.",
                                "Rollback", MB_YESNO) != IDYES) {
        FDeclined = true;
        Close();
        return;
    }
    if (!HoldInstallation(target)) {
        Close();
        return;
    }
    for (const TManifestEntry& e : manifest.Entries)
        Application->Log(e.Backup.empty() ? "rollback: remove " + e.Installed + " (added by the update)"
                                          : "rollback: " + e.Backup + " -> " + e.Installed);

    if (!PutBack(target, manifest)) {
        FUpdateFailed = true;
        Close();
        return;
    }
    const std::string notRemoved = RemoveAdded(manifest);
    if (!notRemoved.empty()) {
        MessageDlg("The backup has been put back, but these files that the update added could not be removed:" +
                       notRemoved,
                   mtWarning, mbOK);
        FUpdateFailed = true;
    }
    Application->MessageBox(manifest.Version + " has been put back.", "Rollback", MB_OK);
    Close();
}

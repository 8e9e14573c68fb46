#include "transfer/batches.h"

#include <memory>

#include "platform/files.h"
#include "support/applicationinfo.h"
#include "toolkit/application.h"
#include "transfer/copyfile.h"

ZuPath VersionFolder{std::string()};
ZuPath MainBackupFolder{std::string()};

ZuPath PlaceBackup(ZuPath Folder, const TStringList& Files) {
    // The version reader lives for this call only.
    std::unique_ptr<TApplicationInfo> info(new TApplicationInfo(Application));
    if (Files.Count() > 0) {
        info->set_Filename(Folder.JoinName(Files[0]));
        if (info->Valid) {
            std::string version = info->VersionText + "\\";
            const size_t colon = version.find(':');
            if (colon != std::string::npos) version.erase(colon, 1);
            VersionFolder.Assign(ZuPath(version));
        }
    }

    ZuPath backup(Folder.JoinName("Backup"));
    backup.AppendPath(VersionFolder);
    // A folder inside the system folder lies inside the Windows folder too, so
    // the system folder is tested first.
    if (Folder.ContainsSystemFolder()) {
        backup = ZuPath(MainBackupFolder.JoinName("System"));
    } else if (Folder.ContainsWindowsFolder()) {
        backup = ZuPath(MainBackupFolder.JoinName("Windows"));
    } else {
        MainBackupFolder.Assign(backup);
    }
    return backup;
}

bool BackupInto(ZuPath Folder, ZuPath Backup, const TStringList& Files) {
    // The copier stays with the application object until the program ends.
    auto* copier = new TCopyFile(Application);
    copier->Caption = " Backing up ";
    plat::FileService& files = plat::Files();
    for (int i = 0; i < Files.Count(); ++i) {
        copier->CopyFrom = Folder.JoinName(Files[i]);
        copier->CopyTo = Backup.JoinName(Files[i]);
        // An earlier backup of this version holds the older file: it stays.
        if (files.FileExists(copier->CopyTo)) continue;
        copier->Copynow();
        if (copier->Failed()) return false;
    }
    return true;
}

bool BackupFiles(ZuPath Folder, const TStringList& Files) {
    const ZuPath backup = PlaceBackup(Folder, Files);
    return BackupInto(Folder, backup, Files);
}

void UpdateFiles(ZuPath Source, ZuPath Destination, const TStringList& Files) {
    auto* copier = new TCopyFile(Application);
    copier->Caption = " Updating ";
    for (int i = 0; i < Files.Count(); ++i) {
        copier->CopyFrom = Source.JoinName(Files[i]);
        copier->CopyTo = Destination.JoinName(Files[i]);
        copier->Copynow();
    }
}

bool StageFiles(TCopyFile& copier, ZuPath Source, ZuPath Destination, const TStringList& Files,
                std::vector<TStagedFile>& staged) {
    copier.KeepTemporary = true;
    for (int i = 0; i < Files.Count(); ++i) {
        copier.CopyFrom = Source.JoinName(Files[i]);
        copier.CopyTo = Destination.JoinName(Files[i]);
        copier.Copynow();
        if (!copier.Staged().empty()) staged.push_back(copier.StagedFile());
        if (copier.Failed()) return false;
    }
    return true;
}

#include "transfer/batches.h"

#include <memory>

#include "platform/files.h"
#include "support/applicationinfo.h"
#include "toolkit/application.h"
#include "transfer/copyfile.h"

ZuPath PlaceBackup(ZuPath Folder, const TStringList& Files, TBackupPlacement& carried) {
    ZuPath& VersionFolder = carried.VersionFolder;
    ZuPath& MainBackupFolder = carried.MainBackupFolder;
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

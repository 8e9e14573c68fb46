#pragma once
// Where the backup of each list of a run goes (the copies are the run's:
// TUpdateRun::BackUp).
#include <string>

#include "support/zupath.h"
#include "toolkit/stringlist.h"

// What the placement of one backup folder carries to the next within a run:
// the version folder ("Version 1.2.3.4\") of the latest batch whose first file
// had version information, and the backup folder of the latest batch that
// lay neither in the system nor in the Windows folder.
struct TBackupPlacement {
    ZuPath VersionFolder{std::string()};
    ZuPath MainBackupFolder{std::string()};
};

// The backup folder of a batch over `Files` installed in `Folder`:
// Folder\Backup\<VersionFolder>, or System / Windows under MainBackupFolder
// for a folder inside the system or the Windows folder. Moves `carried` on.
ZuPath PlaceBackup(ZuPath Folder, const TStringList& Files, TBackupPlacement& carried);

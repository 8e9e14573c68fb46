#pragma once
// The backup and update batches: one list of files at a time, file by file
// through a TCopyFile with its progress window.
#include <string>
#include <vector>

#include "support/zupath.h"
#include "toolkit/stringlist.h"
#include "transfer/copyfile.h"

// The version folder ("Version 1.2.3.4\") of the latest backup batch whose first
// file had version information, and the backup folder of the latest batch that
// lay neither in the system nor in the Windows folder. Both live for the whole
// program and carry over from one backup batch to the next.
extern ZuPath VersionFolder;
extern ZuPath MainBackupFolder;

// The backup folder of a batch over `Files` installed in `Folder`:
// Folder\Backup\<VersionFolder>, or System / Windows under MainBackupFolder for
// a folder inside the system or the Windows folder. Moves both values above on.
ZuPath PlaceBackup(ZuPath Folder, const TStringList& Files);

// Copies the installed copies of `Files` from `Folder` into `Backup`. A file
// that the backup folder already holds is kept as it is (the first backup of a
// version is the one kept); a file that is not installed is passed over.
// False when a copy failed (the copier has shown why); the batch stops there.
bool BackupInto(ZuPath Folder, ZuPath Backup, const TStringList& Files);

// PlaceBackup and BackupInto in one.
bool BackupFiles(ZuPath Folder, const TStringList& Files);

// Copies `Files` from `Source` to `Destination`.
void UpdateFiles(ZuPath Source, ZuPath Destination, const TStringList& Files);


// Copies `Files` from `Source` into temporary files beside their places in
// `Destination` through `copier` (which keeps them), adding each to `staged`.
// False when a copy failed (the copier has shown why); the batch stops there.
bool StageFiles(TCopyFile& copier, ZuPath Source, ZuPath Destination, const TStringList& Files,
                std::vector<TStagedFile>& staged);

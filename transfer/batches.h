#pragma once
// The backup and update batches: one list of files at a time, file by file
// through a TCopyFile with its progress window.
#include "support/zupath.h"
#include "toolkit/stringlist.h"

// The version folder ("Version 1.2.3.4\") of the latest backup batch whose first
// file had version information, and the backup folder of the latest batch that
// lay neither in the system nor in the Windows folder. Both live for the whole
// program and carry over from one backup batch to the next.
extern ZuPath VersionFolder;
extern ZuPath MainBackupFolder;

// Copies the installed copies of `Files` from `Folder` into the backup folder:
// Folder\Backup\<VersionFolder>, or System / Windows under MainBackupFolder for
// a folder inside the system or the Windows folder.
void BackupFiles(ZuPath Folder, const TStringList& Files);

// Copies `Files` from `Source` to `Destination`.
void UpdateFiles(ZuPath Source, ZuPath Destination, const TStringList& Files);

#pragma once
// File services for changing many files as one: file identities, a swap that
// keeps the replaced content under another name, durability barriers, durable
// small files, folder locks and the question whether another process uses a
// file. Names are Windows names; every failing call returns false and sets the
// thread's last error (errors.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace plat {

// The identity of the file (not folder) `name`; false when there is none.
bool GetFileId(const std::string& name, FileId& id);

// `dest` takes the content of `staged`. When `dest` exists, its former content
// stays on disk under the name `aside`; when it does not, `aside` is not made.
// A file already named `aside` is a leftover of an earlier run and is removed.
// Each step is one rename: POSIX exchanges the two names (renameat2
// RENAME_EXCHANGE) and then renames the staged name to `aside`; where the
// exchange is not supported, and on Windows, `dest` is renamed to `aside` and
// then `staged` to `dest`. An interrupted swap leaves every content under one
// of the three names.
bool SwapIn(const std::string& staged, const std::string& dest, const std::string& aside);

// The swap for a destination known to be there (`existed`) or known not to be
// (the staged file is renamed into place, never over another file). A
// destination found otherwise fails the swap (ERROR_FILE_NOT_FOUND,
// ERROR_ALREADY_EXISTS) and changes nothing, so that what a journal says of it
// stays true. The old content of an existing destination stays on disk:
// POSIX exchanges the two names (renameat2 RENAME_EXCHANGE) and leaves it
// under `staged`, one rename in all; where the exchange is not supported, and
// on Windows, it goes to `aside` as with SwapIn. `oldAt`, when given, receives
// the name that holds it.
bool PlaceStaged(const std::string& staged, const std::string& dest, const std::string& aside, bool existed,
                 std::string* oldAt = nullptr);

// A barrier: the data and names of the files given (and of everything else on
// their file systems) are on the disk when it returns. POSIX: one syncfs per
// file system among the folders of `names` (a file lies on its folder's; a
// folder's own fsync does not always write the names in it on ext4 without a
// journal); Windows: FlushFileBuffers per file. Names that do not exist are
// passed over.
bool SyncFileSystems(const std::vector<std::string>& names);

// Writes what is written to the file systems that hold `folders` out to the
// disk in the background while the caller goes on writing, so that a barrier
// afterwards finds little left to write and waits less (POSIX: a thread of its
// own makes a syncfs of each file system after every 128 files that the file
// service has written or PlaceStaged has placed, one round at a time; Windows:
// nothing). It promises nothing: a barrier is
// still needed for what must be on the disk. A folder that does not exist
// stands for its nearest existing parent. The thread ends with Stop() or with
// the object.
class BackgroundWriteback {
public:
    explicit BackgroundWriteback(const std::vector<std::string>& folders);
    ~BackgroundWriteback();
    BackgroundWriteback(const BackgroundWriteback&) = delete;
    BackgroundWriteback& operator=(const BackgroundWriteback&) = delete;
    // Waits for a round under way to end.
    void Stop();
    // Rounds done so far (each a syncfs of every file system).
    int Rounds() const;

    struct State;  // the platform's

private:
    std::unique_ptr<State> F;
};

// A barrier for a few files: the data and the name of each file given are on
// the disk when it returns, without waiting for anything else on its file
// system (POSIX: fsync of each, which on ext4 also writes the names of a new
// file and of its new folders, with a journal or without; Windows:
// FlushFileBuffers per file). Names that do not exist are passed over.
bool SyncFiles(const std::vector<std::string>& names);

// Writes `content` as the whole of `name` so that a machine stop leaves either
// the old file or the new one: a new file beside it, flushed to the disk,
// renamed over `name`, and the folder's entry made durable. The file it
// replaces keeps the name `<name>.old` until then (POSIX).
bool WriteFileDurably(const std::string& name, const std::string& content);

// Removes `name` and makes the removal durable.
bool DeleteFileDurably(const std::string& name);

// A lock on a folder, held until UnlockFolder or the end of the process (also
// when it is killed). Only one holder at a time; a second lock fails at once
// with ERROR_LOCK_VIOLATION. POSIX locks the folder itself (flock); Windows
// holds a file "~folder.lock" in it, opened without sharing and deleted when
// closed.
bool LockFolder(const std::string& folder, FileHandle& lock);
void UnlockFolder(FileHandle lock);

// A file that another process has open, with that process where the system
// can tell.
struct FileUser {
    std::string File;       // as given to FindFileUsers
    std::string Program;    // the program's name, or empty
    uint32_t ProcessId = 0; // 0 when not known
};

// The files of `names` that another process holds open or mapped (POSIX: the
// descriptors and mappings under /proc; Windows: the Restart Manager where it
// answers, else an open without sharing that fails). Names that do not exist
// are passed over. One entry per file.
std::vector<FileUser> FindFileUsers(const std::vector<std::string>& names);
// The same for existing files whose identities the caller has already taken
// (`ids[i]` of `names[i]`): none of them is looked at again (POSIX; Windows
// looks at the names).
std::vector<FileUser> FindFileUsers(const std::vector<std::string>& names, const std::vector<FileId>& ids);

}  // namespace plat

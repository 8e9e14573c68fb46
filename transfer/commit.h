#pragma once
// The commit of an update: the staged copies take their places together under
// a journal, so that a kill or a machine stop at any moment leaves the
// installation wholly old or wholly new once the journal has been recovered.
//
// The journal is a small text file in the installation folder
// ("~update.journal"), always replaced whole and made durable before anything
// that depends on it happens:
//   staging  the update is copying; nothing installed has changed. It names
//            the folders that receive temporary files and the process that
//            makes them (its number is in their names).
//   commit   every staged file, its destination, the name its old content
//            goes to and the staged file's identity, and every file that is
//            to go (a rollback's files that the update added) with the name it
//            is moved aside to; swaps and moves may have happened.
//   done     every swap and move is on the disk; only the old contents (and
//            the files moved aside) are left to remove.
// A rollback's journal says so ("run rollback"), so that its recovery names
// the rollback. Such a journal, or one with files to go, starts with the
// second version of the header; the first version is read as before.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/safefiles.h"
#include "transfer/copyfile.h"

struct TJournalEntry {
    std::string Destination;
    std::string Staged;    // empty for a file that goes
    std::string Aside;     // where the old content goes
    bool Existed = false;  // the destination existed when the commit began
    plat::FileId Id;       // the staged file's identity
    // The destination goes: it is moved aside (and removed once the commit is
    // done); undone, it comes back from there.
    bool Remove = false;
};

struct TUpdateJournal {
    enum TState { Staging, Commit, Done };
    TState State = Staging;
    bool Rollback = false;              // the run is a rollback
    std::vector<std::string> Folders;   // staging
    uint32_t Process = 0;               // staging: the copying process (0: not known)
    std::vector<TJournalEntry> Entries; // commit and done

    // The journal's name in an installation folder (empty: the current folder).
    static std::string NameIn(const std::string& folder);
    std::string Text() const;
    // False for a text that is not a journal.
    bool Parse(const std::string& text);
};

// What a recovery found and did.
enum class TRecovery {
    None,          // no journal: no update was interrupted
    Cleaned,       // interrupted while copying: its temporary files were removed
    Completed,     // interrupted during the commit: the commit was finished
    RolledBack,    // interrupted during the commit: the old files were put back
    Failed,        // the journal could not be read or acted on (it stays)
};

// Finishes or undoes an interrupted update (or rollback) of the installation
// in `folder`. `error` gets the system's code of a failure; `rollback`, when
// given, whether the journal was a rollback's.
TRecovery RecoverUpdate(const std::string& folder, uint32_t& error, bool* rollback = nullptr);

// The box text for a recovery that did something; `rollback`: of a rollback.
std::string RecoveryText(TRecovery r, const std::string& folder, uint32_t error, bool rollback = false);

class TUpdateCommit {
public:
    // `folder`: the installation folder that holds the journal; `rollback`:
    // the journal says that the run is a rollback.
    explicit TUpdateCommit(std::string folder, bool rollback = false);

    // Whether an update of `files` files (backups included) is made durable
    // with barriers per file system, and so may start writing its files out
    // while it stages them; a few files are each flushed on their own, and
    // nothing else on their file systems is written for them.
    static bool ManyFiles(size_t files);

    // Records that staging begins, with the folders that will receive
    // temporary files (so that a recovery can remove them).
    bool Begin(const std::vector<std::string>& folders);

    // The barrier for the staged files and the backups (`durable`: further
    // names whose data must be on the disk first), the journal, the swaps, the
    // second barrier, the journal marked done, the old contents removed.
    // The files of `remove` (named as the update names them) go in the same
    // commit: each is moved aside after the swaps, and removed with the old
    // contents. On a failure before the journal is done every swap and move
    // is undone, and `failed` names the file with the system's `error`.
    bool Commit(const std::vector<TStagedFile>& staged, const std::vector<std::string>& durable,
                std::string& failed, uint32_t& error, const std::vector<std::string>& remove = {});

    // Removes staged files and the journal after a failure before the commit,
    // or after a commit that failed and was undone; nothing after a commit
    // whose undo failed (the next start recovers it from the journal).
    void Abandon(const std::vector<TStagedFile>& staged);

    // What the last Commit or Abandon could not do without failing the update (every
    // file was in place by then: a barrier, the journal's last states, the
    // removal of the old contents), each with the system's reason. The
    // journal then stays, and the next start finishes the commit from it.
    const std::vector<std::string>& Warnings() const { return FWarnings; }

private:
    std::string FFolder;
    std::string FJournal;
    bool FRollback = false;
    std::vector<std::string> FWarnings;
    bool FKeepForRecovery = false;  // a commit's undo failed: Abandon leaves everything to the recovery

    // Notes a step that failed with the last error; returns true (the commit stands).
    bool Warn(const std::string& what);
    // Steps 4 and 5 of Commit, once every file is in place.
    bool Finish(TUpdateJournal& j, const std::vector<std::string>& destinationAt, const std::vector<std::string>& oldAt);
};

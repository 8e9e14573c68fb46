#include "transfer/commit.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/zupath.h"
#include "transfer/copyfile.h"
#include "transfer/reason.h"

namespace {

const char kHeader[] = "Updater journal 1";
// A journal with what an older updater cannot act on: a rollback's, or files that go.
const char kHeader2[] = "Updater journal 2";
// Up to this many staged and backed-up files are flushed one by one before the commit.
constexpr size_t kFewFiles = 16;

bool Exists(const std::string& name) { return plat::Files().FileExists(name); }

// Whether the name holds the file the journal recorded. Only the file index
// counts: every name of an entry lies on the installation's file system, and
// the number a system gives that file system can change between two starts
// (a disk attached again, another loop or USB device number after a restart).
bool HasId(const std::string& name, const plat::FileId& id) {
    plat::FileId found;
    return plat::GetFileId(name, found) && found.Index == id.Index;
}

// The destination holds the staged content.
bool IsIn(const TJournalEntry& e) { return HasId(e.Destination, e.Id); }

// Whether the entry can still be taken forward: it is in, or its staged file is
// whole. A file that goes can always go.
bool CanComplete(const TJournalEntry& e) {
    if (e.Remove || IsIn(e)) return true;
    if (!HasId(e.Staged, e.Id)) return false;
    // Between the two renames of a swap aside: the old content is aside, the
    // destination's name free.
    if (e.Existed && !Exists(e.Destination)) return Exists(e.Aside);
    return true;
}

bool Complete(const TJournalEntry& e) {
    plat::FileService& files = plat::Files();
    // A file that goes is moved aside (and removed with the old contents).
    if (e.Remove) return !Exists(e.Destination) || files.MoveReplace(e.Destination, e.Aside);
    if (IsIn(e)) return true;
    if (e.Existed && !Exists(e.Destination)) return files.MoveReplace(e.Staged, e.Destination);
    return plat::SwapIn(e.Staged, e.Destination, e.Aside);
}

// Puts the entry's old content (or absence) back.
bool Undo(const TJournalEntry& e) {
    plat::FileService& files = plat::Files();
    // A file that went comes back from aside; one still there was never moved.
    if (e.Remove) {
        if (Exists(e.Destination) || !Exists(e.Aside)) return true;
        return files.MoveReplace(e.Aside, e.Destination);
    }
    if (IsIn(e)) {
        if (!e.Existed) return files.DeleteFile(e.Destination);
        // Straight after an exchange the old content is still under the staged
        // name (the staged name can hold nothing else once the staged file is
        // in); after the rename that follows it, it is aside.
        if (Exists(e.Staged)) return files.MoveReplace(e.Staged, e.Destination);
        if (Exists(e.Aside)) return files.MoveReplace(e.Aside, e.Destination);
        plat::SetLastError(plat::ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (e.Existed && !Exists(e.Destination) && Exists(e.Aside)) return files.MoveReplace(e.Aside, e.Destination);
    return true;
}

// After the commit is done or undone: the names of the old and the staged
// contents go. After an undo the staged name holds the new content; after a
// completed commit it holds nothing, or the old content straight after an exchange.
void RemoveRest(const std::vector<TJournalEntry>& entries) {
    plat::FileService& files = plat::Files();
    for (const TJournalEntry& e : entries) {
        if (Exists(e.Aside)) files.DeleteFile(e.Aside);
        if (!e.Staged.empty() && Exists(e.Staged)) files.DeleteFile(e.Staged);
    }
}

std::vector<std::string> FoldersOf(const std::vector<std::string>& names) {
    std::vector<std::string> folders;
    for (const std::string& name : names) folders.push_back(plat::FolderPart(name));
    return folders;
}

std::vector<std::string> Destinations(const std::vector<TJournalEntry>& entries) {
    std::vector<std::string> names;
    for (const TJournalEntry& e : entries) names.push_back(e.Destination);
    return names;
}

bool ReadWhole(const std::string& name, std::string& text) {
    plat::FileService& files = plat::Files();
    const plat::FileHandle h = files.OpenRead(name, plat::Share::Read);
    if (h == plat::kInvalidHandle) return false;
    char buffer[65536];
    text.clear();
    for (;;) {
        const int64_t n = files.Read(h, buffer, sizeof buffer);
        if (n < 0) {
            files.Close(h);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    files.Close(h);
    return true;
}

// Files of an earlier run left under this run's aside names (its journal lost)
// are removed, one listing per folder: an exchange never uses the aside name,
// so nothing else would remove them.
void RemoveStaleAsides(const std::vector<TJournalEntry>& entries, const std::vector<std::string>& asideAt) {
    std::map<std::string, std::set<std::string>> byFolder;  // folder -> aside names in it
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Existed) byFolder[plat::FolderPart(asideAt[i])].insert(plat::NamePart(asideAt[i]));
    plat::FileService& files = plat::Files();
    for (const auto& [folder, asides] : byFolder)
        for (const std::string& name : files.FileNames(folder.empty() ? std::string(".") : folder))
            if (asides.count(name)) files.DeleteFile(folder + name);
}

bool Clean(const std::string& name) { return name.find_first_of("\t\r\n") == std::string::npos; }

// Undoes entries [0, count) from the last to the first.
bool UndoAll(const std::vector<TJournalEntry>& entries, size_t count) {
    bool ok = true;
    for (size_t i = count; i-- > 0;)
        if (!Undo(entries[i])) ok = false;
    return ok;
}

// Where each staged file is: the names as the copier found them (which need
// no lookup), and where each old content goes.
struct TCommitNames {
    std::vector<std::string> StagedAt, DestinationAt, AsideAt;
};

// The journal's entries for `staged`, named as the update names the files;
// false, with the last error and the file in `bad`, for a name the journal
// cannot hold or a staged file whose identity cannot be taken.
bool JournalEntries(const std::vector<TStagedFile>& staged, TUpdateJournal& j, TCommitNames& at, std::string& bad) {
    const std::string process = std::to_string(TCopyFile::ProcessNumber());
    for (size_t i = 0; i < staged.size(); ++i) {
        const TStagedFile& s = staged[i];
        TJournalEntry e;
        e.Destination = s.Destination;
        e.Staged = s.TempName;
        bad = e.Destination;
        // Numbered within the run and named after its process: in a folder
        // shared with another installation, the other's interrupted commit
        // may keep an old file under its own aside name.
        const std::string aside = "~" + std::to_string(i) + ".upd-old-" + process;
        e.Aside = plat::FolderPart(e.Destination) + aside;
        if (!Clean(e.Destination) || !Clean(e.Staged)) {
            plat::SetLastError(plat::ERROR_INVALID_NAME);
            return false;
        }
        if (s.Described) {
            e.Existed = s.Existed;
            e.Id = s.Id;
            at.StagedAt.push_back(s.TempPath);
            at.DestinationAt.push_back(s.DestinationPath);
        } else {
            e.Existed = Exists(e.Destination);
            if (!plat::GetFileId(e.Staged, e.Id)) return false;
            at.StagedAt.push_back(e.Staged);
            at.DestinationAt.push_back(e.Destination);
        }
        at.AsideAt.push_back(plat::FolderPart(at.DestinationAt.back()) + aside);
        j.Entries.push_back(e);
    }
    return true;
}

// The journal's entries for the files that go, numbered on after the staged files'.
bool RemovalEntries(const std::vector<std::string>& remove, TUpdateJournal& j, TCommitNames& at, std::string& bad) {
    const std::string process = std::to_string(TCopyFile::ProcessNumber());
    for (const std::string& name : remove) {
        TJournalEntry e;
        e.Remove = true;
        e.Existed = true;
        e.Destination = name;
        e.Aside = plat::FolderPart(name) + "~" + std::to_string(j.Entries.size()) + ".upd-old-" + process;
        bad = name;
        if (!Clean(name)) {
            plat::SetLastError(plat::ERROR_INVALID_NAME);
            return false;
        }
        at.StagedAt.push_back(std::string());
        at.DestinationAt.push_back(e.Destination);
        at.AsideAt.push_back(e.Aside);
        j.Entries.push_back(e);
    }
    return true;
}

}  // namespace

std::string TUpdateJournal::NameIn(const std::string& folder) { return ZuPath(folder).JoinName("~update.journal"); }

std::string TUpdateJournal::Text() const {
    std::ostringstream out;
    const bool second = Rollback || std::any_of(Entries.begin(), Entries.end(), [](const TJournalEntry& e) { return e.Remove; });
    out << (second ? kHeader2 : kHeader) << "\nstate "
        << (State == Staging ? "staging" : State == Commit ? "commit" : "done") << "\n";
    if (Rollback) out << "run rollback\n";
    if (Process) out << "process " << Process << "\n";
    for (const std::string& f : Folders) out << "folder " << f << "\n";
    for (const TJournalEntry& e : Entries)
        if (e.Remove)
            out << "remove " << e.Destination << '\t' << e.Aside << "\n";
        else
            out << "entry " << (e.Existed ? 1 : 0) << '\t' << e.Id.Device << '\t' << e.Id.Index << '\t'
                << e.Destination << '\t' << e.Staged << '\t' << e.Aside << "\n";
    out << "end\n";
    return out.str();
}

bool TUpdateJournal::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return false;
    const bool second = line == kHeader2;
    if (line != kHeader && !second) return false;
    if (!std::getline(in, line)) return false;
    if (line == "state staging") State = Staging;
    else if (line == "state commit") State = Commit;
    else if (line == "state done") State = Done;
    else return false;
    Folders.clear();
    Entries.clear();
    Process = 0;
    Rollback = false;
    while (std::getline(in, line)) {
        if (line == "end") return true;  // a journal is whole only with its last line
        if (second && line == "run rollback") {
            Rollback = true;
            continue;
        }
        if (second && line.rfind("remove ", 0) == 0) {
            const std::string rest = line.substr(7);
            const size_t tab = rest.find('\t');
            if (tab == std::string::npos || tab == 0 || tab + 1 == rest.size() ||
                rest.find('\t', tab + 1) != std::string::npos)
                return false;
            TJournalEntry e;
            e.Remove = true;
            e.Existed = true;
            e.Destination = rest.substr(0, tab);
            e.Aside = rest.substr(tab + 1);
            Entries.push_back(e);
            continue;
        }
        if (line.rfind("process ", 0) == 0) {
            const std::string digits = line.substr(8);
            if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
                return false;
            const uint64_t n = std::stoull(digits);
            if (n == 0 || n > UINT32_MAX) return false;
            Process = static_cast<uint32_t>(n);
            continue;
        }
        if (line.rfind("folder ", 0) == 0) {
            Folders.push_back(line.substr(7));
            continue;
        }
        if (line.rfind("entry ", 0) != 0) return false;
        std::vector<std::string> fields;
        std::istringstream parts(line.substr(6));
        std::string f;
        while (std::getline(parts, f, '\t')) fields.push_back(f);
        if (fields.size() != 6) return false;
        TJournalEntry e;
        e.Existed = fields[0] == "1";
        try {
            e.Id.Device = std::stoull(fields[1]);
            e.Id.Index = std::stoull(fields[2]);
        } catch (...) {
            return false;
        }
        e.Destination = fields[3];
        e.Staged = fields[4];
        e.Aside = fields[5];
        Entries.push_back(e);
    }
    return false;
}

TRecovery RecoverUpdate(const std::string& folder, uint32_t& error, bool* rollback) {
    error = 0;
    if (rollback) *rollback = false;
    const std::string name = TUpdateJournal::NameIn(folder);
    // A journal still being written when the process ended never took the
    // journal's name: it is nothing to go by.
    if (Exists(name + ".new")) plat::Files().DeleteFile(name + ".new");
    if (Exists(name + ".old")) plat::Files().DeleteFile(name + ".old");
    if (!Exists(name)) return TRecovery::None;
    std::string text;
    TUpdateJournal j;
    if (!ReadWhole(name, text)) {
        error = plat::GetLastError();
        return TRecovery::Failed;
    }
    // The journal's name always holds a whole journal, until the journal is
    // removed at the very end. A machine stop just then can leave the name
    // with blocks that the disk has already given back (they read as zeros):
    // the update was done.
    if (text.find_first_not_of('\0') == std::string::npos) j.State = TUpdateJournal::Done;
    else if (!j.Parse(text)) {
        error = plat::ERROR_INVALID_DATA;
        return TRecovery::Failed;
    }
    if (rollback) *rollback = j.Rollback;
    TRecovery result = TRecovery::Completed;
    switch (j.State) {
        case TUpdateJournal::Staging:
            // Only the interrupted run's own temporary files: in a folder
            // shared with another installation the others may be the old
            // files of that installation's interrupted commit.
            for (const std::string& f : j.Folders) TCopyFile::SweepLeftovers(f, j.Process);
            result = TRecovery::Cleaned;
            break;
        case TUpdateJournal::Commit: {
            const bool forward = std::all_of(j.Entries.begin(), j.Entries.end(), CanComplete);
            bool ok = true;
            if (forward) {
                for (const TJournalEntry& e : j.Entries)
                    if (!Complete(e)) ok = false;
            } else {
                ok = UndoAll(j.Entries, j.Entries.size());
                result = TRecovery::RolledBack;
            }
            if (!ok || !plat::SyncFileSystems(Destinations(j.Entries))) {
                error = plat::GetLastError();
                return TRecovery::Failed;
            }
            RemoveRest(j.Entries);
            break;
        }
        case TUpdateJournal::Done:
            RemoveRest(j.Entries);
            break;
    }
    if (!j.Entries.empty() && !plat::SyncFileSystems(Destinations(j.Entries))) {
        error = plat::GetLastError();
        return TRecovery::Failed;
    }
    if (!plat::DeleteFileDurably(name)) {
        error = plat::GetLastError();
        return TRecovery::Failed;
    }
    return result;
}

std::string RecoveryText(TRecovery r, const std::string& folder, uint32_t error, bool rollback) {
    const std::string head = (rollback ? "A rollback of " : "An update of ") + folder + " was interrupted";
    if (rollback) switch (r) {
        case TRecovery::Cleaned:
            return head + " before it changed any installed file. Its temporary files have been removed; "
                          "the installation is as it was before the rollback.";
        case TRecovery::Completed:
            return head + " while its files were being put back. The rollback has now been completed: every "
                          "file of the backup is back, and the files that the update added are removed.";
        case TRecovery::RolledBack:
            return head + " while its files were being put back, and it could not be completed. The rollback "
                          "has been undone: every installed file is as it was before the rollback.";
        case TRecovery::Failed:
        case TRecovery::None: break;
    }
    switch (r) {
        case TRecovery::Cleaned:
            return head + " before it changed any installed file. Its temporary files have been removed; "
                          "the installation is as it was before the update.";
        case TRecovery::Completed:
            return head + " while its files were being put in place. The update has now been completed: "
                          "every file of the new version is installed.";
        case TRecovery::RolledBack:
            return head + " while its files were being put in place, and it could not be completed. "
                          "Every installed file has been put back as it was before the update.";
        case TRecovery::Failed: {
            return head + ", and it could not be completed or undone.\r\r" + Reason(error) + "\r\rThe journal " +
                   TUpdateJournal::NameIn(folder) + " has been kept; the next start of the updater tries again.";
        }
        case TRecovery::None: break;
    }
    return std::string();
}

TUpdateCommit::TUpdateCommit(std::string folder, bool rollback)
    : FFolder(std::move(folder)), FJournal(TUpdateJournal::NameIn(FFolder)), FRollback(rollback) {}

bool TUpdateCommit::Begin(const std::vector<std::string>& folders) {
    TUpdateJournal j;
    j.State = TUpdateJournal::Staging;
    j.Rollback = FRollback;
    j.Process = TCopyFile::ProcessNumber();
    std::set<std::string> seen;
    for (const std::string& f : folders) {
        if (!Clean(f)) {
            plat::SetLastError(plat::ERROR_INVALID_NAME);
            return false;
        }
        if (seen.insert(f).second) j.Folders.push_back(f);
    }
    return plat::WriteFileDurably(FJournal, j.Text());
}

bool TUpdateCommit::ManyFiles(size_t files) { return files > kFewFiles; }

bool TUpdateCommit::Commit(const std::vector<TStagedFile>& staged, const std::vector<std::string>& durable,
                           std::string& failed, uint32_t& error, const std::vector<std::string>& remove) {
    FWarnings.clear();
    auto fail = [&](const std::string& name) {
        failed = name;
        error = plat::GetLastError();
        if (!error) error = plat::ERROR_GEN_FAILURE;
        return false;
    };
    TUpdateJournal j;
    j.State = TUpdateJournal::Commit;
    j.Rollback = FRollback;
    TCommitNames at;
    std::string bad;
    if (!JournalEntries(staged, j, at, bad) || !RemovalEntries(remove, j, at, bad)) return fail(bad);
    const std::vector<std::string>& stagedAt = at.StagedAt;
    const std::vector<std::string>& destinationAt = at.DestinationAt;
    const std::vector<std::string>& asideAt = at.AsideAt;
    std::vector<std::string> barrier = durable;
    barrier.insert(barrier.end(), stagedAt.begin(), stagedAt.begin() + static_cast<std::ptrdiff_t>(staged.size()));
    RemoveStaleAsides(j.Entries, asideAt);
    // 1. The staged data (and the backups) on the disk before anything
    // installed changes: a few files each on its own (no wait for what else
    // is written to their file systems), many with one barrier per file system.
    bool synced;
    const bool many = ManyFiles(barrier.size());
    if (!many) {
        synced = plat::SyncFiles(barrier);
    } else {
        barrier.push_back(FJournal);
        synced = plat::SyncFileSystems(barrier);
    }
    if (!synced) return fail(staged.empty() ? FJournal : staged[0].Destination);
    // 2. The journal, durable before the first swap.
    if (!plat::WriteFileDurably(FJournal, j.Text())) return fail(FJournal);
    // 3. The swaps, then the files that go moved aside.
    // Each destination as the journal says it was: one that came or went
    // since fails its swap, and the commit is undone.
    std::vector<std::string> oldAt(j.Entries.size());
    // The new names start on their way to the disk while the swaps go on.
    plat::BackgroundWriteback writeback(many ? FoldersOf(destinationAt) : std::vector<std::string>());
    for (size_t i = 0; i < j.Entries.size(); ++i) {
        if (j.Entries[i].Remove) {
            oldAt[i] = asideAt[i];
            if (plat::Files().MoveReplace(destinationAt[i], asideAt[i])) continue;
        } else if (plat::PlaceStaged(stagedAt[i], destinationAt[i], asideAt[i], j.Entries[i].Existed, &oldAt[i])) {
            continue;
        }
        fail(j.Entries[i].Destination);
        if (!UndoAll(j.Entries, i + 1) || !plat::SyncFileSystems(Destinations(j.Entries))) {
            // The journal and every name it gives stay for the next start's recovery.
            FKeepForRecovery = true;
            Warn("undo the files put in place so far (the next start undoes them from the journal)");
        } else {
            RemoveRest(j.Entries);
            if (!plat::DeleteFileDurably(FJournal)) Warn("remove " + FJournal);
        }
        plat::SetLastError(error);
        return false;
    }
    writeback.Stop();
    return Finish(j, destinationAt, oldAt);
}

// 4. The new names on the disk (the data is since the first barrier), then
// the journal marked done. Every file is in place by now: should either
// step fail, the journal stays as it is and the next start finishes the
// commit from it.
bool TUpdateCommit::Finish(TUpdateJournal& j, const std::vector<std::string>& destinationAt,
                           const std::vector<std::string>& oldAt) {
    plat::FileService& files = plat::Files();
    if (!plat::SyncFileSystems(destinationAt)) return Warn("make the new files' names durable");
    // An update that replaced nothing has no old content to remove, so no
    // "done" state and no barrier for removals: its journal goes now. Should
    // a machine stop bring the journal back, the next start finds every file
    // in place under it and only removes it.
    const bool replaced = std::any_of(j.Entries.begin(), j.Entries.end(), [](const TJournalEntry& e) { return e.Existed; });
    if (!replaced) return files.DeleteFile(FJournal) || Warn("remove " + FJournal);
    j.State = TUpdateJournal::Done;
    if (!plat::WriteFileDurably(FJournal, j.Text())) return Warn("write " + FJournal);
    // 5. The old contents go, and their going is on the disk before the
    // journal goes (a journal removed by a machine stop may read back empty,
    // and then names nothing that is left to remove). An old content that
    // stays keeps the journal, whose recovery removes it.
    bool removed = true;
    for (size_t i = 0; i < oldAt.size(); ++i)
        if (j.Entries[i].Existed && !files.DeleteFile(oldAt[i])) removed = Warn("remove " + oldAt[i]) && false;
    if (!removed) return true;
    if (!plat::SyncFileSystems(destinationAt)) return Warn("make the removal of the old files durable");
    return files.DeleteFile(FJournal) || Warn("remove " + FJournal);
}

bool TUpdateCommit::Warn(const std::string& what) {
    FWarnings.push_back("the commit could not " + what + ": " + Reason(plat::GetLastError()));
    return true;
}

void TUpdateCommit::Abandon(const std::vector<TStagedFile>& staged) {
    plat::FileService& files = plat::Files();
    // A staged name may hold an old content after a commit that could not be undone.
    if (FKeepForRecovery) return;
    FWarnings.clear();
    // What stays is removed by the next start's recovery of the journal (or
    // of a journal that stays: the next start removes it).
    for (const TStagedFile& s : staged)
        if (plat::Files().FileExists(s.TempName) && !files.DeleteFile(s.TempName)) Warn("remove " + s.TempName);
    if (Exists(FJournal) && !files.DeleteFile(FJournal)) Warn("remove " + FJournal);
}

// The journalled commit on real files: a recovery from every state that a kill
// or a machine stop can leave, the commit itself, and a swap that fails half-way.
#include "transfer/commit.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/safefiles.h"
#include "tests/common/tempprefix.h"
#include "tests/transfer/recorder.h"

namespace fs = std::filesystem;

namespace {

class CommitTest : public ::testing::Test {
public:
    TempPrefix P;
    RecordingApp A;
    const std::string Folder = "C:\\App\\";
    // Two installed files and one that the update adds.
    const std::vector<std::string> Names = {"a.txt", "sub\\b.txt", "c.txt"};
    std::vector<TStagedFile> Staged;

    void SetUp() override {
        P.WriteFile(Folder + "a.txt", "old a");
        P.WriteFile(Folder + "sub\\b.txt", "old b");
        for (size_t i = 0; i < Names.size(); ++i) {
            const std::string dest = Folder + Names[i];
            const std::string staged = dest.substr(0, dest.find_last_of('\\') + 1) + "~" +
                                       dest.substr(dest.find_last_of('\\') + 1) + ".upd-tmp-4294967295";
            P.WriteFile(staged, "new " + std::to_string(i));
            TStagedFile file;
            file.TempName = staged;
            file.Destination = dest;
            Staged.push_back(file);
        }
    }
    std::string Host(const std::string& win) const { return P.Host(win); }
    // Begins and commits the staged files; every file is new and nothing of
    // the commit is left (nothing but the host files `rest`).
    void CommitWhole(const std::vector<std::string>& rest = {}) {
        TUpdateCommit commit(Folder);
        ASSERT_TRUE(commit.Begin({Folder, Folder + "sub\\"}));
        std::string failed;
        uint32_t error = 0;
        ASSERT_TRUE(commit.Commit(Staged, {}, failed, error)) << failed << " " << error;
        EXPECT_EQ(State(), "new");
        EXPECT_EQ(Rest(), rest);
    }
    std::string Read(const std::string& win) const { return TempPrefix::ReadHostFile(Host(win)).value_or("<missing>"); }
    std::string State() const {
        const std::string a = Read(Folder + "a.txt"), b = Read(Folder + "sub\\b.txt"), c = Read(Folder + "c.txt");
        if (a == "old a" && b == "old b" && c == "<missing>") return "old";
        if (a == "new 0" && b == "new 1" && c == "new 2") return "new";
        return a + "/" + b + "/" + c;
    }
    // Nothing of the commit is left: no journal, no staged or old content.
    std::vector<std::string> Rest() const {
        std::vector<std::string> rest;
        for (const auto& e : fs::recursive_directory_iterator(Host("C:\\App")))
            if (e.path().filename().string().find('~') != std::string::npos) rest.push_back(e.path().string());
        return rest;
    }
    // The journal of a commit of the three files, as the commit writes it.
    TUpdateJournal Journal() const {
        TUpdateJournal j;
        j.State = TUpdateJournal::Commit;
        for (size_t i = 0; i < Staged.size(); ++i) {
            TJournalEntry e;
            e.Destination = Staged[i].Destination;
            e.Staged = Staged[i].TempName;
            e.Aside = e.Destination.substr(0, e.Destination.find_last_of('\\') + 1) + "~" + std::to_string(i) + ".upd-old";
            e.Existed = plat::Files().FileExists(e.Destination);
            EXPECT_TRUE(plat::GetFileId(e.Staged, e.Id));
            j.Entries.push_back(e);
        }
        return j;
    }
    void WriteJournal(const TUpdateJournal& j) { P.WriteFile(TUpdateJournal::NameIn(Folder), j.Text()); }
    static void Exchange(const std::string& a, const std::string& b) {
        ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2u), 0) << a;
    }
};

// Each state the commit passes through, recovered at the next start.
TEST_F(CommitTest, RecoveryFromEveryStateOfTheSwaps) {
    struct Case {
        const char* name;
        std::function<void(CommitTest&, const TUpdateJournal&)> interrupt;
        TRecovery want;
        const char* state;
    };
    const std::vector<Case> cases = {
        {"journal written, nothing swapped", [](CommitTest&, const TUpdateJournal&) {}, TRecovery::Completed, "new"},
        {"first swapped",
         [](CommitTest&, const TUpdateJournal& j) { ASSERT_TRUE(plat::SwapIn(j.Entries[0].Staged, j.Entries[0].Destination, j.Entries[0].Aside)); },
         TRecovery::Completed, "new"},
        {"second exchanged, its old content not yet renamed aside",
         [](CommitTest& t, const TUpdateJournal& j) {
             ASSERT_TRUE(plat::SwapIn(j.Entries[0].Staged, j.Entries[0].Destination, j.Entries[0].Aside));
             Exchange(t.Host(j.Entries[1].Staged), t.Host(j.Entries[1].Destination));
         },
         TRecovery::Completed, "new"},
        {"second renamed aside, its staged file not yet in place",
         [](CommitTest& t, const TUpdateJournal& j) {
             fs::rename(t.Host(j.Entries[1].Destination), t.Host(j.Entries[1].Aside));
         },
         TRecovery::Completed, "new"},
        {"all swapped",
         [](CommitTest&, const TUpdateJournal& j) {
             for (const TJournalEntry& e : j.Entries) ASSERT_TRUE(plat::SwapIn(e.Staged, e.Destination, e.Aside));
         },
         TRecovery::Completed, "new"},
        {"two swapped, the third staged file lost",
         [](CommitTest& t, const TUpdateJournal& j) {
             for (int i = 0; i < 2; ++i) ASSERT_TRUE(plat::SwapIn(j.Entries[i].Staged, j.Entries[i].Destination, j.Entries[i].Aside));
             fs::remove(t.Host(j.Entries[2].Staged));
         },
         TRecovery::RolledBack, "old"},
        {"first exchanged only, the second staged file lost",
         [](CommitTest& t, const TUpdateJournal& j) {
             Exchange(t.Host(j.Entries[0].Staged), t.Host(j.Entries[0].Destination));
             fs::remove(t.Host(j.Entries[1].Staged));
         },
         TRecovery::RolledBack, "old"},
        {"first exchanged only, a leftover of an earlier run under its aside name, the second staged file lost",
         [](CommitTest& t, const TUpdateJournal& j) {
             t.P.WriteFile(j.Entries[0].Aside, "stale");
             Exchange(t.Host(j.Entries[0].Staged), t.Host(j.Entries[0].Destination));
             fs::remove(t.Host(j.Entries[1].Staged));
         },
         TRecovery::RolledBack, "old"},
        {"second renamed aside, the third staged file lost",
         [](CommitTest& t, const TUpdateJournal& j) {
             ASSERT_TRUE(plat::SwapIn(j.Entries[0].Staged, j.Entries[0].Destination, j.Entries[0].Aside));
             fs::rename(t.Host(j.Entries[1].Destination), t.Host(j.Entries[1].Aside));
             fs::remove(t.Host(j.Entries[2].Staged));
         },
         TRecovery::RolledBack, "old"},
    };
    // Each case also as after a restart that gave the file system another
    // device number (a disk attached again): the journal's numbers differ.
    for (const bool otherDevice : {false, true})
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + (otherDevice ? ", file system under another device number" : "");
        // A fresh installation for every case.
        fs::remove_all(Host("C:\\App"));
        Staged.clear();
        SetUp();
        const TUpdateJournal j = Journal();
        TUpdateJournal written = j;
        if (otherDevice)
            for (TJournalEntry& e : written.Entries) e.Id.Device += 7;
        WriteJournal(written);
        c.interrupt(*this, j);
        uint32_t error = 0;
        EXPECT_EQ(RecoverUpdate(Folder, error), c.want) << name << " error " << error;
        EXPECT_EQ(State(), c.state) << name;
        EXPECT_EQ(Rest(), std::vector<std::string>{}) << name;
        EXPECT_EQ(RecoverUpdate(Folder, error), TRecovery::None) << name;
    }
}

// The undo of a recovery from the last entry back to the first: rows whose
// first and last entries were swapped, in either style of swap (an exchange,
// which leaves the old content under the staged name until it is renamed
// aside, or the old content renamed aside and the staged file renamed in),
// while the entry between them (the added file) lost its staged file, so that
// the commit cannot be completed.
TEST_F(CommitTest, RecoveryUndoesTheFirstAndTheLastEntryInEitherStyle) {
    enum Swap { Exchanged, ExchangedAndAside, MovedAside, RenamedIn };
    const char* names[] = {"exchanged, its old content under the staged name",
                           "exchanged, its old content renamed aside",
                           "its old content renamed aside, the staged file not yet in",
                           "its old content renamed aside, the staged file renamed in"};
    auto swap = [this](const TJournalEntry& e, Swap how) {
        if (how == Exchanged || how == ExchangedAndAside) Exchange(Host(e.Staged), Host(e.Destination));
        if (how == ExchangedAndAside) fs::rename(Host(e.Staged), Host(e.Aside));
        if (how == MovedAside || how == RenamedIn) fs::rename(Host(e.Destination), Host(e.Aside));
        if (how == RenamedIn) fs::rename(Host(e.Staged), Host(e.Destination));
    };
    const std::vector<std::pair<Swap, Swap>> rows = {
        {Exchanged, Exchanged}, {ExchangedAndAside, Exchanged}, {ExchangedAndAside, ExchangedAndAside},
        {RenamedIn, MovedAside}, {RenamedIn, RenamedIn}, {ExchangedAndAside, RenamedIn}, {RenamedIn, Exchanged},
    };
    for (const auto& [first, last] : rows) {
        const std::string name = std::string("first ") + names[first] + "; last " + names[last];
        fs::remove_all(Host("C:\\App"));
        Staged.clear();
        SetUp();
        TUpdateJournal j = Journal();
        // a.txt first, the added c.txt between, sub\b.txt last.
        j.Entries = {j.Entries[0], j.Entries[2], j.Entries[1]};
        WriteJournal(j);
        swap(j.Entries.front(), first);
        fs::remove(Host(j.Entries[1].Staged));
        swap(j.Entries.back(), last);
        uint32_t error = 0;
        EXPECT_EQ(RecoverUpdate(Folder, error), TRecovery::RolledBack) << name << " error " << error;
        EXPECT_EQ(State(), "old") << name;
        EXPECT_EQ(Rest(), std::vector<std::string>{}) << name;
    }
}

// A rollback's commit: the files that the update added are moved aside in the
// journal after the swaps. Recovered, it is completed (they go) or undone
// (they come back), and the recovery names the rollback.
TEST_F(CommitTest, RecoveryOfARollbackMovesTheAddedFilesWithTheRest) {
    struct Case {
        const char* name;
        bool loseStaged;   // the second staged file is lost: the rollback cannot be completed
        int movedAside;    // the files to go that were moved aside before the kill
        TRecovery want;
    };
    const std::vector<Case> cases = {
        {"swapped, nothing moved aside", false, 0, TRecovery::Completed},
        {"swapped, one of two moved aside", false, 1, TRecovery::Completed},
        {"swapped, both moved aside", false, 2, TRecovery::Completed},
        {"a staged file lost, nothing moved aside", true, 0, TRecovery::RolledBack},
        {"a staged file lost, both moved aside", true, 2, TRecovery::RolledBack},
    };
    for (const Case& c : cases) {
        fs::remove_all(Host("C:\\App"));
        Staged.clear();
        SetUp();
        P.WriteFile(Folder + "d.txt", "added d");
        P.WriteFile(Folder + "sub\\e.txt", "added e");
        TUpdateJournal j = Journal();
        j.Rollback = true;
        for (const std::string& added : {Folder + "d.txt", Folder + "sub\\e.txt"}) {
            TJournalEntry e;
            e.Remove = true;
            e.Existed = true;
            e.Destination = added;
            e.Aside = plat::FolderPart(added) + "~" + std::to_string(j.Entries.size()) + ".upd-old";
            j.Entries.push_back(e);
        }
        WriteJournal(j);
        TUpdateJournal back;
        ASSERT_TRUE(back.Parse(j.Text()));
        EXPECT_EQ(back.Text(), j.Text());
        EXPECT_TRUE(back.Rollback);
        ASSERT_EQ(back.Entries.size(), 5u);
        EXPECT_TRUE(back.Entries[4].Remove);
        EXPECT_EQ(back.Entries[4].Aside, j.Entries[4].Aside);
        ASSERT_TRUE(plat::SwapIn(j.Entries[0].Staged, j.Entries[0].Destination, j.Entries[0].Aside));
        if (c.loseStaged) {
            fs::remove(Host(j.Entries[1].Staged));
        } else {
            ASSERT_TRUE(plat::SwapIn(j.Entries[1].Staged, j.Entries[1].Destination, j.Entries[1].Aside));
            ASSERT_TRUE(plat::SwapIn(j.Entries[2].Staged, j.Entries[2].Destination, j.Entries[2].Aside));
        }
        for (int i = 0; i < c.movedAside; ++i) fs::rename(Host(j.Entries[3 + i].Destination), Host(j.Entries[3 + i].Aside));
        uint32_t error = 0;
        bool rollback = false;
        const TRecovery r = RecoverUpdate(Folder, error, &rollback);
        EXPECT_EQ(r, c.want) << c.name << " error " << error;
        EXPECT_TRUE(rollback) << c.name;
        const bool done = c.want == TRecovery::Completed;
        EXPECT_EQ(State(), done ? "new" : "old") << c.name;
        EXPECT_EQ(Read(Folder + "d.txt"), done ? "<missing>" : "added d") << c.name;
        EXPECT_EQ(Read(Folder + "sub\\e.txt"), done ? "<missing>" : "added e") << c.name;
        EXPECT_EQ(Rest(), std::vector<std::string>{}) << c.name;
        const std::string text = RecoveryText(r, Folder, error, rollback);
        EXPECT_EQ(text.rfind("A rollback of C:\\App\\ was interrupted", 0), 0u) << text;
        EXPECT_NE(text.find(done ? "The rollback has now been completed" : "The rollback has been undone"),
                  std::string::npos) << text;
    }
}

// The commit of a rollback: the staged files swapped in and the files to go
// removed, together; one that cannot be moved aside undoes the whole commit.
TEST_F(CommitTest, CommitWithFilesToGo) {
    P.WriteFile(Folder + "d.txt", "added d");
    {
        TUpdateCommit commit(Folder, true);
        ASSERT_TRUE(commit.Begin({Folder, Folder + "sub\\"}));
        TUpdateJournal staging;
        ASSERT_TRUE(staging.Parse(Read(TUpdateJournal::NameIn(Folder))));
        EXPECT_TRUE(staging.Rollback);
        std::string failed;
        uint32_t error = 0;
        EXPECT_FALSE(commit.Commit(Staged, {}, failed, error, {Folder + "d.txt", Folder + "gone.txt"}));
        EXPECT_EQ(failed, Folder + "gone.txt");
        EXPECT_EQ(error, plat::ERROR_FILE_NOT_FOUND);
        commit.Abandon(Staged);
        EXPECT_EQ(State(), "old");
        EXPECT_EQ(Read(Folder + "d.txt"), "added d");
        EXPECT_TRUE(Rest().empty());
    }
    Staged.clear();
    SetUp();
    TUpdateCommit commit(Folder, true);
    ASSERT_TRUE(commit.Begin({Folder, Folder + "sub\\"}));
    std::string failed;
    uint32_t error = 0;
    ASSERT_TRUE(commit.Commit(Staged, {}, failed, error, {Folder + "d.txt"})) << failed << " " << error;
    EXPECT_EQ(State(), "new");
    EXPECT_EQ(Read(Folder + "d.txt"), "<missing>");
    EXPECT_TRUE(Rest().empty());
}

TEST_F(CommitTest, JournalStates) {
    // Marked done: only the old contents are left to remove.
    TUpdateJournal j = Journal();
    for (const TJournalEntry& e : j.Entries) ASSERT_TRUE(plat::SwapIn(e.Staged, e.Destination, e.Aside));
    j.State = TUpdateJournal::Done;
    WriteJournal(j);
    uint32_t error = 0;
    EXPECT_EQ(RecoverUpdate(Folder, error), TRecovery::Completed);
    EXPECT_EQ(State(), "new");
    EXPECT_TRUE(Rest().empty());

    // Staging: the interrupted run's temporary files in the listed folders
    // go. Another ended process's stay when the journal names its process:
    // in a folder shared with another installation they may hold that
    // installation's old files until its own recovery. A journal without a
    // process (written before it named one) takes every ended one's.
    const std::string mine = "sub\\~b.txt.upd-tmp-4294967294", other = "sub\\~c.txt.upd-tmp-4294967295";
    for (const uint32_t process : {4294967294u, 0u}) {
        TUpdateJournal s;
        s.Folders = {Folder, Folder + "sub\\"};
        s.Process = process;
        P.WriteFile(Folder + mine, "half");
        P.WriteFile(Folder + other, "another installation's old file");
        P.WriteFile(Folder + "~keep.txt", "not the copier's");
        WriteJournal(s);
        TUpdateJournal back;
        ASSERT_TRUE(back.Parse(s.Text()));
        EXPECT_EQ(back.Process, process);
        EXPECT_EQ(RecoverUpdate(Folder, error), TRecovery::Cleaned) << process;
        EXPECT_FALSE(fs::exists(Host(Folder + mine))) << process;
        EXPECT_EQ(fs::exists(Host(Folder + other)), process != 0) << process;
        EXPECT_EQ(Read(Folder + "~keep.txt"), "not the copier's");
        EXPECT_EQ(State(), "new");
        fs::remove(Host(Folder + other));
    }
    // A process line that is not a process number makes no journal.
    for (const char* bad : {"process ", "process 0", "process x1", "process 4294967296", "process 99999999999"}) {
        TUpdateJournal j2;
        EXPECT_FALSE(j2.Parse(std::string("Updater journal 1\nstate staging\n") + bad + "\nend\n")) << bad;
    }
}

TEST_F(CommitTest, JournalThatIsNotWholeIsKeptAndNothingIsTouched) {
    const TUpdateJournal j = Journal();
    const std::string text = j.Text();
    for (const std::string& bad : {text.substr(0, text.size() - 4), std::string("Updater journal 1\nstate x\nend\n"),
                                   std::string("Updater journal 1\nstate commit\nentry 1\tx\n")}) {
        WriteJournal(TUpdateJournal());
        P.WriteFile(TUpdateJournal::NameIn(Folder), bad);
        uint32_t error = 0;
        EXPECT_EQ(RecoverUpdate(Folder, error), TRecovery::Failed);
        EXPECT_NE(error, 0u);
        EXPECT_EQ(Read(TUpdateJournal::NameIn(Folder)), bad);
        EXPECT_EQ(State(), "old");
        EXPECT_EQ(Read(Staged[0].TempName), "new 0");
        EXPECT_NE(RecoveryText(TRecovery::Failed, Folder, error).find("has been kept"), std::string::npos);
    }
    TUpdateJournal back;
    EXPECT_TRUE(back.Parse(text));
    EXPECT_EQ(back.Text(), text);
    // An update's journal is written as before, and read by older updaters.
    EXPECT_EQ(text.rfind("Updater journal 1\nstate commit\nentry ", 0), 0u) << text;
    EXPECT_FALSE(back.Rollback);
    // Lines of the second version are not taken in a journal of the first.
    EXPECT_FALSE(back.Parse("Updater journal 1\nstate commit\nrun rollback\nend\n"));
    EXPECT_FALSE(back.Parse("Updater journal 1\nstate commit\nremove C:\\App\\d.txt\tC:\\App\\~3.upd-old\nend\n"));
    for (const char* bad : {"remove C:\\App\\d.txt", "remove \tC:\\App\\~3.upd-old", "remove C:\\App\\d.txt\t",
                            "remove a\tb\tc"})
        EXPECT_FALSE(back.Parse(std::string("Updater journal 2\nstate commit\n") + bad + "\nend\n")) << bad;
}

// A journal removed at the very end and stopped by a machine stop can come
// back empty or zeroed (a disk that discards freed blocks): the update was done.
TEST_F(CommitTest, EmptiedJournalMeansTheUpdateWasDone) {
    for (const std::string& emptied : {std::string(), std::string(300, '\0')}) {
        P.WriteFile(TUpdateJournal::NameIn(Folder), emptied);
        P.WriteFile(TUpdateJournal::NameIn(Folder) + ".new", "Updater journal 1\nstate comm");
        uint32_t error = 0;
        EXPECT_EQ(RecoverUpdate(Folder, error), TRecovery::Completed);
        EXPECT_FALSE(fs::exists(Host(TUpdateJournal::NameIn(Folder))));
        EXPECT_FALSE(fs::exists(Host(TUpdateJournal::NameIn(Folder) + ".new")));
        EXPECT_EQ(State(), "old");  // nothing else was touched
        EXPECT_EQ(Read(Staged[0].TempName), "new 0");
    }
}

TEST_F(CommitTest, CommitPutsEveryFileInPlaceAndLeavesNothing) {
    CommitWhole();
}

// An update that only adds files: no old content, no "done" state; nothing of
// the commit is left either.
TEST_F(CommitTest, CommitThatOnlyAddsFilesLeavesNothing) {
    fs::remove(Host(Folder + "a.txt"));
    fs::remove(Host(Folder + "sub\\b.txt"));
    CommitWhole();
    uint32_t recovered = 0;
    EXPECT_EQ(RecoverUpdate(Folder, recovered), TRecovery::None);
}

// A file left under this run's aside name by an earlier run (its journal
// lost) does not stop the swap. Another process's aside name is not this
// run's: in a folder shared with another installation it may hold that
// installation's old file until its next start, and it stays.
TEST_F(CommitTest, LeftoverUnderAnAsideNameIsReplaced) {
    const std::string own = "~0.upd-old-" + std::to_string(TCopyFile::ProcessNumber());
    const std::string other = "~0.upd-old-4294967295";
    P.WriteFile(Folder + own, "stale");
    P.WriteFile(Folder + other, "another installation's old a.txt");
    CommitWhole({Host(Folder + other)});
    EXPECT_EQ(Read(Folder + other), "another installation's old a.txt");
}

// The journal says of each destination what the copier saw: one that came or
// went after staging fails the commit, and nothing changes.
TEST_F(CommitTest, DestinationThatCameOrWentSinceStagingStopsTheCommit) {
    for (const bool came : {true, false}) {
        fs::remove_all(Host("C:\\App"));
        Staged.clear();
        SetUp();
        for (TStagedFile& s : Staged) {
            s.Described = true;
            s.TempPath = s.TempName;
            s.DestinationPath = s.Destination;
            s.Existed = plat::Files().FileExists(s.Destination);
            ASSERT_TRUE(plat::GetFileId(s.TempName, s.Id));
        }
        if (came)
            P.WriteFile(Folder + "c.txt", "came");
        else
            fs::remove(Host(Folder + "sub\\b.txt"));
        TUpdateCommit commit(Folder);
        ASSERT_TRUE(commit.Begin({Folder, Folder + "sub\\"}));
        std::string failed;
        uint32_t error = 0;
        EXPECT_FALSE(commit.Commit(Staged, {}, failed, error));
        EXPECT_EQ(failed, came ? Folder + "c.txt" : Folder + "sub\\b.txt");
        commit.Abandon(Staged);
        EXPECT_EQ(State(), came ? "old a/old b/came" : "old a/<missing>/<missing>");
        EXPECT_TRUE(Rest().empty());
    }
}

// A swap refused half-way (an immutable file): the swaps before it are undone.
TEST_F(CommitTest, SwapRefusedHalfWayPutsTheOldFilesBack) {
    const std::string b = Host(Folder + "sub\\b.txt");
    const int fd = open(b.c_str(), O_RDONLY);
    int flags = 0;
    const bool immutable = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!immutable) {
        if (fd >= 0) close(fd);
        GTEST_SKIP() << "this file system has no immutable files";
    }
    TUpdateCommit commit(Folder);
    ASSERT_TRUE(commit.Begin({Folder}));
    std::string failed;
    uint32_t error = 0;
    const bool ok = commit.Commit(Staged, {}, failed, error);
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    EXPECT_FALSE(ok);
    EXPECT_EQ(failed, Folder + "sub\\b.txt");
    EXPECT_NE(error, 0u);
    commit.Abandon(Staged);
    EXPECT_EQ(State(), "old");
    EXPECT_TRUE(Rest().empty());
}

}  // namespace

// The background writer makes a round of writing out after every 128 files
// written through the file service, on the file systems of the folders it is
// given (a folder not made yet stands for the nearest one that is there);
// nothing written, or no folder that leads anywhere, makes no round.
TEST(BackgroundWritebackTest, RoundsFollowTheFilesWrittenUntilStopped) {
    using namespace std::chrono_literals;
    TempPrefix p;
    p.WriteFile("C:\\App\\a.txt", "a");
    plat::FileService& files = plat::Files();
    auto write = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "C:\\App\\f" + std::to_string(i) + ".txt";
            files.DeleteFile(name);
            const plat::FileHandle h = files.CreateNew(name, 0644);
            ASSERT_NE(h, plat::kInvalidHandle) << name;
            ASSERT_EQ(files.Write(h, "x", 1), 1);
            ASSERT_TRUE(files.Close(h));
        }
    };
    auto roundsAfter = [](const plat::BackgroundWriteback& w, int atLeast) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (w.Rounds() < atLeast && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        return w.Rounds();
    };
    {
        plat::BackgroundWriteback idle({"C:\\App\\"});
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(idle.Rounds(), 0) << "nothing written";
        write(127);
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(idle.Rounds(), 0) << "fewer files than a round takes";
    }
    {
        plat::BackgroundWriteback nowhere({"Q:\\Nowhere\\"});
        write(300);
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(nowhere.Rounds(), 0) << "a folder on no drive";
    }
    for (const std::string folder : {"C:\\App\\", "C:\\App\\not\\made\\yet\\"}) {
        plat::BackgroundWriteback writeback({folder, folder});
        write(128);
        EXPECT_EQ(roundsAfter(writeback, 1), 1) << folder;
        write(128);
        EXPECT_EQ(roundsAfter(writeback, 2), 2) << folder;
        writeback.Stop();
        write(300);
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(writeback.Rounds(), 2) << folder << ": rounds after the stop";
    }
}

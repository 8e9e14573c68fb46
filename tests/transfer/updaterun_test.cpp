// TUpdateRun on real files in a throw-away prefix, with a recording front end:
// the places where later checks hook in, the dry run's lines handed to the
// front end, and the outcome the program's exit code comes from.
#include "transfer/updaterun.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>

#include "tests/common/tempprefix.h"
#include "tests/transfer/faultyfiles.h"
#include "tests/transfer/recorder.h"
#include "transfer/commit.h"

namespace fs = std::filesystem;

namespace {

class UpdateRunTest : public ::testing::Test {
protected:
    TempPrefix P;
    RecordingApp A;
    RecordingDriver D;
    TUpdateRun Run{D};

    void SetUp() override {
        P.WriteFile("C:\\Src\\a.txt", "new a");
        P.WriteFile("C:\\Src\\b.txt", "new b");
        P.WriteFile("C:\\App\\a.txt", "old a");
        P.WriteFile("C:\\App\\b.txt", "old b");
        TUpdatePlan plan;
        plan.SourceFolder = "C:\\Src\\";
        plan.AddList("Program Files", TStringList{"a.txt", "b.txt"}, TUpdatePlan::FollowsTarget);
        Run.SetPlan(plan);
    }
    std::string Read(const std::string& win) { return TempPrefix::ReadHostFile(P.Host(win)).value_or("<missing>"); }
    std::vector<std::string> AppFiles() {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(P.Host("C:\\App")))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), P.Host("C:\\App")).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    const std::string NotApplied =
        "msgbox \"Warning\" \"The update has not been applied: the installation was left unchanged.\" -> OK";
};

TEST_F(UpdateRunTest, AnUpdateGoesThroughAndSaysSo) {
    A.R->Answers = {IDYES};  // the backup folder is made
    EXPECT_EQ(Run.Update("C:\\App\\", true), TUpdateResult::Applied);
    EXPECT_EQ(Read("C:\\App\\a.txt"), "new a");
    EXPECT_EQ(Read("C:\\App\\Backup\\a.txt"), "old a");
    EXPECT_EQ(Run.ExitCode(), ecSuccess);
    EXPECT_EQ(D.BusyCalls, 1);
    EXPECT_NE(std::find(D.Lines.begin(), D.Lines.end(), "copy C:\\Src\\b.txt -> C:\\App\\b.txt (5 bytes, replaced)"),
              D.Lines.end());
}

// A refusal before anything is written: no journal, no backup, no staged copy.
TEST_F(UpdateRunTest, ARefusalBeforeWritingLeavesEverythingAsItWas) {
    std::vector<std::string> seen;
    Run.Hooks.VerifyBeforeWriting = [&](const std::vector<TPlanBatch>& batches, std::string& refusal) {
        for (const TPlanBatch& b : batches)
            for (int i = 0; i < b.Files.Count(); ++i) seen.push_back(b.SourceOf(i));
        refusal = "The update is not signed.";
        return false;
    };
    EXPECT_EQ(Run.Update("C:\\App\\", true), TUpdateResult::NotApplied);
    EXPECT_EQ(seen, (std::vector<std::string>{"C:\\Src\\a.txt", "C:\\Src\\b.txt"}));
    EXPECT_EQ(AppFiles(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(A.R->Log, (std::vector<std::string>{"msgbox \"Warning\" \"The update is not signed.\" -> OK", NotApplied}));
    EXPECT_EQ(Run.ExitCode(), ecUpdateFailed);
}

// The staging hook sees each copy staged, whole, before the next; a refusal
// of the second leaves the installation unchanged and no staged file behind.
TEST_F(UpdateRunTest, TheStagingHookSeesEachStagedCopyAndMayRefuse) {
    std::vector<std::string> contents;
    Run.Hooks.Staged = [&](const TStagedFile& s, std::string& refusal) {
        contents.push_back(Read(s.TempName));
        refusal = "b.txt is not the file that was signed.";
        return contents.size() < 2;
    };
    EXPECT_EQ(Run.Update("C:\\App\\", false), TUpdateResult::NotApplied);
    EXPECT_EQ(contents, (std::vector<std::string>{"new a", "new b"}));
    EXPECT_EQ(AppFiles(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Read("C:\\App\\a.txt"), "old a");
    ASSERT_GE(A.R->Log.size(), 2u);
    EXPECT_EQ(A.R->Log[A.R->Log.size() - 2], "msgbox \"Warning\" \"b.txt is not the file that was signed.\" -> OK");
    EXPECT_EQ(A.R->Log.back(), NotApplied);
}

// The dry run's lines go to the front end, whatever renders the boxes; a
// problem fails the run.
TEST_F(UpdateRunTest, TheDryRunHandsItsLinesToTheFrontEnd) {
    fs::remove(P.Host("C:\\Src\\b.txt"));
    EXPECT_FALSE(Run.DryRun("C:\\App", false));
    EXPECT_EQ(D.DryRun, (std::vector<std::string>{
                            "Dry run of the update of C:\\App\\ (nothing is changed)",
                            "copy C:\\Src\\a.txt -> C:\\App\\a.txt (5 bytes, replaced)",
                            "files to change: 1 of 1 (0 already in place)",
                            "problem: missing source C:\\Src\\b.txt (the update passes C:\\App\\b.txt over)",
                            "The update would not go through: 1 problem.",
                        }));
    EXPECT_TRUE(A.R->Log.empty());
    EXPECT_EQ(Run.ExitCode(), ecUpdateFailed);
    EXPECT_EQ(Read("C:\\App\\a.txt"), "old a");
}

// The outcome the exit code comes from: a failed start-up outranks a failed
// run, which outranks a refusal; a new request clears all but the start-up.
TEST_F(UpdateRunTest, TheExitCodeFollowsTheOutcome) {
    EXPECT_EQ(Run.ExitCode(), ecSuccess);
    Run.MarkDeclined();
    EXPECT_EQ(Run.ExitCode(), ecDeclined);
    Run.MarkFailed();
    EXPECT_EQ(Run.ExitCode(), ecUpdateFailed);
    Run.BeginRequest();
    EXPECT_EQ(Run.Outcome(), TRunOutcome::Nothing);
    Run.MarkStartupFailed();
    Run.BeginRequest();
    EXPECT_EQ(Run.ExitCode(), ecStartupFailed);
}

// A rollback puts the backup back through the same staging and commit; the
// silent front end is not asked for leave.
TEST_F(UpdateRunTest, ARollbackPutsTheBackupBack) {
    P.WriteFile("C:\\Src\\c.txt", "added c");
    TUpdatePlan plan;
    plan.SourceFolder = "C:\\Src\\";
    plan.AddList("Program Files", TStringList{"a.txt", "c.txt"}, TUpdatePlan::FollowsTarget);
    Run.SetPlan(plan);
    A.R->Answers = {IDYES};  // the backup folder is made
    ASSERT_EQ(Run.Update("C:\\App\\", true), TUpdateResult::Applied);
    D.Attend = false;
    A.R->Log.clear();
    EXPECT_TRUE(Run.Rollback("C:\\App"));
    EXPECT_EQ(Read("C:\\App\\a.txt"), "old a");
    EXPECT_FALSE(fs::exists(P.Host("C:\\App\\c.txt")));
    EXPECT_EQ(A.R->Log, (std::vector<std::string>{"progress \" Rolling back \" \"\" 100",
                                                  "msgbox \"Rollback\" \"Backup has been put back.\" -> OK"}));
    EXPECT_EQ(Run.ExitCode(), ecSuccess);
}

}  // namespace

namespace {

// A backup folder the user would not have made stops the update before
// anything is replaced, as the user's no; a folder declined for a file the
// update adds passes that file alone over.
TEST_F(UpdateRunTest, ADeclinedBackupFolderStopsTheUpdateAsDeclined) {
    A.R->Answers = {IDNO};
    EXPECT_EQ(Run.Update("C:\\App\\", true), TUpdateResult::NotApplied);
    EXPECT_EQ(Read("C:\\App\\a.txt"), "old a");
    EXPECT_EQ(Read("C:\\App\\b.txt"), "old b");
    ASSERT_EQ(A.R->Log.size(), 3u);
    EXPECT_EQ(A.R->Log[1], "msgbox \"Warning\" \"Process Aborted\" -> OK");
    EXPECT_EQ(A.R->Log[2], NotApplied);
    EXPECT_EQ(Run.ExitCode(), ecDeclined);
}

TEST_F(UpdateRunTest, ADeclinedFolderForANewFileSkipsThatFileAlone) {
    P.WriteFile("C:\\Src\\Help\\h.txt", "help");
    TUpdatePlan plan;
    plan.SourceFolder = "C:\\Src\\";
    plan.AddList("Program Files", TStringList{"a.txt", "Help\\h.txt", "b.txt"}, TUpdatePlan::FollowsTarget);
    Run.SetPlan(plan);
    A.R->Answers = {IDNO};
    EXPECT_EQ(Run.Update("C:\\App\\", false), TUpdateResult::Applied);
    EXPECT_EQ(Read("C:\\App\\a.txt"), "new a");
    EXPECT_EQ(Read("C:\\App\\b.txt"), "new b");
    EXPECT_FALSE(fs::exists(P.Host("C:\\App\\Help")));
    EXPECT_EQ(Run.ExitCode(), ecSuccess);
}

// An installed file that another program writes while the backup copies it:
// the in-use box names it, Retry tries again, Cancel leaves everything as it was.
TEST_F(UpdateRunTest, AFileHeldDuringTheBackupGetsTheInUseBox) {
    A.R->Answers = {IDYES, IDRETRY, IDCANCEL};
    FaultyFiles faulty;
    faulty.HoldSource = true;
    EXPECT_EQ(Run.Update("C:\\App\\", true), TUpdateResult::NotApplied);
    const std::string box = "msgbox \"Warning\" \"Cannot replace C:\\App\\a.txt\r\rThe file is in use by another "
                            "program. Close it, then choose Retry; Cancel leaves the installation unchanged.\" -> ";
    ASSERT_EQ(A.R->Log.size(), 6u) << ::testing::PrintToString(A.R->Log);
    EXPECT_EQ(A.R->Log[2].rfind(box, 0), 0u) << A.R->Log[2];
    EXPECT_EQ(A.R->Log[4], box + "Cancel");
    EXPECT_EQ(A.R->Log[5], NotApplied);
    EXPECT_EQ(Read("C:\\App\\a.txt"), "old a");
    EXPECT_EQ(Run.ExitCode(), ecInUse);
    EXPECT_EQ(Run.Report().FailureCode, "in-use");
}

}  // namespace

namespace {

// A folder on a read-only mount: the dry run says the update would not go
// through (the journal's folder and the destinations' are written in).
TEST_F(UpdateRunTest, TheDryRunFindsAFolderItCannotWriteIn) {
    const std::string mnt = P.Root() + "/ro";
    fs::create_directories(mnt);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    TempPrefix::WriteHostFile(mnt + "/App/a.txt", "old a");
    ASSERT_EQ(mount("tmpfs", mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    P.MapDrive('r', mnt);
    const bool through = Run.DryRun("R:\\App", false);
    umount2(mnt.c_str(), MNT_DETACH);
    EXPECT_FALSE(through);
    EXPECT_EQ(D.DryRun, (std::vector<std::string>{
                            "Dry run of the update of R:\\App\\ (nothing is changed)",
                            "copy C:\\Src\\a.txt -> R:\\App\\a.txt (5 bytes, replaced)",
                            "copy C:\\Src\\b.txt -> R:\\App\\b.txt (5 bytes, added)",
                            "files to change: 2 of 2 (0 already in place)",
                            "problem: cannot write in R:\\App\\: The media is write protected.",
                            "The update would not go through: 1 problem.",
                        }));
}

}  // namespace

namespace {

// A source that is there but cannot be opened (its name is too long for the
// file system) is an error of the update and a problem of the dry run; only
// a missing source is passed over without a word.
TEST_F(UpdateRunTest, ASourceThatCannotBeOpenedIsAnErrorNotASkip) {
    const std::string name = std::string(300, 'x') + ".txt";
    TUpdatePlan plan;
    plan.SourceFolder = "C:\\Src\\";
    plan.AddList("Program Files", TStringList{"a.txt", name, "gone.txt"}, TUpdatePlan::FollowsTarget);
    Run.SetPlan(plan);
    const std::string tooLong = "The filename or extension is too long.";
    EXPECT_FALSE(Run.DryRun("C:\\App", false));
    EXPECT_EQ(D.DryRun, (std::vector<std::string>{
                            "Dry run of the update of C:\\App\\ (nothing is changed)",
                            "copy C:\\Src\\a.txt -> C:\\App\\a.txt (5 bytes, replaced)",
                            "files to change: 1 of 1 (0 already in place)",
                            "problem: cannot copy C:\\Src\\" + name + ": " + tooLong,
                            "problem: missing source C:\\Src\\gone.txt (the update passes C:\\App\\gone.txt over)",
                            "The update would not go through: 2 problems.",
                        }));
    Run.BeginRequest();
    EXPECT_EQ(Run.Update("C:\\App\\", false), TUpdateResult::NotApplied);
    EXPECT_EQ(Read("C:\\App\\a.txt"), "old a");
    ASSERT_EQ(A.R->Log.size(), 3u) << ::testing::PrintToString(A.R->Log);
    EXPECT_EQ(A.R->Log[1], "msgbox \"Warning\" \"Cannot copy C:\\Src\\" + name + "\r\r" + tooLong + "\" -> OK");
    EXPECT_EQ(A.R->Log[2], NotApplied);
}

}  // namespace

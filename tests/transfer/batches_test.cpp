// The backup batches (their placement as the plan resolves a run, their copies
// as the run makes them) and whole update runs, on real files in a throw-away
// prefix, with real executables carrying version resources; the recording
// renderer answers the folder questions.
#include "transfer/batches.h"
#include "transfer/plan.h"
#include "transfer/copyfile.h"
#include "transfer/updaterun.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/tempprefix.h"
#include "tests/transfer/recorder.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) {
    const auto content = TempPrefix::ReadHostFile(std::string(UPD_APP_FIXTURES_DIR) + "/" + name);
    if (!content) throw std::runtime_error("fixture missing: " + name);
    return *content;
}

std::vector<std::string> FilesUnder(const std::string& hostDir) {
    std::vector<std::string> names;
    if (!fs::exists(hostDir)) return names;
    for (const auto& e : fs::recursive_directory_iterator(hostDir))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), hostDir).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Question(const std::string& folder) {
    return "msgbox \"Confirm\" \"Destination Directory " + folder +
           " doesn't exists...\r\rDo you want to create the directory ?\" -> Yes";
}

class BatchesTest : public ::testing::Test {
protected:
    TempPrefix P;
    RecordingApp A;
    const std::string OldExe = Fixture("Demo_old.exe");        // FileVersion 1.0.0.0
    const std::string NewExe = Fixture("Demo_new.exe");        // FileVersion 2.0.0.0
    const std::string PlainExe = Fixture("Demo_noversion.exe");

    // What the placement carries from one batch to the next within a run.
    TBackupPlacement Carried;
    RecordingDriver D;
    TUpdateRun Run{D};

    void SetUp() override { A.R->Answers.assign(50, IDYES); }
    // One backup batch as a run makes it: placed after the ones before, then copied.
    bool BackupFiles(ZuPath folder, const TStringList& files) {
        TPlanBatch b;
        b.Destination = folder.Text;
        b.Files.Assign(files);
        b.Backup = PlaceBackup(folder, files, Carried).Text;
        return Run.BackUp(b);
    }
    std::vector<std::string>& Log() { return A.R->Log; }
    std::string Read(const std::string& win) { return TempPrefix::ReadHostFile(P.Host(win)).value_or("<missing>"); }
};

// The layout of one update run with the backup ticked: program files, system
// files, a group in the Windows folder, a group elsewhere and one after it.
TEST_F(BatchesTest, BackupLayoutOfOneRun) {
    P.WriteFile("C:\\App\\App.exe", OldExe);
    P.WriteFile("C:\\App\\Help\\App.hlp", "help");
    P.WriteFile("C:\\windows\\system32\\sys.dll", "sys");
    P.WriteFile("C:\\windows\\Fonts\\f.ttf", "font");
    P.WriteFile("C:\\Data\\data.bin", "data");
    P.WriteFile("C:\\Other\\o.bin", "other");
    P.WriteFile("C:\\windows\\w.ini", "w");

    BackupFiles(ZuPath("C:\\App\\"), TStringList{"App.exe", "Help\\App.hlp", "Added.dll"});
    EXPECT_EQ(Carried.VersionFolder.Text, "Version 1.0.0.0\\");
    EXPECT_EQ(Carried.MainBackupFolder.Text, "C:\\App\\Backup\\Version 1.0.0.0\\");
    BackupFiles(ZuPath(SystemFolder()), TStringList{"sys.dll"});
    BackupFiles(ZuPath("C:\\windows\\Fonts"), TStringList{"f.ttf"});
    EXPECT_EQ(Carried.MainBackupFolder.Text, "C:\\App\\Backup\\Version 1.0.0.0\\");
    BackupFiles(ZuPath("C:\\Data"), TStringList{"data.bin"});
    EXPECT_EQ(Carried.MainBackupFolder.Text, "C:\\Data\\Backup\\Version 1.0.0.0\\");
    BackupFiles(ZuPath("C:\\windows"), TStringList{"w.ini"});

    EXPECT_EQ(FilesUnder(P.Host("C:\\App\\Backup")),
              (std::vector<std::string>{"Version 1.0.0.0/App.exe", "Version 1.0.0.0/Help/App.hlp",
                                        "Version 1.0.0.0/System/sys.dll", "Version 1.0.0.0/Windows/f.ttf"}));
    EXPECT_EQ(FilesUnder(P.Host("C:\\Data\\Backup")),
              (std::vector<std::string>{"Version 1.0.0.0/Windows/w.ini", "Version 1.0.0.0/data.bin"}));
    EXPECT_EQ(Read("C:\\App\\Backup\\Version 1.0.0.0\\App.exe"), OldExe);
    EXPECT_EQ(Read("C:\\App\\Backup\\Version 1.0.0.0\\System\\sys.dll"), "sys");

    // One question per missing folder, one window per existing file; the file
    // the update adds (Added.dll) is skipped without a word.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         Question("C:\\App\\Backup\\Version 1.0.0.0\\"),
                         "progress \" Backing up \" \"\" 100",
                         Question("C:\\App\\Backup\\Version 1.0.0.0\\Help\\"),
                         "progress \" Backing up \" \"\" 100",
                         Question("C:\\App\\Backup\\Version 1.0.0.0\\System\\"),
                         "progress \" Backing up \" \"\" 100",
                         Question("C:\\App\\Backup\\Version 1.0.0.0\\Windows\\"),
                         "progress \" Backing up \" \"\" 100",
                         Question("C:\\Data\\Backup\\Version 1.0.0.0\\"),
                         "progress \" Backing up \" \"\" 100",
                         Question("C:\\Data\\Backup\\Version 1.0.0.0\\Windows\\"),
                         "progress \" Backing up \" \"\" 100",
                     }));
}

TEST_F(BatchesTest, VersionFolderFollowsTheLatestFirstFileWithVersionInformation) {
    P.WriteFile("C:\\App\\App.exe", OldExe);
    P.WriteFile("C:\\windows\\system32\\sys.exe", NewExe);
    P.WriteFile("C:\\Data\\plain.exe", PlainExe);
    BackupFiles(ZuPath("C:\\App"), TStringList{"App.exe"});
    // The system batch itself goes under the application's backup folder...
    BackupFiles(ZuPath(SystemFolder()), TStringList{"sys.exe"});
    EXPECT_EQ(Carried.VersionFolder.Text, "Version 2.0.0.0\\");
    EXPECT_EQ(Read("C:\\App\\Backup\\Version 1.0.0.0\\System\\sys.exe"), NewExe);
    // ...but a later group whose first file has no version takes its version.
    BackupFiles(ZuPath("C:\\Data"), TStringList{"plain.exe"});
    EXPECT_EQ(Read("C:\\Data\\Backup\\Version 2.0.0.0\\plain.exe"), PlainExe);
    EXPECT_EQ(Carried.MainBackupFolder.Text, "C:\\Data\\Backup\\Version 2.0.0.0\\");
}

TEST_F(BatchesTest, FolderPlacementCases) {
    // Without any version yet, the backup folder is Backup itself.
    P.WriteFile("C:\\Plain\\plain.exe", PlainExe);
    BackupFiles(ZuPath("C:\\Plain"), TStringList{"plain.exe"});
    EXPECT_EQ(Carried.VersionFolder.Text, "");
    EXPECT_EQ(Read("C:\\Plain\\Backup\\plain.exe"), PlainExe);

    // An empty list: no lookup, no copy, no window, yet the folder is placed.
    Log().clear();
    BackupFiles(ZuPath("C:\\Empty"), TStringList{});
    EXPECT_EQ(Carried.MainBackupFolder.Text, "C:\\Empty\\Backup\\");
    EXPECT_TRUE(Log().empty());
    EXPECT_FALSE(fs::exists(P.Host("C:\\Empty")));

    // The system folder in another letter case is neither system nor Windows folder.
    P.WriteFile("C:\\windows\\system32\\x.dll", "x");
    BackupFiles(ZuPath("C:\\WINDOWS\\SYSTEM32"), TStringList{"x.dll"});
    EXPECT_EQ(Carried.MainBackupFolder.Text, "C:\\WINDOWS\\SYSTEM32\\Backup\\");
    EXPECT_EQ(Read("C:\\windows\\system32\\Backup\\x.dll"), "x");
}

TEST_F(BatchesTest, SystemBatchBeforeAnyOtherGoesToABareRelativeFolder) {
    P.WriteFile("C:\\windows\\system32\\sys.dll", "sys");
    A.R->Answers = {IDNO};
    BackupFiles(ZuPath(SystemFolder()), TStringList{"sys.dll"});
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "msgbox \"Confirm\" \"Destination Directory System\\ doesn't exists...\r\r"
                         "Do you want to create the directory ?\" -> No",
                         "msgbox \"Warning\" \"Process Aborted\" -> OK"}));
    EXPECT_EQ(Carried.MainBackupFolder.Text, "");
}

// Two update runs in one program life, with backups: each run places its
// backup folders afresh from what is installed when it starts.
TEST_F(BatchesTest, TwoRunsInOneProgramLife) {
    P.WriteFile("C:\\App\\App.exe", OldExe);
    P.WriteFile("C:\\Data\\d.bin", "d1");
    P.WriteFile("C:\\windows\\Fonts\\f.ttf", "f");
    P.WriteFile("C:\\Src\\App.exe", NewExe);
    P.WriteFile("C:\\Src\\d.bin", "d2");
    P.WriteFile("C:\\Src\\f.ttf", "f");
    TUpdatePlan plan;
    plan.SourceFolder = "C:\\Src\\";
    plan.AddList("Program Files", TStringList{"App.exe"}, TUpdatePlan::FollowsTarget);
    plan.AddList("Other Files0", TStringList{"f.ttf"}, "C:\\windows\\Fonts");
    plan.AddList("Other Files1", TStringList{"d.bin"}, "C:\\Data");
    TUpdateRun run(D);
    run.SetPlan(plan);
    EXPECT_EQ(run.Update("C:\\App\\", true), TUpdateResult::Applied);
    // The sources get a newer time: the second run replaces the files again
    // (a file already in place would be left alone).
    for (const char* name : {"C:\\Src\\App.exe", "C:\\Src\\d.bin", "C:\\Src\\f.ttf"})
        fs::last_write_time(P.Host(name), fs::last_write_time(P.Host(name)) + std::chrono::hours(1));
    EXPECT_EQ(run.Update("C:\\App\\", true), TUpdateResult::Applied);
    EXPECT_EQ(run.ExitCode(), ecSuccess);
    // The second run backs up the new version under its own name.
    EXPECT_EQ(FilesUnder(P.Host("C:\\App\\Backup")),
              (std::vector<std::string>{"Version 1.0.0.0/App.exe", "Version 1.0.0.0/Windows/f.ttf",
                                        "Version 2.0.0.0/App.exe", "Version 2.0.0.0/Windows/f.ttf",
                                        "~newest.manifest"}));
    EXPECT_EQ(Read("C:\\App\\Backup\\Version 1.0.0.0\\App.exe"), OldExe);
    EXPECT_EQ(Read("C:\\App\\Backup\\Version 2.0.0.0\\App.exe"), NewExe);
    EXPECT_EQ(Read("C:\\Data\\Backup\\Version 1.0.0.0\\d.bin"), "d1");
    EXPECT_EQ(Read("C:\\Data\\Backup\\Version 2.0.0.0\\d.bin"), "d2");
    EXPECT_EQ(Read("C:\\App\\App.exe"), NewExe);
}

TEST_F(BatchesTest, UpdateCopiesEveryListedFileWithSubFolders) {
    P.WriteFile("C:\\Src\\App.exe", NewExe);
    P.WriteFile("C:\\Src\\Help\\Deep\\a.hlp", "a");
    P.MakeDir("C:\\App");
    P.WriteFile("C:\\App\\App.exe", OldExe);
    TUpdatePlan plan;
    plan.SourceFolder = "C:\\Src\\";
    plan.AddList("Program Files", TStringList{"App.exe", "Missing.dll", "Help\\Deep\\a.hlp"},
                 TUpdatePlan::FollowsTarget);
    TUpdateRun run(D);
    run.SetPlan(plan);
    EXPECT_EQ(run.Update("C:\\App\\", false), TUpdateResult::Applied);
    EXPECT_EQ(Read("C:\\App\\App.exe"), NewExe);
    EXPECT_EQ(Read("C:\\App\\Help\\Deep\\a.hlp"), "a");
    EXPECT_FALSE(fs::exists(P.Host("C:\\App\\Missing.dll")));
    EXPECT_EQ(Log(), (std::vector<std::string>{"progress \" Updating \" \"\" 100",
                                               Question("C:\\App\\Help\\Deep\\"),
                                               "progress \" Updating \" \"\" 100"}));
    // Nothing listed, nothing shown.
    Log().clear();
    TUpdatePlan empty;
    empty.SourceFolder = "C:\\Src\\";
    empty.AddList("Program Files", TStringList{}, TUpdatePlan::FollowsTarget);
    run.SetPlan(empty);
    EXPECT_EQ(run.Update("C:\\App\\", false), TUpdateResult::Applied);
    EXPECT_TRUE(Log().empty());
}

// The plan of one run: the program files follow the target folder, the
// backup folders are placed in run order as the backup batches place them,
// and the whole is a listing of every file.
TEST_F(BatchesTest, PlanResolvesEveryFileWithItsBackup) {
    P.WriteFile("C:\\App\\App.exe", OldExe);
    TUpdatePlan plan;
    plan.SourceFolder = "C:\\Src\\";
    plan.AddList("Program Files", TStringList{"App.exe", "Help\\a.hlp"}, TUpdatePlan::FollowsTarget);
    plan.AddList("System Files", TStringList{"s.dll"}, SystemFolder().c_str());
    plan.AddList("Other Files0", TStringList{"d.bin"}, "C:\\Data");
    EXPECT_EQ(plan.ExeName(), "App.exe");
    EXPECT_EQ(plan.Listing(plan.Resolve("D:\\Elsewhere\\", false)),
              "Program Files: C:\\Src\\App.exe -> D:\\Elsewhere\\App.exe\n"
              "Program Files: C:\\Src\\Help\\a.hlp -> D:\\Elsewhere\\Help\\a.hlp\n"
              "System Files: C:\\Src\\s.dll -> C:\\windows\\system32\\s.dll\n"
              "Other Files0: C:\\Src\\d.bin -> C:\\Data\\d.bin\n");
    EXPECT_EQ(plan.Listing(plan.Resolve("C:\\App\\", true)),
              "Program Files: C:\\Src\\App.exe -> C:\\App\\App.exe (backup: C:\\App\\Backup\\Version 1.0.0.0\\App.exe)\n"
              "Program Files: C:\\Src\\Help\\a.hlp -> C:\\App\\Help\\a.hlp (backup: C:\\App\\Backup\\Version 1.0.0.0\\Help\\a.hlp)\n"
              "System Files: C:\\Src\\s.dll -> C:\\windows\\system32\\s.dll (backup: C:\\App\\Backup\\Version 1.0.0.0\\System\\s.dll)\n"
              "Other Files0: C:\\Src\\d.bin -> C:\\Data\\d.bin (backup: C:\\Data\\Backup\\Version 1.0.0.0\\d.bin)\n");
    // The placement depends on the plan and the installed files alone: a second resolve is the same.
    EXPECT_EQ(plan.Listing(plan.Resolve("C:\\App\\", true)), plan.Listing(plan.Resolve("C:\\App\\", true)));
}

// A backup never replaces what the backup folder holds, and a failed backup copy stops the batch.
TEST_F(BatchesTest, BackupKeepsTheFirstCopyAndStopsAtAFailure) {
    P.WriteFile("C:\\App\\App.exe", OldExe);
    P.WriteFile("C:\\App\\a.txt", "second");
    P.WriteFile("C:\\App\\Backup\\Version 1.0.0.0\\a.txt", "first");
    EXPECT_TRUE(BackupFiles(ZuPath("C:\\App"), TStringList{"App.exe", "a.txt"}));
    EXPECT_EQ(Read("C:\\App\\Backup\\Version 1.0.0.0\\a.txt"), "first");
    EXPECT_EQ(Read("C:\\App\\Backup\\Version 1.0.0.0\\App.exe"), OldExe);
    // A folder where a backup file belongs: that copy fails, the next is not made.
    P.WriteFile("C:\\App\\b.txt", "b");
    P.WriteFile("C:\\App\\c.txt", "c");
    P.MakeDir("C:\\App\\Backup\\Version 1.0.0.0\\b.txt");
    Log().clear();
    EXPECT_FALSE(BackupFiles(ZuPath("C:\\App"), TStringList{"App.exe", "b.txt", "c.txt"}));
    EXPECT_FALSE(fs::exists(P.Host("C:\\App\\Backup\\Version 1.0.0.0\\c.txt")));
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back().rfind("msgbox \"Warning\" \"Cannot replace C:\\App\\Backup\\Version 1.0.0.0\\b.txt", 0), 0u)
        << Log().back();
}

}  // namespace

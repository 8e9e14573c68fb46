// An update that cannot be applied leaves the installation as it was: a full
// disk while staging or while backing up, a destination that another process
// holds open. One updater per installation at a time; a second backup of the
// same version keeps the first.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"
#include "tests/e2e/update_helpers.h"

namespace fs = std::filesystem;
using namespace updtest;

namespace {

const std::string kOld = UPD_APP_FIXTURES_DIR "/Demo_old.exe";  // FileVersion 1.0.0.0
const std::string kNew = UPD_APP_FIXTURES_DIR "/Demo_new.exe";  // FileVersion 2.0.0.0
const std::string kNotApplied =
    "msgbox \"Warning\" \"The update has not been applied: the installation was left unchanged.\" [OK] -> OK";

std::string Text(const std::string& host) { return TempPrefix::ReadHostFile(host).value_or("<missing>"); }

// A small tmpfs mounted for one test (root only).
struct SmallDisk {
    std::string Dir;
    bool Mounted = false;
    SmallDisk(const std::string& dir, const char* size) : Dir(dir) {
        fs::create_directories(dir);
        Mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (Mounted) umount2(Dir.c_str(), MNT_DETACH);
    }
};

class UpdateFailures : public ::testing::Test {
protected:
    TempPrefix P;
    std::string Source;
    std::string Install;

    // The application installed in `winFolder` with a.txt and z.txt; the source
    // holds their new copies and `extra` (name -> content) listed between them.
    void Prepare(const std::string& winFolder, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        P.WriteSystemReg(AppPathsRegistry("Demo.exe", winFolder));
        Install = P.Host(winFolder);
        fs::create_directories(Install);
        fs::copy_file(kOld, Install + "/Demo.exe");
        TempPrefix::WriteHostFile(Install + "/a.txt", "old a");
        TempPrefix::WriteHostFile(Install + "/z.txt", "old z");
        std::vector<std::string> names = {"a.txt"};
        std::vector<std::pair<std::string, std::string>> files = {{"a.txt", "new a"}, {"z.txt", "new z"}};
        for (const auto& e : extra) {
            names.push_back(e.first);
            files.push_back(e);
        }
        names.push_back("z.txt");
        files.push_back({"Update.ini", "[Startup]\nAppName=Demo\n" + IniListSection("Program Files", names)});
        Source = MakeSourceFolder(P.DriveC() + "/Source", files);
        fs::copy_file(kNew, Source + "/Demo.exe", fs::copy_options::overwrite_existing);
    }
    bool Unchanged() {
        return Text(Install + "/Demo.exe") == Text(kOld) && Text(Install + "/a.txt") == "old a" &&
               Text(Install + "/z.txt") == "old z" && UpdaterLeftovers(Install).empty();
    }
    // The display after a failed run shows the installed (old) version.
    static void ShowsInstalledVersion(const ProgramResult& r) {
        const auto closes = r.LinesStartingWith("close frmMain ");
        ASSERT_EQ(closes.size(), 1u) << r.Describe();
        EXPECT_EQ(TranscriptControl(closes[0], "lblOldFileVersion"), "\"Version: 1.0.0.0\"");
    }
    static std::vector<std::string> Boxes(const ProgramResult& r) { return r.LinesStartingWith("msgbox "); }
};

TEST_F(UpdateFailures, FullDiskWhileStagingLeavesEveryFileAsItWas) {
    SmallDisk disk(P.Root() + "/small", "1m");
    if (!disk.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
    P.MapDrive('d', disk.Dir);
    Prepare("D:\\App", {{"big.bin", std::string(3 << 20, 'b')}});
    const ProgramResult r = RunUpdater(Source, {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "ok; ok"}});
    EXPECT_EQ(r.ExitCode, 7) << r.Describe();  // a full disk
    const auto boxes = Boxes(r);
    ASSERT_EQ(boxes.size(), 2u) << r.Describe();
    EXPECT_EQ(boxes[0].rfind("msgbox \"Warning\" \"Cannot write D:\\App\\big.bin<CR><CR>", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1], kNotApplied);
    EXPECT_TRUE(Unchanged()) << r.Describe();
    EXPECT_FALSE(fs::exists(Install + "/big.bin"));
    EXPECT_TRUE(r.LinesStartingWith("msgbox \"Launch New Version\"").empty());
    ShowsInstalledVersion(r);
}

TEST_F(UpdateFailures, FullDiskWhileBackingUpStopsTheUpdateBeforeAnyCopy) {
    SmallDisk disk(P.Root() + "/small", "1m");
    if (!disk.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
    P.MapDrive('d', disk.Dir);
    Prepare("D:\\App", {{"big.bin", "new big"}});
    TempPrefix::WriteHostFile(Install + "/big.bin", std::string(600 << 10, 'o'));
    const ProgramResult r = RunUpdater(Source, {"/go", "/backup"}, {{"UPDATER_SCRIPT", "yes; ok; ok"}});
    EXPECT_EQ(r.ExitCode, 7) << r.Describe();  // a full disk
    const auto boxes = Boxes(r);
    ASSERT_EQ(boxes.size(), 3u) << r.Describe();
    EXPECT_EQ(boxes[1].rfind("msgbox \"Warning\" \"Cannot write D:\\App\\Backup\\Version 1.0.0.0\\big.bin<CR><CR>", 0),
              0u)
        << boxes[1];
    EXPECT_EQ(boxes[2], kNotApplied);
    EXPECT_TRUE(r.LinesStartingWith("progress \" Updating \"").empty()) << r.Describe();
    EXPECT_TRUE(Unchanged()) << r.Describe();
    EXPECT_EQ(Text(Install + "/big.bin"), std::string(600 << 10, 'o'));
    // What was backed up before the failure is the old content.
    EXPECT_EQ(Text(Install + "/Backup/Version 1.0.0.0/a.txt"), "old a");
    ShowsInstalledVersion(r);
}

TEST_F(UpdateFailures, DestinationHeldOpenByAnotherProcess) {
    Prepare("C:\\App");
    // A process of the test's own holds z.txt open.
    pid_t holder = -1;
    {
        posix_spawn_file_actions_t a;
        posix_spawn_file_actions_init(&a);
        posix_spawn_file_actions_addopen(&a, 3, (Install + "/z.txt").c_str(), O_RDONLY, 0);
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
        ASSERT_EQ(posix_spawnp(&holder, "sleep", &a, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&a);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ProgramResult r = RunUpdater(Source, {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "retry; cancel; ok"}});
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(r.ExitCode, 6) << r.Describe();  // a file in use
    const auto boxes = Boxes(r);
    ASSERT_EQ(boxes.size(), 3u) << r.Describe();
    const std::string head = "msgbox \"Warning\" \"Cannot replace C:\\App\\z.txt<CR><CR>The file is in use by another "
                             "program (sleep, process " + std::to_string(holder) + ").";
    EXPECT_EQ(boxes[0].rfind(head, 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("[Retry|Cancel] -> Retry"), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[1].rfind(head, 0), 0u) << boxes[1];
    EXPECT_NE(boxes[1].find("-> Cancel"), std::string::npos) << boxes[1];
    EXPECT_EQ(boxes[2], kNotApplied);
    EXPECT_TRUE(Unchanged()) << r.Describe();
    ShowsInstalledVersion(r);

    // Once nobody holds it, the same update goes through.
    const ProgramResult again = RunUpdater(Source, {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "no"}});
    EXPECT_EQ(again.ExitCode, 0) << again.Describe();
    EXPECT_EQ(Text(Install + "/z.txt"), "new z");
}

// A second updater on the same installation, started while the first copies
// (or at the same moment), says so and touches nothing.
TEST_F(UpdateFailures, OneUpdaterPerInstallation) {
    std::string big(96 << 20, '\0');
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
    Prepare("C:\\App", {{"big.bin", big}});
    const std::string updater = InstallUpdater(Source);
    const std::string refused = "msgbox \"Update Error\" \"Another update of C:\\App is running. Wait until it has "
                                "ended, then start the updater again.\" [OK] -> OK";
    // Delayed: the second starts once the first is staging.
    {
        Background first(updater, Source, {"/go", "/backup"}, "yes; no", P.Root() + "/first.txt");
        bool staging = false;
        while (first.Running() && !staging)
            for (const std::string& f : UpdaterLeftovers(Install)) staging |= f.find(".upd-tmp-") != std::string::npos;
        ASSERT_TRUE(staging) << "the first updater ended before it was seen copying";
        const ProgramResult second = RunUpdater(Source, {"/go", "/backup"}, {{"UPDATER_SCRIPT", "yes; ok; no"}});
        EXPECT_EQ(second.ExitCode, 3) << second.Describe();   // a start-up failure
        EXPECT_EQ(Boxes(second), std::vector<std::string>{refused}) << second.Describe();
        EXPECT_TRUE(second.LinesStartingWith("progress").empty());
        EXPECT_EQ(first.Wait(), 0) << first.Transcript();
    }
    EXPECT_EQ(Text(Install + "/big.bin"), big);
    EXPECT_EQ(Text(Install + "/a.txt"), "new a");
    EXPECT_EQ(Text(Install + "/Backup/Version 1.0.0.0/a.txt"), "old a");
    EXPECT_TRUE(UpdaterLeftovers(Install).empty());

    // At once: exactly one of the two updates; the backup keeps the old files.
    fs::remove_all(Install);
    Prepare("C:\\App", {{"big.bin", big}});
    Background a(updater, Source, {"/go", "/backup"}, "yes; no", P.Root() + "/a.txt");
    Background b(updater, Source, {"/go", "/backup"}, "yes; no", P.Root() + "/b.txt");
    const int codeA = a.Wait(), codeB = b.Wait();
    EXPECT_EQ((codeA == 0) + (codeB == 0), 1) << a.Transcript() << b.Transcript();
    const std::string loser = codeA == 0 ? b.Transcript() : a.Transcript();
    EXPECT_NE(loser.find(refused), std::string::npos) << loser;
    EXPECT_EQ(loser.find("progress"), std::string::npos) << loser;
    EXPECT_EQ(Text(Install + "/a.txt"), "new a");
    EXPECT_EQ(Text(Install + "/Backup/Version 1.0.0.0/a.txt"), "old a");
    EXPECT_EQ(Text(Install + "/Backup/Version 1.0.0.0/Demo.exe"), Text(kOld));
}

// The same version installed twice: the backup of that version keeps the
// files that were installed before the first run.
TEST_F(UpdateFailures, SameVersionTwiceKeepsTheFirstBackup) {
    Prepare("C:\\App");
    fs::copy_file(kOld, Source + "/Demo.exe", fs::copy_options::overwrite_existing);  // the same version 1.0.0.0
    for (const char* script : {"yes; no", "no"}) {
        const ProgramResult r = RunUpdater(Source, {"/go", "/backup"}, {{"UPDATER_SCRIPT", script}});
        EXPECT_EQ(r.ExitCode, 0) << r.Describe();
        EXPECT_EQ(Text(Install + "/a.txt"), "new a");
    }
    EXPECT_EQ(Text(Install + "/Backup/Version 1.0.0.0/a.txt"), "old a");
    EXPECT_EQ(Text(Install + "/Backup/Version 1.0.0.0/z.txt"), "old z");
}

}  // namespace

// The folders that a failed update made for its new files go again; a folder
// that was there before stays.
TEST_F(UpdateFailures, FoldersMadeForAFailedUpdateAreRemoved) {
    Prepare("C:\\App", {{"New\\Deep\\n.txt", "new n"}, {"Kept\\k.txt", "new k"}, {"blocked.txt", "new blocked"}});
    fs::create_directories(Install + "/Kept");
    // A folder in the place of a file: its copy fails after the others are staged.
    fs::create_directories(Install + "/blocked.txt");
    fs::create_directories(Source + "/New/Deep");
    fs::create_directories(Source + "/Kept");
    TempPrefix::WriteHostFile(Source + "/New/Deep/n.txt", "new n");
    TempPrefix::WriteHostFile(Source + "/Kept/k.txt", "new k");
    const ProgramResult r = RunUpdater(Source, {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "yes; ok; ok"}});
    EXPECT_EQ(r.ExitCode, 8) << r.Describe();  // the system's reason for the folder: access is denied
    ASSERT_EQ(r.LinesStartingWith("msgbox \"Confirm\"").size(), 1u) << r.Describe();
    EXPECT_EQ(r.LinesStartingWith(kNotApplied).size(), 1u) << r.Describe();
    EXPECT_TRUE(Unchanged()) << r.Describe();
    EXPECT_FALSE(fs::exists(Install + "/New")) << r.Describe();
    EXPECT_TRUE(fs::is_directory(Install + "/Kept"));
    EXPECT_TRUE(fs::is_empty(Install + "/Kept"));
    EXPECT_TRUE(fs::is_directory(Install + "/blocked.txt"));
}

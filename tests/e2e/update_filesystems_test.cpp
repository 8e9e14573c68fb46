// The whole update on other file systems than the machine's disk: an
// installation of many small files on drive D:, a file system mounted for the
// test, updated with a backup, rolled back, updated again, and then killed in
// the middle of its commit (the next start finds it wholly old or wholly new).
// FAT through FUSE (fusefat) offers neither renameat2's exchange nor its
// no-replace rename nor hard links; the kernel's vfat offers the no-replace
// rename but no exchange and no links; tmpfs offers them all.
// Root only; each file system is skipped, with the reason, where it cannot be
// mounted here.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"
#include "tests/e2e/update_helpers.h"

namespace fs = std::filesystem;
using namespace updtest;

namespace {

std::string Tool(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const std::string p = std::string(dir) + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return std::string();
}

ProgramResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
    return RunProcess(Tool(tool), args, {}, {}, 120);
}

enum class Fs { Tmpfs, FuseFat, KernelFat };

struct FileSystem {
    const char* name;
    Fs kind;
    // Files in the installation: enough that a kill lands in the commit.
    int files;
};

// A file system mounted on `dir` for one scope; Why says what kept it from
// being mounted.
struct Mount {
    std::string Dir;
    std::string Why;
    Fs K;
    bool Ok = false;

    Mount(Fs k, const std::string& root) : Dir(root + "/disk"), K(k) {
        fs::create_directories(Dir);
        if (getuid() != 0) {
            Why = "needs root (mounts)";
            return;
        }
        if (k == Fs::Tmpfs) {
            Ok = mount("tmpfs", Dir.c_str(), "tmpfs", 0, "size=64m") == 0;
            if (!Ok) Why = std::string("cannot mount a tmpfs: ") + strerror(errno);
            return;
        }
        const std::string image = root + "/fat.img";
        if (Tool("mkfs.fat").empty()) {
            Why = "mkfs.fat is not installed (Debian package dosfstools)";
            return;
        }
        {
            std::ofstream f(image);
        }
        fs::resize_file(image, 64 << 20);
        // FAT32: fusefat loses track of a FAT16 folder that has grown past
        // one cluster through renames.
        if (RunTool("mkfs.fat", {"-F", "32", image}).ExitCode != 0) {
            Why = "mkfs.fat failed";
            return;
        }
        if (k == Fs::FuseFat) {
            if (Tool("fusefat").empty() || Tool("fusermount").empty()) {
                Why = "fusefat is not installed (Debian package fusefat)";
                return;
            }
            if (access("/dev/fuse", R_OK | W_OK) != 0) {
                Why = "no /dev/fuse here";
                return;
            }
            const ProgramResult r = RunTool("fusefat", {"-o", "rw+", image, Dir});
            Ok = r.ExitCode == 0;
            if (!Ok) Why = "fusefat could not mount the image: " + r.Err;
            return;
        }
        const ProgramResult r = RunTool("mount", {"-t", "vfat", "-o", "loop", image, Dir});
        Ok = r.ExitCode == 0;
        if (!Ok) Why = "this kernel cannot mount FAT (no vfat): " + r.Err;
    }
    ~Mount() {
        if (!Ok) return;
        if (K == Fs::FuseFat) RunTool("fusermount", {"-u", Dir});
        else umount2(Dir.c_str(), 0);
    }
};

class OtherFileSystem : public ::testing::TestWithParam<FileSystem> {
protected:
    TempPrefix P;
    std::string Install, Source, Updater;
    const int Files = GetParam().files;

    static std::string Name(int i) { return (i % 2 ? "data/" : "") + ManyName(i); }

    void Prepare(const std::string& disk) {
        P.MapDrive('d', disk);
        P.WriteSystemReg(AppPathsRegistry("Demo.exe", "D:\\App"));
        Install = disk + "/App";
        std::vector<std::string> entries;
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < Files; ++i) {
            std::string win = Name(i);
            for (char& c : win) if (c == '/') c = '\\';
            entries.push_back(win);
            files.push_back({Name(i), ManyContent(i, true)});
        }
        files.push_back({"Update.ini", "[Startup]\nAppName=Demo\n" + IniListSection("Program Files", entries)});
        Source = MakeSourceFolder(P.DriveC() + "/Source", files);
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", Source + "/Demo.exe");
        Updater = InstallUpdater(Source);
        InstallOld();
    }
    void InstallOld() {
        fs::remove_all(Install);
        for (int i = 0; i < Files; ++i) TempPrefix::WriteHostFile(Install + "/" + Name(i), ManyContent(i, false));
        // Written, not copied: a copy would also set the mode, which FAT through FUSE refuses.
        TempPrefix::WriteHostFile(Install + "/Demo.exe", *TempPrefix::ReadHostFile(UPD_APP_FIXTURES_DIR "/Demo_old.exe"));
    }
    // "old" or "new" when every installed file agrees, else what was found.
    std::string State() {
        int olds = 0, news = 0;
        std::string odd;
        for (int i = 0; i < Files; ++i) {
            const updtest::Kind k = Classify(Install + "/" + Name(i), i);
            if (k == updtest::Kind::Old) ++olds;
            else if (k == updtest::Kind::New) ++news;
            else if (odd.empty()) odd = Name(i) + (k == updtest::Kind::Missing ? " missing" : " damaged");
        }
        const auto exe = TempPrefix::ReadHostFile(Install + "/Demo.exe");
        const bool exeOld = exe == TempPrefix::ReadHostFile(UPD_APP_FIXTURES_DIR "/Demo_old.exe");
        const bool exeNew = exe == TempPrefix::ReadHostFile(UPD_APP_FIXTURES_DIR "/Demo_new.exe");
        if (olds == Files && exeOld) return "old";
        if (news == Files && exeNew) return "new";
        return std::to_string(olds) + " old, " + std::to_string(news) + " new, exe " +
               (exeOld ? "old" : exeNew ? "new" : "other") + (odd.empty() ? "" : ", " + odd);
    }
    std::string Leftovers() {
        const std::vector<std::string> left = UpdaterLeftovers(Install);
        return left.empty() ? std::string() : left[0] + " and " + std::to_string(left.size() - 1) + " more";
    }
};

TEST_P(OtherFileSystem, UpdateRollbackUpdateAndAKilledCommitKeepTheInstallationWhole) {
    Mount disk(GetParam().kind, P.Root());
    if (!disk.Ok) GTEST_SKIP() << GetParam().name << ": " << disk.Why;
    Prepare(disk.Dir);

    ProgramResult r = RunUpdater(Source, {"/go", "/backup"}, {{"UPDATER_SCRIPT", "yes; yes; no"}});
    ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_EQ(State(), "new");
    EXPECT_EQ(Leftovers(), "");
    EXPECT_TRUE(fs::exists(Install + "/Backup/Version 1.0.0.0/Demo.exe"));

    r = RunUpdater(Source, {"/rollback", "/silent"}, {{"UPDATER_SCRIPT", ""}});
    ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_EQ(State(), "old");
    EXPECT_EQ(Leftovers(), "");

    r = RunUpdater(Source, {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "no"}});
    ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_EQ(State(), "new");
    EXPECT_EQ(Leftovers(), "");

    // Killed once the journal lists the swaps, after a few more moments each time.
    int inCommit = 0;
    for (int delayUs : {0, 200, 1000, 5000, 20000}) {
        InstallOld();
        const std::string when = "killed " + std::to_string(delayUs) + " us into the commit";
        Background b(Updater, Source, {"/go", "/no-backup"}, "no", P.Root() + "/run.txt");
        const std::string journal = Install + "/~update.journal";
        bool seen = false;
        while (b.Running() && !seen) {
            const auto j = TempPrefix::ReadHostFile(journal);
            seen = j && j->find("\nstate commit\n") != std::string::npos;
        }
        if (seen) {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            if (b.Running()) ++inCommit;
        }
        b.Kill();
        const ProgramResult next = RunUpdater(Source, {}, {{"UPDATER_SCRIPT", ""}});
        EXPECT_EQ(next.ExitCode, 0) << when << next.Describe();
        const std::string state = State();
        EXPECT_TRUE(state == "old" || state == "new") << when << ": " << state << next.Describe();
        EXPECT_EQ(Leftovers(), "") << when;
    }
    EXPECT_GE(inCommit, 1) << "no kill came during the commit";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OtherFileSystem,
                         ::testing::Values(FileSystem{"tmpfs", Fs::Tmpfs, 400}, FileSystem{"FAT through FUSE", Fs::FuseFat, 60},
                                           FileSystem{"FAT in the kernel", Fs::KernelFat, 200}),
                         [](const ::testing::TestParamInfo<FileSystem>& i) {
                             return i.param.kind == Fs::Tmpfs     ? std::string("Tmpfs")
                                    : i.param.kind == Fs::FuseFat ? std::string("FuseFat")
                                                                    : std::string("KernelFat");
                         });

}  // namespace

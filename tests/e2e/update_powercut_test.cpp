// A machine stop during an update, simulated: the installation lies on an ext4
// image behind a loop device; while the updater runs, it is stopped for a moment
// now and then and the image file copied (what the disk holds at that moment,
// the page cache lost); each copy is checked with e2fsck, mounted, every
// installed file classified old, new or damaged, and the next start of the
// updater run on it. Two file systems: ext4 as mkfs makes it, and ext4 without
// a journal mounted with `discard` (where a freed block reads back as zeros);
// updates that replace installed files (small ones, a few large ones) and one
// that adds every file (it needs fewer barriers).
// Root only; skipped without losetup.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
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

// A loop device over an image file, attached for one scope.
struct Loop {
    std::string Device;
    explicit Loop(const std::string& image) {
        const ProgramResult r = RunTool("losetup", {"-f", "--show", image});
        if (r.ExitCode == 0) Device = r.Out.substr(0, r.Out.find('\n'));
    }
    ~Loop() {
        if (!Device.empty()) RunTool("losetup", {"-d", Device});
    }
};

struct Mounted {
    std::string Dir;
    bool Ok = false;
    Mounted(const std::string& device, const std::string& dir, unsigned long flags, const char* options) : Dir(dir) {
        fs::create_directories(dir);
        Ok = mount(device.c_str(), dir.c_str(), "ext4", flags, options) == 0;
    }
    ~Mounted() {
        if (Ok) umount2(Dir.c_str(), 0);
    }
};

struct Variant {
    const char* name;
    std::vector<std::string> mkfs;  // options of mkfs.ext4
    const char* options;            // mount options
    // The update: many small files, or a few large ones (whose pages start
    // on their way to the disk while they are copied).
    int files = 300;
    size_t size = 4096;
    // The update adds every file (none is installed yet): "old" is then a
    // file that is not there.
    bool adds = false;
};

class PowerCut : public ::testing::TestWithParam<Variant> {
protected:
    TempPrefix P;

    static std::string Name(int i) { return (i % 3 ? "lib/" : "") + ManyName(i); }

    // "old", "new", or the counts of a mix, with damaged and missing files named.
    static std::string Classified(const std::string& install, int* damaged) {
        const int files = GetParam().files;
        int olds = 0, news = 0;
        std::string odd;
        *damaged = 0;
        for (int i = 0; i < files; ++i) {
            const Kind k = Classify(install + "/" + Name(i), i, GetParam().size);
            const bool absent = k == Kind::Missing && GetParam().adds;
            if (k == Kind::Old || absent) ++olds;
            if (k == Kind::New) ++news;
            if (k == Kind::Damaged || (k == Kind::Missing && !absent)) {
                ++*damaged;
                if (odd.size() < 200) odd += " " + Name(i) + (k == Kind::Missing ? " missing" : " damaged");
            }
        }
        if (olds == files) return "old";
        if (news == files) return "new";
        return std::to_string(olds) + " old, " + std::to_string(news) + " new" + odd;
    }
};

TEST_P(PowerCut, NoInstalledFileIsDamagedAndTheNextStartLeavesNoMix) {
    if (getuid() != 0) GTEST_SKIP() << "needs root (loop devices, mounts)";
    if (Tool("losetup").empty() || Tool("mkfs.ext4").empty() || Tool("e2fsck").empty())
        GTEST_SKIP() << "losetup, mkfs.ext4 or e2fsck is not installed: no power-cut simulation";
    const Variant& v = GetParam();
    const std::string image = P.Root() + "/disk.img";
    {
        std::ofstream f(image);
    }
    fs::resize_file(image, 48 << 20);
    std::vector<std::string> mkfs = {"-q", "-F"};
    mkfs.insert(mkfs.end(), v.mkfs.begin(), v.mkfs.end());
    mkfs.push_back(image);
    ASSERT_EQ(RunTool("mkfs.ext4", mkfs).ExitCode, 0);

    std::vector<std::string> copies;
    {
        Loop loop(image);
        if (loop.Device.empty()) GTEST_SKIP() << "no loop device could be attached";
        Mounted disk(loop.Device, P.Root() + "/disk", 0, v.options);
        ASSERT_TRUE(disk.Ok) << "mount " << loop.Device;
        P.MapDrive('d', disk.Dir);
        P.WriteSystemReg(AppPathsRegistry("Demo.exe", "D:\\App"));
        const std::string install = disk.Dir + "/App";
        std::vector<std::string> entries;
        std::vector<std::pair<std::string, std::string>> files;
        fs::create_directories(install + "/lib");
        for (int i = 0; i < v.files; ++i) {
            if (!v.adds) TempPrefix::WriteHostFile(install + "/" + Name(i), ManyContent(i, false, v.size));
            std::string win = Name(i);
            for (char& c : win) if (c == '/') c = '\\';
            entries.push_back(win);
            files.push_back({Name(i), ManyContent(i, true, v.size)});
        }
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", install + "/Demo.exe");
        files.push_back({"Update.ini", "[Startup]\nAppName=Demo\n" + IniListSection("Program Files", entries)});
        const std::string source = MakeSourceFolder(P.DriveC() + "/Source", files);
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", source + "/Demo.exe");
        const std::string updater = InstallUpdater(source);
        // The old installation settled on the disk, as after days of use.
        sync();

        // The updater runs in short slices and is held still (SIGSTOP) after
        // each: it is looked at, and the disk copied, while it cannot move on,
        // so that what the test sees is where the run is, and a commit that
        // is short on a loaded machine still spans several slices (each of
        // its barriers waits for the disk, and the stop takes effect at the
        // end of that wait).
        // Stop: false when the updater has ended instead.
        auto stop = [&](Background& b) {
            if (!b.Running()) return false;
            kill(b.Pid, SIGSTOP);
            int st = 0;
            waitpid(b.Pid, &st, WUNTRACED);
            if (WIFSTOPPED(st)) return true;
            b.Status = st;  // it ended just before
            b.Pid = -1;
            return false;
        };
        // The disk as it is at this moment (the updater stopped or ended).
        auto snapshot = [&]() {
            const std::string copy = P.Root() + "/copy" + std::to_string(copies.size()) + ".img";
            fs::copy_file(image, copy);
            copies.push_back(copy);
        };
        Background b(updater, source, {"/go", "/no-backup"}, "no", P.Root() + "/run.txt");
        const std::string journal = install + "/~update.journal";
        bool staging = false, commit = false;
        int inCommit = 0;
        auto last = std::chrono::steady_clock::now();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (stop(b)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the update did not end";
            if (!staging) {
                for (const std::string& f : UpdaterLeftovers(install))
                    if (f.find(".upd-tmp-") != std::string::npos) staging = true;
                if (staging) snapshot();
            }
            // The swaps under the journal, and the old contents' removal after them.
            const auto j = TempPrefix::ReadHostFile(journal);
            const bool swapping = j && j->find("\nstate commit\n") != std::string::npos;
            const bool committing = swapping || (j && j->find("\nstate done\n") != std::string::npos);
            commit = commit || swapping;
            // During the commit, one copy after another; before it, a few.
            const auto now = std::chrono::steady_clock::now();
            if ((committing && inCommit < 6) || now - last > std::chrono::milliseconds(300)) {
                if (committing) ++inCommit;
                snapshot();
                last = now;
            }
            kill(b.Pid, SIGCONT);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        EXPECT_EQ(b.Wait(), 0) << b.Transcript();
        snapshot();
        // The kernel's own write-back, some moments later.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        snapshot();
        int damaged = 0;
        EXPECT_EQ(Classified(install, &damaged), "new");
        EXPECT_TRUE(staging && commit) << "the run was never seen staging or committing";
    }

    // Each copy: repaired, classified as it lies, then after the next start.
    const std::string source = P.DriveC() + "/Source";
    for (size_t n = 0; n < copies.size(); ++n) {
        const std::string when = std::string(v.name) + ", copy " + std::to_string(n + 1) + " of " +
                                 std::to_string(copies.size());
        const ProgramResult fsck = RunTool("e2fsck", {"-fy", copies[n]});
        EXPECT_LT(fsck.ExitCode, 4) << when << fsck.Describe();
        Loop loop(copies[n]);
        ASSERT_FALSE(loop.Device.empty()) << when;
        const std::string dir = P.Root() + "/check";
        int damaged = 0;
        std::string before;
        {
            Mounted ro(loop.Device, dir, MS_RDONLY, nullptr);
            ASSERT_TRUE(ro.Ok) << when;
            before = Classified(dir + "/App", &damaged);
            EXPECT_EQ(damaged, 0) << when << ": " << before;
        }
        Mounted rw(loop.Device, dir, 0, nullptr);
        ASSERT_TRUE(rw.Ok) << when;
        P.MapDrive('d', dir);
        const ProgramResult next = RunUpdater(source, {}, {{"UPDATER_SCRIPT", ""}});
        EXPECT_EQ(next.ExitCode, 0) << when << next.Describe();
        const std::string after = Classified(dir + "/App", &damaged);
        EXPECT_TRUE(after == "old" || after == "new") << when << ": " << before << " -> " << after << next.Describe();
        const std::vector<std::string> rest = UpdaterLeftovers(dir + "/App");
        EXPECT_TRUE(rest.empty()) << when << ": " << rest[0] << " left, after " << before << next.Describe();
        fs::remove(copies[n]);
    }
}

std::string VariantName(const ::testing::TestParamInfo<Variant>& i) {
    static const char* const names[] = {"Journaled",         "NoJournalDiscard", "JournaledFewLarge",
                                        "NoJournalDiscardFewLarge", "JournaledAdds",    "NoJournalDiscardAdds"};
    return names[i.index];
}

INSTANTIATE_TEST_SUITE_P(Ext4, PowerCut,
                         ::testing::Values(Variant{"ext4 as mkfs makes it", {}, nullptr},
                                           Variant{"ext4 without a journal, discard", {"-O", "^has_journal"}, "discard"},
                                           Variant{"ext4 as mkfs makes it, few large files", {}, nullptr, 6, 1 << 20},
                                           Variant{"ext4 without a journal, discard, few large files",
                                                   {"-O", "^has_journal"}, "discard", 6, 1 << 20},
                                           Variant{"ext4 as mkfs makes it, every file added", {}, nullptr, 300, 4096, true},
                                           Variant{"ext4 without a journal, discard, every file added",
                                                   {"-O", "^has_journal"}, "discard", 300, 4096, true}),
                         VariantName);

}  // namespace

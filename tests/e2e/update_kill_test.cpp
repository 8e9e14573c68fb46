// The program killed (SIGKILL) in the middle of copying a large file: the
// installed file has its old or its new content, byte for byte, never a mix;
// the next run finishes the update and leaves no temporary file behind. And a
// whole update of many files killed at many moments: after the next start the
// installation is wholly old or wholly new.
#include <algorithm>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"
#include "tests/e2e/update_helpers.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".upd-tmp-") != std::string::npos) found.push_back(e.path().string());
    return found;
}

TEST(UpdateKilled, InstalledFileIsOldOrNewAndTheNextRunCleansUp) {
    TempPrefix P;
    P.WriteSystemReg(AppPathsRegistry("Demo.exe", "C:\\App"));
    const std::string old(64 << 20, 'O');
    std::string fresh(192 << 20, '\0');
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = static_cast<char>('a' + (i * 31 + i / 4096) % 26);
    P.WriteFile("C:\\App\\big.bin", old);
    fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", P.Host("C:\\App\\Demo.exe"));
    const std::string source = MakeSourceFolder(
        P.DriveC() + "/Source", {{"Update.ini", "[Startup]\nAppName=Demo\n" + IniListSection("Program Files", {"big.bin"})},
                                 {"big.bin", fresh}});
    fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", source + "/Demo.exe");
    const std::string updater = InstallUpdater(source);
    const std::string install = P.Host("C:\\App");

    // Started by hand so that it can be killed at the right moment.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "UPDATER_", 8) != 0) env.push_back(*e);
    env.push_back("UPDATER_UI=headless");
    env.push_back("UPDATER_SCRIPT=no");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {updater, "/go", "/no-backup", "/report=C:\\killed.json"};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, source.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, updater.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Kill it once a good part of the new content sits in the temporary file.
    bool caught = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!caught && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (const std::string& t : Leftovers(install))
            if (fs::file_size(t, ec) >= (16u << 20) && !ec) caught = true;
        if (caught) {
            kill(pid, SIGKILL);
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
    }
    if (pid > 0) {
        if (!caught) kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(caught) << "the copy was never seen half-way";
    // The report the run wrote as it began is there, whole, and says that the run did not end.
    const std::string report = TempPrefix::ReadHostFile(P.Host("C:\\killed.json")).value_or("");
    EXPECT_NE(report.find("\"outcome\": \"failed\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"code\": \"interrupted\""), std::string::npos) << report;
    EXPECT_EQ(report.substr(report.size() < 2 ? 0 : report.size() - 2), "}\n") << report;

    const auto after = TempPrefix::ReadHostFile(install + "/big.bin");
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(*after == old || *after == fresh) << "mixed content of " << after->size() << " bytes";
    // Killed before the move: the half-written temporary file is still there.
    if (*after == old) { EXPECT_FALSE(Leftovers(install).empty()); }

    const ProgramResult r = RunUpdater(source, {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "no"}});
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_TRUE(TempPrefix::ReadHostFile(install + "/big.bin") == fresh);
    EXPECT_TRUE(Leftovers(install).empty());
}

}  // namespace

// ---- the whole update killed -------------------------------------------------

namespace {

using namespace updtest;

constexpr int kFiles = 500;

// An installation of 500 small files (half in a sub-folder) and the
// application, a source folder with new copies of all of them.
class ManyFilesKilled : public ::testing::Test {
protected:
    TempPrefix P;
    std::string Install = P.Host("C:\\App");
    std::string BackupDir = P.Host("C:\\App\\Backup\\Version 1.0.0.0");
    std::string Source;
    std::string Updater;

    static std::string Name(int i) { return (i % 2 ? "data/" : "") + ManyName(i); }

    void SetUp() override {
        P.WriteSystemReg(AppPathsRegistry("Demo.exe", "C:\\App"));
        std::vector<std::string> entries;
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < kFiles; ++i) {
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
        for (int i = 0; i < kFiles; ++i) TempPrefix::WriteHostFile(Install + "/" + Name(i), ManyContent(i, false));
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", Install + "/Demo.exe");
    }
    // "old" or "new" when every installed file agrees, else what was found.
    std::string State() {
        int olds = 0, news = 0;
        std::string odd;
        for (int i = 0; i < kFiles; ++i) {
            const Kind k = Classify(Install + "/" + Name(i), i);
            if (k == Kind::Old) ++olds;
            else if (k == Kind::New) ++news;
            else if (odd.empty()) odd = Name(i) + (k == Kind::Missing ? " missing" : " damaged");
        }
        const auto exe = TempPrefix::ReadHostFile(Install + "/Demo.exe");
        const bool exeOld = exe == TempPrefix::ReadHostFile(UPD_APP_FIXTURES_DIR "/Demo_old.exe");
        const bool exeNew = exe == TempPrefix::ReadHostFile(UPD_APP_FIXTURES_DIR "/Demo_new.exe");
        if (olds == kFiles && exeOld) return "old";
        if (news == kFiles && exeNew) return "new";
        return std::to_string(olds) + " old, " + std::to_string(news) + " new, exe " +
               (exeOld ? "old" : exeNew ? "new" : "other") + (odd.empty() ? "" : ", " + odd);
    }
    // Every file the backup holds is an old one; all of them once the installation is new.
    void CheckBackup(const std::string& state, const std::string& when) {
        int held = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string host = BackupDir + "/" + Name(i);
            if (!fs::exists(host)) continue;
            ++held;
            EXPECT_EQ(Classify(host, i), Kind::Old) << Name(i) << " " << when;
        }
        if (state == "new") { EXPECT_EQ(held, kFiles) << when; }
    }
    Background Start(const std::string& out) {
        return Background(Updater, Source, {"/go", "/backup"}, "yes; yes; no", out);
    }
    // The next start after a kill: recovery (with its box) before the window.
    void NextStartAndCheck(const std::string& when) {
        const ProgramResult r = RunUpdater(Source, {}, {{"UPDATER_SCRIPT", ""}});
        EXPECT_EQ(r.ExitCode, 0) << when << r.Describe();
        const std::string state = State();
        EXPECT_TRUE(state == "old" || state == "new") << when << ": " << state << r.Describe();
        EXPECT_TRUE(UpdaterLeftovers(Install).empty()) << when << ": " << UpdaterLeftovers(Install)[0];
        CheckBackup(state, when);
        // The window shows what is installed now.
        const auto show = r.LinesStartingWith("show frmMain");
        ASSERT_EQ(show.size(), 1u) << when << r.Describe();
        EXPECT_EQ(TranscriptControl(show[0], "lblOldFileVersion"),
                  state == "new" ? "\"Version: 2.0.0.0\"" : "\"Version: 1.0.0.0\"")
            << when;
    }
};

TEST_F(ManyFilesKilled, EveryKillLeavesTheInstallationWhollyOldOrWhollyNew) {
    // Two whole runs first: that a run installs everything, and how long one
    // takes. The shorter one counts (the first run meets a cold cache), so
    // that the kills below still land while a warm run is going.
    auto full = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 2; ++run) {
        if (run > 0) {
            InstallOld();
            fs::remove_all(P.Host("C:\\App\\Backup"));
        }
        const auto t0 = std::chrono::steady_clock::now();
        {
            Background whole = Start(P.Root() + "/whole.txt");
            EXPECT_EQ(whole.Wait(), 0) << whole.Transcript();
        }
        full = std::min(full, std::chrono::steady_clock::now() - t0);
        ASSERT_EQ(State(), "new");
        CheckBackup("new", "after a whole run");
        EXPECT_TRUE(UpdaterLeftovers(Install).empty());
    }

    int kills = 0;
    // Kills spread over the run: backup, staging, commit.
    for (int k = 1; k <= 9; ++k) {
        InstallOld();
        fs::remove_all(P.Host("C:\\App\\Backup"));
        const std::string when = "killed at " + std::to_string(k * 10) + "% of a run";
        Background b = Start(P.Root() + "/run.txt");
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + full * k / 10);
        if (b.Running()) ++kills;
        b.Kill();
        NextStartAndCheck(when);
    }
    // Kills inside the commit: once the journal lists the swaps, after a few
    // more moments each time.
    int inCommit = 0;
    for (int delayUs : {0, 100, 300, 1000, 3000, 10000}) {
        InstallOld();
        fs::remove_all(P.Host("C:\\App\\Backup"));
        const std::string when = "killed " + std::to_string(delayUs) + " us into the commit";
        Background b = Start(P.Root() + "/run.txt");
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
        NextStartAndCheck(when);
    }
    EXPECT_GE(kills, 4) << "the run ended before most kills: nothing was shown";
    EXPECT_GE(inCommit, 2) << "no kill came during the commit";
}

}  // namespace

// ---- a rollback killed -------------------------------------------------------

namespace {

using namespace updtest;

// Where the installation lies: the machine's disk, whose commit exchanges two
// names in one step, or FAT through FUSE, which refuses the exchange (and the
// no-replace rename and links), so that the commit renames the old file aside
// and the staged file into place.
struct RollbackDisk {
    const char* name;
    bool fuseFat;
    int files;  // replaced by the update, and as many added
};

// A FAT32 image mounted through fusefat for one scope; Why says what kept it from being mounted.
struct FuseFat {
    std::string Dir, Why;
    bool Ok = false;
    explicit FuseFat(const std::string& root) : Dir(root + "/fat") {
        fs::create_directories(Dir);
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            Why = "no /dev/fuse here (needs root)";
            return;
        }
        for (const char* tool : {"/usr/sbin/mkfs.fat", "/usr/bin/fusefat", "/usr/bin/fusermount"})
            if (access(tool, X_OK) != 0) {
                Why = std::string(tool) + " is not installed (Debian packages dosfstools, fusefat, fuse)";
                return;
            }
        const std::string image = root + "/fat.img";
        { std::ofstream f(image); }
        fs::resize_file(image, 64 << 20);
        if (RunProcess("/usr/sbin/mkfs.fat", {"-F", "32", image}, {}, {}, 60).ExitCode != 0) {
            Why = "mkfs.fat failed";
            return;
        }
        const ProgramResult r = RunProcess("/usr/bin/fusefat", {"-o", "rw+", image, Dir}, {}, {}, 60);
        Ok = r.ExitCode == 0;
        if (!Ok) Why = "fusefat could not mount the image: " + r.Err;
    }
    ~FuseFat() {
        if (Ok) RunProcess("/usr/bin/fusermount", {"-u", Dir}, {}, {}, 60);
    }
};

// Version 1.0 of many files (half in a sub-folder) updated with a backup to
// 2.0, which replaces them and adds as many more; then `/rollback` killed at
// each of a table of moments, and a normal start. The installation is wholly
// 1.0 or wholly 2.0, and the recovery's box says which.
class RollbackKilled : public ::testing::TestWithParam<RollbackDisk> {
public:
    TempPrefix P;
    std::unique_ptr<FuseFat> Fat;
    const int Replaced = GetParam().files, Added = GetParam().files;
    std::string Folder = "C:\\App", Install, Source, Updater;

    std::string Name(int i) const { return (i % 2 ? "data/" : "") + (i < Replaced ? ManyName(i) : "a" + ManyName(i)); }

    void SetUp() override {
        if (GetParam().fuseFat) {
            Fat = std::make_unique<FuseFat>(P.Root());
            if (!Fat->Ok) GTEST_SKIP() << Fat->Why;
            P.MapDrive('d', Fat->Dir);
            Folder = "D:\\App";
        }
        Install = P.Host(Folder);
        P.WriteSystemReg(AppPathsRegistry("Demo.exe", Folder));
        std::vector<std::string> entries;
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < Replaced + Added; ++i) {
            std::string win = Name(i);
            for (char& c : win) if (c == '/') c = '\\';
            entries.push_back(win);
            files.push_back({Name(i), ManyContent(i, true)});
        }
        files.push_back({"Update.ini", "[Startup]\nAppName=Demo\n" + IniListSection("Program Files", entries)});
        Source = MakeSourceFolder(P.DriveC() + "/Source", files);
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", Source + "/Demo.exe");
        Updater = InstallUpdater(Source);
    }
    // 1.0 installed, then updated to 2.0 with a backup.
    void Install20() {
        fs::remove_all(Install);
        for (int i = 0; i < Replaced; ++i) TempPrefix::WriteHostFile(Install + "/" + Name(i), ManyContent(i, false));
        // Written, not copied: a copy would also set the mode, which FAT through FUSE refuses.
        TempPrefix::WriteHostFile(Install + "/Demo.exe", *TempPrefix::ReadHostFile(UPD_APP_FIXTURES_DIR "/Demo_old.exe"));
        Background update(Updater, Source, {"/go", "/backup"}, "yes; yes; no", P.Root() + "/update.txt");
        ASSERT_EQ(update.Wait(), 0) << update.Transcript();
        ASSERT_EQ(State(), "2.0");
    }
    // "1.0" or "2.0" when every file agrees, else what was found.
    std::string State() {
        int olds = 0, news = 0, addedNew = 0, addedGone = 0;
        for (int i = 0; i < Replaced + Added; ++i) {
            const Kind k = Classify(Install + "/" + Name(i), i);
            if (i < Replaced) {
                olds += k == Kind::Old;
                news += k == Kind::New;
            } else {
                addedNew += k == Kind::New;
                addedGone += k == Kind::Missing;
            }
        }
        const auto exe = TempPrefix::ReadHostFile(Install + "/Demo.exe");
        const bool exeOld = exe == TempPrefix::ReadHostFile(UPD_APP_FIXTURES_DIR "/Demo_old.exe");
        const bool exeNew = exe == TempPrefix::ReadHostFile(UPD_APP_FIXTURES_DIR "/Demo_new.exe");
        if (olds == Replaced && addedGone == Added && exeOld) return "1.0";
        if (news == Replaced && addedNew == Added && exeNew) return "2.0";
        return std::to_string(olds) + " old, " + std::to_string(news) + " new, " + std::to_string(addedNew) +
               " added files there, " + std::to_string(addedGone) + " gone, exe " +
               (exeOld ? "old" : exeNew ? "new" : "other");
    }
    Background StartRollback() {
        return Background(Updater, Source, {"/rollback"}, "yes; ok", P.Root() + "/rollback.txt");
    }
    std::string Journal() { return TempPrefix::ReadHostFile(Install + "/~update.journal").value_or(""); }
    // The next normal start: its recovery box (if any) tells what it finished.
    void NextStartAndCheck(const std::string& when) {
        const ProgramResult r = RunUpdater(Source, {}, {{"UPDATER_SCRIPT", ""}});
        EXPECT_EQ(r.ExitCode, 0) << when << r.Describe();
        const std::string state = State();
        EXPECT_TRUE(state == "1.0" || state == "2.0") << when << ": " << state << r.Describe();
        EXPECT_TRUE(UpdaterLeftovers(Install).empty()) << when << ": " << UpdaterLeftovers(Install)[0];
        std::vector<std::string> boxes;
        for (const std::string& l : r.LinesStartingWith("msgbox "))
            if (l.find(" was interrupted") != std::string::npos) boxes.push_back(l);
        ASSERT_LE(boxes.size(), 1u) << when << r.Describe();
        if (boxes.empty()) return;
        const std::string& box = boxes[0];
        EXPECT_EQ(box.find("An update of"), std::string::npos) << when << ": " << box;
        EXPECT_EQ(box.rfind("msgbox \"Rollback\" \"A rollback of " + Folder + " was interrupted", 0), 0u)
            << when << ": " << box;
        if (state == "1.0") {
            EXPECT_NE(box.find("The rollback has now been completed"), std::string::npos) << when << ": " << box;
        } else {
            EXPECT_TRUE(box.find("The rollback has been undone") != std::string::npos ||
                        box.find("before it changed any installed file") != std::string::npos)
                << when << ": " << box;
        }
        ++Recovered[state];
    }
    std::map<std::string, int> Recovered;
};

TEST_P(RollbackKilled, EveryKillLeavesVersion10OrVersion20AndTheBoxSaysWhich) {
    Install20();
    auto t0 = std::chrono::steady_clock::now();
    {
        Background whole = StartRollback();
        EXPECT_EQ(whole.Wait(), 0) << whole.Transcript();
    }
    const auto full = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(State(), "1.0");
    EXPECT_TRUE(UpdaterLeftovers(Install).empty());

    // Each moment: a condition on what the rollback has done so far, then a
    // pause before the kill.
    struct Moment {
        std::string name;
        std::function<bool(RollbackKilled&)> reached;
        std::chrono::microseconds pause;
    };
    const auto staging = [](RollbackKilled& t) {
        if (t.Journal().find("\nstate staging\n") == std::string::npos) return false;
        for (const auto& e : fs::directory_iterator(t.Install))
            if (e.path().filename().string().find(".upd-tmp-") != std::string::npos) return true;
        return false;
    };
    const auto committing = [](RollbackKilled& t) { return t.Journal().find("\nstate commit\n") != std::string::npos; };
    // The first added file is moved aside after every swap: the removals have begun.
    const auto removing = [](RollbackKilled& t) { return !fs::exists(t.Install + "/" + t.Name(t.Replaced)); };
    const auto done = [](RollbackKilled& t) { return t.Journal().find("\nstate done\n") != std::string::npos; };
    std::vector<Moment> moments = {
        {"during staging", staging, std::chrono::microseconds(0)},
    };
    for (int us : {0, 100, 300, 1000})
        moments.push_back({"in the commit's swaps, " + std::to_string(us) + " us", committing, std::chrono::microseconds(us)});
    for (int us : {0, 200})
        moments.push_back({"while the added files are moved aside, " + std::to_string(us) + " us", removing,
                           std::chrono::microseconds(us)});
    moments.push_back({"after the journal is done", done, std::chrono::microseconds(0)});
    for (int k = 2; k <= 8; k += 2)
        moments.push_back({"at " + std::to_string(k * 10) + "% of a whole rollback", [](RollbackKilled&) { return true; },
                           std::chrono::duration_cast<std::chrono::microseconds>(full * k / 10)});

    int landed = 0;
    for (const Moment& m : moments) {
        Install20();
        Background b = StartRollback();
        bool reached = false;
        while (b.Running() && !(reached = m.reached(*this))) {
        }
        if (reached) {
            std::this_thread::sleep_for(m.pause);
            if (b.Running()) ++landed;
        }
        b.Kill();
        NextStartAndCheck("killed " + m.name);
    }
    EXPECT_GE(landed, 4) << "the rollback ended before most kills";
    // A kill in the commit is recovered forward: the rollback is completed.
    EXPECT_GE(Recovered["1.0"], 1) << "no recovery completed a rollback";
}

INSTANTIATE_TEST_SUITE_P(Disks, RollbackKilled,
                         ::testing::Values(RollbackDisk{"the machine's disk (exchange)", false, 150},
                                           RollbackDisk{"FAT through FUSE (rename aside)", true, 40}),
                         [](const ::testing::TestParamInfo<RollbackDisk>& i) {
                             return std::string(i.param.fuseFat ? "FuseFatRenameAside" : "DiskExchange");
                         });

}  // namespace

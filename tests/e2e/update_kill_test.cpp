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

// The program killed (SIGKILL) in the middle of copying a large file: the
// installed file has its old or its new content, byte for byte, never a mix;
// the next run finishes the update and leaves no temporary file behind.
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
    std::vector<std::string> args = {updater, "/go", "/no-backup"};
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

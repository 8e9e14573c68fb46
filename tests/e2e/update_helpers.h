#pragma once
// Helpers of the whole-update tests: an updater started in the background (so
// that a test can kill it or start another beside it), and an installation of
// many small files whose every file is either old or new.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"

extern char** environ;

namespace updtest {

namespace fs = std::filesystem;

// The demo application's old version installed in C:\Program Files\Demo (named
// by its App Paths entry) from `oldExe`, with its help file, its system DLL
// and a shared file elsewhere on C:.
inline void InstallOldDemo(TempPrefix& P, const std::string& oldExe) {
    P.WriteSystemReg(AppPathsRegistry("Demo.exe", "C:\\Program Files\\Demo"));
    P.MakeDir("C:\\Program Files\\Demo");
    fs::copy_file(oldExe, P.Host("C:\\Program Files\\Demo\\Demo.exe"));
    P.WriteFile("C:\\Program Files\\Demo\\Help\\Demo.hlp", "old help");
    P.WriteFile("C:\\windows\\system32\\demo.dll", "old dll");
    P.WriteFile("C:\\Shared\\shared.dat", "old shared");
}

// An updater running in the background, headless, its transcript going to `out`.
struct Background {
    pid_t Pid = -1;
    std::string Out;

    Background(const std::string& updater, const std::string& source, const std::vector<std::string>& args,
               const std::string& script, const std::string& out)
        : Out(out) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "UPDATER_", 8) != 0) env.push_back(*e);
        env.push_back("UPDATER_UI=headless");
        env.push_back("UPDATER_SCRIPT=" + script);
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = {updater};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : all) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, source.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&Pid, updater.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() { Kill(); }
    bool Running() {
        if (Pid <= 0) return false;
        int status = 0;
        const pid_t r = waitpid(Pid, &status, WNOHANG);
        if (r < 0) {
            Pid = -1;
            return false;
        }
        if (r == Pid) {
            Pid = -1;
            Status = status;
            return false;
        }
        return true;
    }
    void Kill() {
        if (Pid <= 0) return;
        kill(Pid, SIGKILL);
        waitpid(Pid, &Status, 0);
        Pid = -1;
    }
    // The exit code once it has ended (waits for it).
    int Wait() {
        if (Pid > 0) {
            waitpid(Pid, &Status, 0);
            Pid = -1;
        }
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }
    std::string Transcript() const { return TempPrefix::ReadHostFile(Out).value_or(""); }
    int Status = 0;
};

// Names under `dir` that the updater's own temporary, old-content or journal
// files would have.
inline std::vector<std::string> UpdaterLeftovers(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".upd-") != std::string::npos || name.find("~update.journal") != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

// The content of file `i` of a many-file installation, old or new.
inline std::string ManyContent(int i, bool fresh, size_t size = 4096) {
    std::string s = (fresh ? "new " : "old ") + std::to_string(i) + " ";
    s.resize(size, fresh ? 'n' : 'o');
    return s;
}
inline std::string ManyName(int i) { return "f" + std::to_string(i) + ".dat"; }

enum class Kind { Old, New, Damaged, Missing };
inline Kind Classify(const std::string& host, int i, size_t size = 4096) {
    const auto c = TempPrefix::ReadHostFile(host);
    if (!c) return Kind::Missing;
    if (*c == ManyContent(i, false, size)) return Kind::Old;
    if (*c == ManyContent(i, true, size)) return Kind::New;
    return Kind::Damaged;
}

}  // namespace updtest

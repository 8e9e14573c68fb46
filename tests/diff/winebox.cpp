#include "tests/diff/winebox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::vector<std::string> MergedEnvironment(const EnvChanges& env) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        if (!env.count(entry.substr(0, entry.find('=')))) out.push_back(entry);
    }
    for (const auto& [k, v] : env)
        if (v) out.push_back(k + "=" + *v);
    return out;
}

// Runs a program with the environment of the runs, its standard files on
// /dev/null, and waits for that process alone (not for what it leaves behind).
void SpawnQuiet(std::vector<std::string> args, const EnvChanges& env) {
    std::vector<std::string> envStore = MergedEnvironment(env);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&fa);
}

std::unique_ptr<WineBox>& Instance() {
    static std::unique_ptr<WineBox> box;
    return box;
}

}  // namespace

WineBox& WineBox::Get() {
    auto& box = Instance();
    if (!box) box.reset(new WineBox(DiffRegistryValues()));
    return *box;
}

WineBox::WineBox(const std::string& regFile) {
    FWine = FindOnPath("wine");
    FWineServer = FindOnPath("wineserver");
    if (FWine.empty() || FWineServer.empty())
        throw std::runtime_error("wine is not installed (scripts/install-deps installs it)");
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/upd-diff-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    FRoot = tmpl;
    FPrefix = FRoot + "/prefix";
    // The Linux build's services in this process read the same prefix.
    setenv("WINEPREFIX", FPrefix.c_str(), 1);

    ProgramResult boot = RunHost(FWine, {"wineboot", "--init"}, {}, FRoot, 180);
    StopServer();
    if (!fs::exists(FPrefix + "/system.reg"))
        throw std::runtime_error("wineboot made no prefix in " + FPrefix + "\n" + boot.Describe());

    // The registry values, written by wine itself; the hives reach the disk
    // when the wineserver ends, and the Linux build reads them from there.
    const std::string reg = FRoot + "/values.reg";
    std::ofstream(reg, std::ios::binary) << regFile;
    ProgramResult imp = RunHost(FWine, {"regedit", "/S", reg}, {}, FRoot, 60);
    StopServer();
    if (imp.ExitCode != 0) throw std::runtime_error("regedit failed\n" + imp.Describe());

    // From here on one wineserver serves every wine run (a new one costs about
    // two seconds each time; this one ends a minute after the last run, should
    // the test program be killed before it stops it), with wine's background
    // programs (services, desktop) started once beside it. They outlive the
    // run that starts them, so they are started here with their output going
    // nowhere: a run's output pipes must close when the run ends.
    SpawnQuiet({FWineServer, "-p60"}, Environment());
    SpawnQuiet({FWine, "wineboot"}, Environment());
}

WineBox::~WineBox() {
    RunHost(FWineServer, {"-k"}, {}, FRoot, 30);
    StopServer();
    std::error_code ec;
    fs::remove_all(FRoot, ec);
}

void WineBox::StopServer() const { RunHost(FWineServer, {"-w"}, {}, FRoot, 60); }

std::string WineBox::HostC(const std::string& winPath) const {
    if (winPath.size() < 2 || (winPath[0] != 'C' && winPath[0] != 'c') || winPath[1] != ':')
        throw std::invalid_argument("not a name on drive C: " + winPath);
    std::string rest = winPath.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    return FPrefix + "/drive_c" + rest;
}

EnvChanges WineBox::Environment() const {
    return {{"WINEPREFIX", FPrefix},
            {"WINEDEBUG", "-all"},
            {"WINEARCH", "win64"},
            {"WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=d;mshtml=d"},
            {"TZ", "UTC"},
            {"LC_ALL", "C.UTF-8"},
            {"LANG", "C.UTF-8"},
            {"LC_TIME", std::nullopt},
            {"UPDATER_UI", "headless"}};
}

namespace {

// Starts `program` (standard input /dev/null, output collected) and waits for
// that process. Unlike RunProcess it stops reading once the process has ended
// and its output is drained: a graphical program under wine starts wine's
// desktop process, which inherits the output pipes and lingers for a second.
ProgramResult RunUntilExit(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
                           const std::string& workDir, int timeoutSeconds) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = MergedEnvironment(env);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    ProgramResult result;
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string* sinks[2] = {&result.Out, &result.Err};
    for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Reads what is there now; false once the pipe is closed at the far end.
    auto drain = [&](int i) {
        char buf[65536];
        for (;;) {
            const ssize_t got = read(fds[i], buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return true;
            close(fds[i]);
            fds[i] = -1;
            return false;
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    bool ended = false;
    while (!ended) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.TimedOut = true;
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        pollfd p[2];
        int n = 0;
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) p[n++] = {fds[i], POLLIN, 0};
        if (n > 0)
            poll(p, n, 20);
        else
            usleep(20000);
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) drain(i);
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) ended = true;
    }
    // Everything the process wrote is in the pipes now.
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
            drain(i);
            if (fds[i] >= 0) close(fds[i]);
        }
    if (WIFEXITED(status))
        result.ExitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.ExitCode = 128 + WTERMSIG(status);
    return result;
}

}  // namespace

ProgramResult WineBox::RunHost(const std::string& program, const std::vector<std::string>& args,
                               const EnvChanges& extra, const std::string& workDir, int timeoutSeconds) const {
    EnvChanges env = Environment();
    for (const auto& [k, v] : extra) env[k] = v;
    return RunUntilExit(program, args, env, workDir, timeoutSeconds);
}

ProgramResult WineBox::RunWine(const std::string& exeHostPath, const std::vector<std::string>& args,
                               const EnvChanges& extra, const std::string& workDir, int timeoutSeconds) const {
    std::vector<std::string> all{exeHostPath};
    all.insert(all.end(), args.begin(), args.end());
    return RunHost(FWine, all, extra, workDir, timeoutSeconds);
}

TreeSnapshot TreeSnapshot::Take(const std::string& hostDir) {
    TreeSnapshot s;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(hostDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st{};
        if (lstat(it->path().c_str(), &st) != 0) continue;
        Entry e;
        e.Dir = S_ISDIR(st.st_mode);
        e.Inode = st.st_ino;
        e.Size = e.Dir ? 0 : st.st_size;
        e.MTimeNs = e.Dir ? 0 : Ns(st.st_mtim);
        e.CTimeNs = e.Dir ? 0 : Ns(st.st_ctim);
        s.Entries[fs::relative(it->path(), hostDir).string()] = e;
    }
    return s;
}

namespace {
FileState ReadState(const std::string& host) {
    struct stat st{};
    FileState f;
    if (stat(host.c_str(), &st) == 0) f.MTimeNs = Ns(st.st_mtim);
    f.Content = ReadWholeFile(host);
    return f;
}
}  // namespace

std::map<std::string, FileState> ReadTree(const std::string& hostDir, const std::set<std::string>& skip) {
    std::map<std::string, FileState> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(hostDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), hostDir).string();
        if (skip.count(rel)) continue;
        if (it->is_directory())
            out[rel + "/"] = {};
        else
            out[rel] = ReadState(it->path().string());
    }
    return out;
}

std::map<std::string, FileState> TreeChanges(const std::string& hostDir, const TreeSnapshot& before) {
    const TreeSnapshot now = TreeSnapshot::Take(hostDir);
    std::map<std::string, FileState> out;
    for (const auto& [rel, e] : now.Entries) {
        auto was = before.Entries.find(rel);
        if (was != before.Entries.end() && was->second == e) continue;
        if (e.Dir)
            out[rel + "/"] = {};
        else
            out[rel] = ReadState(hostDir + "/" + rel);
    }
    for (const auto& [rel, e] : before.Entries)
        if (!now.Entries.count(rel)) out["-" + rel] = {};
    return out;
}

void RemoveNewEntries(const std::string& hostDir, const TreeSnapshot& keep) {
    const TreeSnapshot now = TreeSnapshot::Take(hostDir);
    // Deepest first, so that a new folder is empty when its turn comes.
    for (auto it = now.Entries.rbegin(); it != now.Entries.rend(); ++it)
        if (!keep.Entries.count(it->first)) {
            std::error_code ec;
            fs::remove_all(hostDir + "/" + it->first, ec);
        }
}

void WriteFileAt(const std::string& hostPath, const std::string& content, int64_t unixSec, int32_t nsec) {
    fs::create_directories(fs::path(hostPath).parent_path());
    {
        std::ofstream f(hostPath, std::ios::binary | std::ios::trunc);
        f << content;
        if (!f) throw std::runtime_error("cannot write " + hostPath);
    }
    const timespec t[2] = {{unixSec, nsec}, {unixSec, nsec}};
    if (utimensat(AT_FDCWD, hostPath.c_str(), t, 0) != 0) throw std::runtime_error("cannot set the time of " + hostPath);
}

std::string ReadWholeFile(const std::string& hostPath) {
    std::ifstream f(hostPath, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + hostPath);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string WindowsUpdater() { return UPDATER_WIN_EXE; }

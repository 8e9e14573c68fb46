#include "tests/diff/winebox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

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

// Runs a program with the environment of the runs, its standard files on
// /dev/null, and waits for that process alone (not for what it leaves behind).
void SpawnQuiet(std::vector<std::string> args, const EnvChanges& env) {
    std::vector<std::string> envStore = ChildEnvironment(env);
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

ProgramResult WineBox::RunHost(const std::string& program, const std::vector<std::string>& args,
                               const EnvChanges& extra, const std::string& workDir, int timeoutSeconds) const {
    EnvChanges env = Environment();
    for (const auto& [k, v] : extra) env[k] = v;
    // A graphical program under wine leaves wine's desktop process behind,
    // holding the output pipes for a second: reading ends with the program.
    return RunProcess(program, args, env, workDir, timeoutSeconds, ReadUntil::ProgramEnded);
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

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

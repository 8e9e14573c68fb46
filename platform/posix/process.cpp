// Starting programs and opening documents with posix_spawn: an argument vector,
// never a shell.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/errors.h"
#include "platform/posix/errnomap.h"
#include "platform/paths.h"
#include "platform/system.h"

// Passed to posix_spawn, so each child gets this process's environment as it stands.
extern char** environ;

namespace plat {
namespace {

// An empty name is refused before stat is called. Because stat follows symbolic links, a link to a
// regular file counts as regular.
bool IsRegular(const std::string& host) {
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// access checks the execute bit against the real user and group IDs.
bool IsExecutableFile(const std::string& host) { return IsRegular(host) && access(host.c_str(), X_OK) == 0; }

// The executable `name` in one of the host's PATH folders; empty when there is none.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || !*path) return {};
    const std::string_view dirs(path);
    size_t i = 0;
    // The loop runs while i <= size, so a trailing colon still yields one last empty entry. With
    // PATH "/bin:", the first pass finds j=4 and tries "/bin". The second finds i=5=j and tries
    // ".". Then i=6 ends the loop.
    while (i <= dirs.size()) {
        size_t j = dirs.find(':', i);
        if (j == std::string_view::npos) j = dirs.size();
        // An empty entry (leading, doubled or trailing colon) stands for the current folder.
        const std::string_view dir = j > i ? dirs.substr(i, j - i) : std::string_view(".");
        std::string candidate(dir);
        candidate += '/';
        candidate += name;
        if (IsExecutableFile(candidate)) return candidate;
        i = j + 1;
    }
    return {};
}

// Collects a child that nobody waits for, as soon as it ends.
void ReapInBackground(pid_t pid) {
    // The thread blocks in waitpid, retrying on EINTR, so the ended child does not remain a
    // zombie. It is detached because nothing joins it.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool HasExtension(const std::string& name) {
    // Only the last separator or dot matters. "prog.exe" ends at a dot and has an extension.
    // "a.b\\prog" ends at a backslash and has none.
    const size_t cut = name.find_last_of("\\/:.");
    return cut != std::string::npos && name[cut] == '.';
}

// The host file of the program a command line names ("" when there is none).
std::string FindProgram(const std::string& name) {
    // Each name is tried as given, then with ".exe" when it has no extension.
    std::vector<std::string> tries{name};
    if (!HasExtension(name)) tries.push_back(name + ".exe");
    // A name with no folder or drive part is searched for. A name with one is only mapped through
    // HostPath.
    const bool bare = name.find_first_of("\\/:") == std::string::npos;
    for (const auto& n : tries) {
        if (!bare) {
            std::string host = HostPath(n);
            if (IsRegular(host)) return host;
            continue;
        }
        // The folders are tried in this order: current, system, Windows, and then the host PATH.
        // On PATH the file must also be executable.
        for (const std::string& dir : {CurrentDirectory(), SystemDirectory(), WindowsDirectory()}) {
            std::string host = HostPath(dir + "\\" + n);
            if (IsRegular(host)) return host;
        }
        std::string host = FindOnPath(n);
        if (!host.empty()) return host;
    }
    return {};
}

// error is 0 whenever the file opened, so a short read gives false with no error. The caller then
// runs the file directly.
bool StartsWithMZ(const std::string& host, uint32_t& error) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Win32FromErrno(errno);
        return false;
    }
    char magic[2] = {};
    ssize_t n = read(fd, magic, 2);
    close(fd);
    error = 0;
    return n == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

// Starts `argv` (argv[0] is the host program) detached from our standard input
// and output. Returns 0 or an errno value.
int Spawn(const std::vector<std::string>& argv, pid_t& pid) {
    // The pointers point into argv's strings and stay valid because argv outlives posix_spawn.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output go to /dev/null. Descriptor 2 is inherited unchanged.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with the default signal dispositions and mask.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn does no PATH search, so args[0] must already be a host path. It returns an error
    // number rather than setting errno.
    const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

uint32_t SpawnError(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;  // also a script whose interpreter is missing
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    default: return Win32FromErrno(err);
    }
}

}  // namespace

bool CreateProcess(const std::string& commandLine, ProcessInfo* info) {
    // The reset comes first, so any failure leaves info zeroed.
    if (info) *info = ProcessInfo{};
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args[0].empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const std::string program = FindProgram(args[0]);
    if (program.empty()) {
        // A folder of that name is refused like a file that cannot be run.
        struct stat st;
        // This runs only after the search failed. It tells a folder apart from an absent name.
        const std::string host = HostPath(args[0]);
        const bool isDir = !host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        SetLastError(isDir ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return false;
    }

    uint32_t error = 0;
    const bool pe = StartsWithMZ(program, error);
    if (error) {
        SetLastError(error);
        return false;
    }
    std::vector<std::string> argv;
    // A file starting with "MZ" is run as "wine program args…", with wine found on the host PATH.
    if (pe) {
        const std::string wine = FindOnPath("wine");
        if (wine.empty()) {
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return false;
        }
        argv = {wine, program};
    } else {
        argv = {program};
    }
    // The arguments after the program name follow unchanged.
    argv.insert(argv.end(), args.begin() + 1, args.end());

    pid_t pid = -1;
    if (int rc = Spawn(argv, pid); rc != 0) {
        SetLastError(SpawnError(rc));
        return false;
    }
    if (info)
        info->Pid = pid;
    else
        ReapInBackground(pid);
    SetLastError(ERROR_SUCCESS);
    return true;
}

uint32_t WaitForProcess(ProcessInfo& info) {
    if (info.Pid <= 0 || info.Waited) {
        SetLastError(ERROR_INVALID_HANDLE);
        // 0xFFFFFFFF with an error marks a missing pid or a second wait on the same child.
        return 0xFFFFFFFFu;
    }
    int status = 0;
    pid_t r;
    while ((r = waitpid(static_cast<pid_t>(info.Pid), &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
        SetLastError(Win32FromErrno(errno));
        return 0xFFFFFFFFu;
    }
    info.Waited = true;
    if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
    // A signal death maps to 128 plus the signal, so SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 0xFFFFFFFFu;
}

void CloseProcess(ProcessInfo& info) {
    // A child that was never waited for is handed to a reaper. The reset makes a later wait or
    // close on info a no-op.
    if (info.Pid > 0 && !info.Waited) ReapInBackground(static_cast<pid_t>(info.Pid));
    info = ProcessInfo{};
}

bool ProcessRunning(uint32_t id) {
    // Ids above INT32_MAX would become negative pid_t values, and kill treats those as process
    // groups.
    if (id == 0 || id > static_cast<uint32_t>(INT32_MAX)) return false;
    // Signal 0 only checks that the process exists. EPERM means it exists under another user, so
    // it counts as running.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

bool ShellOpen(const std::string& document) {
    const std::string host = HostPath(document);
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::string opener;
    // A name with a slash must itself be an executable file. A name without one is searched on
    // PATH.
    if (const char* env = std::getenv("UPDATER_OPENER"); env && *env) {
        const std::string name = env;
        opener = name.find('/') != std::string::npos ? (IsExecutableFile(name) ? name : std::string())
                                                     : FindOnPath(name);
    } else {
        opener = FindOnPath("xdg-open");
    }
    if (opener.empty()) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return false;
    }
    pid_t pid = -1;
    if (int rc = Spawn({opener, host}, pid); rc != 0) {
        // An opener that cannot be executed means no association.
        SetLastError(rc == ENOENT || rc == ENOEXEC ? ERROR_NO_ASSOCIATION : Win32FromErrno(rc));
        return false;
    }
    // An opener that hands the document on ends at once, with code 0; one that
    // finds no program for it ends with another code (xdg-open: 3 or 4). One
    // still running after the verdict time shows the document itself.
    const auto verdict = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenerVerdictMs);
    // Polls every 10 ms until the opener exits or the verdict time passes.
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
            SetLastError(ERROR_NO_ASSOCIATION);
            return false;
        }
        // Any waitpid failure other than EINTR ends the wait and is reported as success.
        if (r < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= verdict) {
            // The opener is still running, so a reaper thread takes over collecting it.
            ReapInBackground(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

}  // namespace plat

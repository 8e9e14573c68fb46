/*
 * Starts a program as a child process with posix_spawn, its standard output and error on pipes,
 * reads both until they close or the program ends, and reports the exit status, the output and
 * whether the time limit killed it. RunUpdater builds on RunProcess: it copies the built program
 * into a source folder, defaults UPDATER_UI to headless and runs it with that folder as the
 * working directory. Pipes owns the four descriptors, and Spawn closes the write ends in the
 * parent, so reads see end of file once every writer has closed. The rest are text helpers for
 * tests: ini list sections, registry bodies, transcript quoting and reading one control's value
 * from a transcript line.
 */
#include "tests/common/runprogram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The test process's own environment, the base that ChildEnvironment filters.
extern char** environ;

namespace fs = std::filesystem;

// Copies each inherited entry whose name is not in changes, then appends the set values, so a
// nullopt removes a variable and a value replaces it. Example: HOME=/h and TERM=x with changes
// {TERM: nullopt, UPDATER_UI: "headless"} give HOME=/h, UPDATER_UI=headless.
std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (changes.count(name)) continue;
        out.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

namespace {

// The child's end of two pipes, its standard input on /dev/null.
struct Pipes {
    // Index 0 of each pair is the read end the parent keeps, index 1 the write end the child gets;
    // -1 marks a closed end.
    int Out[2] = {-1, -1}, Err[2] = {-1, -1};
    Pipes() {
        // O_CLOEXEC keeps the original descriptors out of the child; the dup2 copies on 1 and 2
        // are the ones it keeps.
        if (pipe2(Out, O_CLOEXEC) != 0 || pipe2(Err, O_CLOEXEC) != 0) {
            // Closes a first pipe that did open, since the destructor does not run when the
            // constructor throws.
            CloseAll();
            throw std::runtime_error("pipe failed");
        }
    }
    ~Pipes() { CloseAll(); }
    // Each closed end is set to -1, so a later call, such as the destructor after Spawn closed the
    // write ends, closes nothing twice.
    void CloseAll() {
        for (int* fd : {&Out[0], &Out[1], &Err[0], &Err[1]})
            if (*fd >= 0) close(*fd), *fd = -1;
    }
};

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
            const std::string& workDir, Pipes& pipes) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // A program that reads its standard input sees end of file at once instead of waiting.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, pipes.Out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipes.Err[1], 2);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());

    // A process group of its own, so that a time-out ends whatever it started too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group id 0 makes the child's pid its group id, which RunProcess relies on when it kills
    // -pid.
    posix_spawnattr_setpgroup(&attr, 0);

    // argStore owns the strings, so the pointers in argv and envp stay valid until posix_spawn
    // returns; argv[0] is the program path.
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = ChildEnvironment(env);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent drops its write ends whether or not the spawn worked; while it held them, reads
    // would never see end of file.
    close(pipes.Out[1]), pipes.Out[1] = -1;
    close(pipes.Err[1]), pipes.Err[1] = -1;
    // posix_spawn returns the error number itself rather than setting errno.
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    return pid;
}

}  // namespace

// A '\r' before each '\n' is dropped, so CRLF output compares like LF; a last line without '\n' is
// kept and empty output gives no lines. Example: "a\r\nb" gives {"a", "b"}.
std::vector<std::string> ProgramResult::Lines() const {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(Out);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A line shorter than the prefix compares unequal; an empty prefix matches every line.
std::vector<std::string> ProgramResult::LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : Lines())
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

std::string ProgramResult::Describe() const {
    std::ostringstream s;
    s << "exit code " << ExitCode << (TimedOut ? " (timed out)" : "") << "\n--- stdout ---\n"
      << Out << "--- stderr ---\n" << Err;
    return s.str();
}

ProgramResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const EnvChanges& env, const std::string& workDir, int timeoutSeconds, ReadUntil until) {
    Pipes pipes;
    const pid_t pid = Spawn(program, args, env, workDir, pipes);

    ProgramResult result;
    // Index 0 is standard output and 1 standard error in both arrays, so drain(i) appends to the
    // matching string.
    int* fds[2] = {&pipes.Out[0], &pipes.Err[0]};
    std::string* sinks[2] = {&result.Out, &result.Err};
    // Non-blocking reads let drain return on EAGAIN with what is there instead of blocking on a
    // pipe that is still open.
    for (int* fd : fds) fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) | O_NONBLOCK);
    // Reads what is there now; closes the pipe once its far end is closed.
    auto drain = [&](int i) {
        char buf[65536];
        while (*fds[i] >= 0) {
            // A read of 0 (end of file) or an error other than EINTR and EAGAIN closes the pipe
            // and sets it to -1, which takes it out of the poll set and the loop condition.
            const ssize_t got = read(*fds[i], buf, sizeof buf);
            if (got > 0)
                sinks[i]->append(buf, static_cast<size_t>(got));
            else if (got < 0 && errno == EINTR)
                continue;
            else if (got < 0 && errno == EAGAIN)
                return;
            else
                close(*fds[i]), *fds[i] = -1;
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    bool reaped = false;
    // With OutputClosed the loop ends only when both pipes reach end of file, which also waits for
    // any process that inherited them.
    while (*fds[0] >= 0 || *fds[1] >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.TimedOut = true;
            // The negative pid kills the whole group made at spawn; the blocking waitpid after the
            // loop then reaps the child.
            kill(-pid, SIGKILL);
            break;
        }
        pollfd p[2];
        int n = 0;
        for (int* fd : fds)
            if (*fd >= 0) p[n++] = {*fd, POLLIN, 0};
        // Waiting for the program's end, the loop looks at it every 20 ms.
        const long long slice = until == ReadUntil::ProgramEnded ? 20 : 1000;
        // Waits for the slice or the time left, whichever is shorter; with ProgramEnded and 35 ms
        // left it waits 20 ms. EINTR repeats the pass, other errors stop reading.
        if (poll(p, n, static_cast<int>(std::min<long long>(left.count(), slice))) < 0 && errno != EINTR) break;
        // Drains after every wakeup, time-outs included; a pipe already set to -1 is skipped
        // inside drain.
        for (int i = 0; i < 2; ++i) drain(i);
        // WNOHANG checks without blocking, so processes that inherited the pipes and linger do not
        // hold the loop open.
        if (until == ReadUntil::ProgramEnded && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            // Everything the program wrote is in the pipes now.
            for (int i = 0; i < 2; ++i) drain(i);
            break;
        }
    }
    // Reaps the child when the loop did not, retrying only after a signal interrupts the wait.
    while (!reaped && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal death gives 128 plus its number, so SIGKILL after a time-out gives 137; otherwise
    // ExitCode stays -1.
    if (WIFEXITED(status))
        result.ExitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.ExitCode = 128 + WTERMSIG(status);
    return result;
}

std::string DefaultUpdaterExe() { return std::string(UPDATER_BINARY_DIR) + "/bin/updater"; }

std::string InstallUpdater(const std::string& sourceDir, const std::string& name, const std::string& exe) {
    fs::create_directories(sourceDir);
    const std::string target = sourceDir + "/" + name;
    fs::copy_file(exe, target, fs::copy_options::overwrite_existing);
    // perm_options::add keeps the copy's bits and adds read, write and execute for the owner and
    // read and execute for the group.
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::add);
    return target;
}

ProgramResult RunUpdater(const std::string& sourceDir, const std::vector<std::string>& args,
                         const EnvChanges& env, int timeoutSeconds, const std::string& exe) {
    const std::string program = sourceDir + "/updater";
    // An updater already in the folder is kept, so a test can install its own copy first.
    if (!fs::exists(program)) InstallUpdater(sourceDir, "updater", exe);
    EnvChanges all = env;
    // A value or nullopt for UPDATER_UI in env wins over the headless default.
    if (!all.count("UPDATER_UI")) all["UPDATER_UI"] = "headless";
    return RunProcess(program, args, all, sourceDir, timeoutSeconds);
}

std::string MakeSourceFolder(const std::string& hostDir,
                             const std::vector<std::pair<std::string, std::string>>& files) {
    fs::create_directories(hostDir);
    for (const auto& [name, content] : files) {
        fs::path p = fs::path(hostDir) / name;
        fs::create_directories(p.parent_path());
        // Writes the bytes as given, replacing an existing file; a failed open or write throws
        // with the path.
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f << content;
        if (!f) throw std::runtime_error("cannot write " + p.string());
    }
    return hostDir;
}

std::string IniListSection(const std::string& name, const std::vector<std::string>& entries,
                           const std::string& extra) {
    // extra goes between the header and Qty and gets a line end if it lacks one. Example:
    // ("Files", {"a", "b"}, "X=1") gives "[Files]\nX=1\nQty=2\n0=a\n1=b\n".
    std::string s = "[" + name + "]\n" + extra;
    if (!extra.empty() && extra.back() != '\n') s += "\n";
    s += "Qty=" + std::to_string(entries.size()) + "\n";
    for (size_t i = 0; i < entries.size(); ++i) s += std::to_string(i) + "=" + entries[i] + "\n";
    return s;
}

std::string TranscriptQuote(const std::string& text) {
    std::string out = "\"";
    // Unsigned bytes keep values 128 and up out of the below-32 branch, so they pass unchanged;
    // byte 1 becomes <x01>.
    for (unsigned char c : text) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\r')
            out += "<CR>";
        else if (c == '\n')
            out += "<LF>";
        else if (c == '\t')
            out += "<TAB>";
        else if (c < 32) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<x%02X>", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

namespace {
std::string RegEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Example: the path C:\Demo is written as C:\\Demo.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}
}  // namespace

std::string AppPathsRegistry(const std::string& exeName, const std::string& path) {
    return "[" + RegEscape("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exeName) +
           "] 1767225600\n\"Path\"=\"" + RegEscape(path) + "\"\n";
}

std::optional<std::string> TranscriptControl(const std::string& line, const std::string& name) {
    // The controls follow the caption: `show NAME "CAPTION": A=...; B=...`.
    size_t pos = line.find("\": ");
    if (pos == std::string::npos) return std::nullopt;
    pos += 3;
    while (pos < line.size()) {
        // The control's name runs from pos to the next '='; with no '=' left the search ends with
        // nullopt.
        const size_t eq = line.find('=', pos);
        if (eq == std::string::npos) return std::nullopt;
        const std::string control = line.substr(pos, eq - pos);
        // The value runs to the next "; " outside double quotes.
        size_t end = eq + 1;
        bool quoted = false;
        while (end < line.size()) {
            // Each quote flips the state, so "; " inside a quoted value does not split it; a
            // doubled quote flips twice and changes nothing.
            if (line[end] == '"') quoted = !quoted;
            else if (!quoted && line.compare(end, 2, "; ") == 0) break;
            ++end;
        }
        // Example: in `show F "T": Ok=button "a; b"; Box=checked`, asking for Box skips Ok's value
        // past its quoted "; " and returns checked.
        if (control == name) return line.substr(eq + 1, end - eq - 1);
        // Skips the "; " separator; past the line's end the loop stops and gives nullopt.
        pos = end + 2;
    }
    return std::nullopt;
}

// Changing many files as one, on the host's POSIX file system.
#include "platform/safefiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posix/durablefile.h"
#include "platform/posix/errnomap.h"
#include "platform/posix/writeback.h"
#include "platform/text.h"

namespace plat {
namespace {

bool Fail(uint32_t code) {
    SetLastError(code);
    return false;
}

bool FailErrno() { return Fail(Win32FromErrno(errno)); }

bool Resolve(const std::string& name, std::string& host) {
    host = HostPath(name);
    if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    return true;
}

std::string ParentOf(const std::string& host) {
    const size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : host.substr(0, slash);
}

// renameat2 through the system call: the C library of older systems has no wrapper.
int Rename2(const char* from, const char* to, unsigned flags) {
#ifdef SYS_renameat2
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
#else
    errno = ENOSYS;
    return -1;
#endif
}
constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
constexpr unsigned kExchange = 2;   // RENAME_EXCHANGE

// Whether a call failed because the file system does not offer it (FAT and
// other FUSE file systems answer renameat2's flags with EINVAL and link with
// EPERM).
bool Unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM; }

// A rename that never replaces: renameat2's own, else link and unlink, else
// (a file system with neither) a plain rename once no file has the new name.
// That last one is safe only while nothing else creates files in the folder:
// the updater holds the installation's lock. 0 or the errno.
int TryRenameNew(const std::string& from, const std::string& to) {
    if (Rename2(from.c_str(), to.c_str(), kNoReplace) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (link(from.c_str(), to.c_str()) != 0) {
        if (!Unsupported(errno)) return errno;
        struct stat st;
        if (lstat(to.c_str(), &st) == 0) return EEXIST;
        if (errno != ENOENT) return errno;
        return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (unlink(from.c_str()) == 0) return 0;
    // Both names would stay: the new one goes again, and the rename has not happened.
    const int err = errno;
    unlink(to.c_str());
    return err;
}

bool RenameNew(const std::string& from, const std::string& to) {
    const int err = TryRenameNew(from, to);
    return err == 0 || Fail(Win32FromErrno(err));
}

// `from` renamed to `aside`; a file already there is a leftover of an earlier run.
bool RenameAside(const std::string& from, const std::string& aside) {
    int err = TryRenameNew(from, aside);
    if (err == EEXIST && unlink(aside.c_str()) == 0) err = TryRenameNew(from, aside);
    return err == 0 || Fail(Win32FromErrno(err));
}

// fsync of a folder; ENOENT when it is not there.
int SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        // A folder that cannot be opened: every file system.
        sync();
        return 0;
    }
    if (fd < 0) return errno;
    const int err = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    return err;
}

bool SyncFolderOf(const std::string& host) {
    const int err = SyncFolder(ParentOf(host));
    return err == 0 || Fail(Win32FromErrno(err));
}

// syncfs of the file system that holds `path`.
bool SyncFileSystemOf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != EACCES && errno != EPERM) return FailErrno();
        sync();
        return true;
    }
    const bool ok = syncfs(fd) == 0;
    const int err = errno;
    close(fd);
    if (!ok) return Fail(Win32FromErrno(err));
    return true;
}

}  // namespace

bool GetFileId(const std::string& name, FileId& id) {
    std::string host;
    if (!Resolve(name, host)) return false;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return FailErrno();
    if (!S_ISREG(st.st_mode)) return Fail(ERROR_FILE_NOT_FOUND);
    id.Device = static_cast<uint64_t>(st.st_dev);
    id.Index = static_cast<uint64_t>(st.st_ino);
    return true;
}

// Exchanges `s` and `d`, then renames `s` (now the old content) to `a`;
// where the file system cannot exchange, `d` goes to `a` and `s` to `d`.
// 0 when done; ENOENT when nothing is at `d` (or no staged file), with
// nothing changed; -1 for any other failure (the last error set).
int Exchange(const std::string& s, const std::string& d, const std::string& a) {
    if (Rename2(s.c_str(), d.c_str(), kExchange) == 0) return RenameAside(s, a) ? 0 : -1;
    if (errno == ENOENT) return ENOENT;
    if (errno != EINVAL && errno != ENOSYS) {
        FailErrno();
        return -1;
    }
    // No exchange on this file system: the old content goes aside first.
    struct stat st;
    if (lstat(d.c_str(), &st) != 0) {
        if (errno == ENOENT) return ENOENT;
        FailErrno();
        return -1;
    }
    if (!RenameAside(d, a)) return -1;
    return RenameNew(s, d) ? 0 : -1;
}

bool SwapIn(const std::string& staged, const std::string& dest, const std::string& aside) {
    std::string s, d, a;
    if (!Resolve(staged, s) || !Resolve(dest, d) || !Resolve(aside, a)) return false;
    const int r = Exchange(s, d, a);
    // Nothing at `dest` (or no staged file, which the rename then tells).
    if (r == ENOENT) return RenameNew(s, d);
    return r == 0;
}

namespace {
// PlaceStaged's swap.
bool Place(const std::string& staged, const std::string& dest, const std::string& aside, bool existed,
           std::string* oldAt) {
    std::string s, d, a;
    if (!Resolve(staged, s) || !Resolve(dest, d)) return false;
    if (!existed) return RenameNew(s, d);
    if (Rename2(s.c_str(), d.c_str(), kExchange) == 0) {
        if (oldAt) *oldAt = staged;
        return true;
    }
    if (errno == ENOENT) return Fail(ERROR_FILE_NOT_FOUND);
    if (errno != EINVAL && errno != ENOSYS) return FailErrno();
    if (!Resolve(aside, a)) return false;
    const int r = Exchange(s, d, a);
    if (r == ENOENT) return Fail(ERROR_FILE_NOT_FOUND);
    if (r == 0 && oldAt) *oldAt = aside;
    return r == 0;
}
}  // namespace

bool PlaceStaged(const std::string& staged, const std::string& dest, const std::string& aside, bool existed,
                 std::string* oldAt) {
    const bool placed = Place(staged, dest, aside, existed, oldAt);
    if (placed) NoteFileWritten();
    return placed;
}

bool SyncFileSystems(const std::vector<std::string>& names) {
    // The folders first: thousands of names lie in a few of them, and each
    // folder is looked up once.
    std::set<std::string> named;
    for (const std::string& name : names) named.insert(FolderPart(name));
    std::set<std::string> folders;
    for (const std::string& folder : named) {
        const std::string host = HostPath(folder.empty() ? std::string(".") : folder);
        if (!host.empty()) folders.insert(host);
    }
    std::set<dev_t> done;
    for (const std::string& folder : folders) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) continue;
        if (!done.insert(st.st_dev).second) continue;
        if (!SyncFileSystemOf(folder)) return false;
    }
    return true;
}

// Files written (closed after writing) since the last round that make the
// next one start.
constexpr int kFilesPerRound = 128;

struct BackgroundWriteback::State {
    std::vector<int> fds;  // one per file system
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    bool due = false;  // a round is asked for
    std::atomic<int> written{0};
    std::atomic<int> rounds{0};
    std::thread thread;

    void Run() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            wake.wait(held, [&] { return stopping || due; });
            if (stopping) return;
            due = false;
            held.unlock();
            for (const int fd : fds) syncfs(fd);
            ++rounds;
            held.lock();
        }
    }
    void Written() {
        if (written.fetch_add(1) + 1 < kFilesPerRound) return;
        written = 0;
        {
            std::lock_guard<std::mutex> held(lock);
            due = true;
        }
        wake.notify_one();
    }
};

namespace {
// The writeback under way in this process, told of every file written.
std::mutex gCurrentLock;
BackgroundWriteback::State* gCurrent = nullptr;
}  // namespace

void NoteFileWritten() {
    std::lock_guard<std::mutex> held(gCurrentLock);
    if (gCurrent) gCurrent->Written();
}

BackgroundWriteback::BackgroundWriteback(const std::vector<std::string>& folders) : F(std::make_unique<State>()) {
    std::set<std::string> hosts;
    for (const std::string& folder : std::set<std::string>(folders.begin(), folders.end())) {
        std::string host = HostPath(folder.empty() ? std::string(".") : folder);
        if (!host.empty()) hosts.insert(std::move(host));
    }
    std::set<dev_t> seen;
    for (std::string host : hosts) {
        struct stat st;
        bool there = false;
        while (!(there = stat(host.c_str(), &st) == 0) && host != "/" && host != ".") host = ParentOf(host);
        if (!there || !S_ISDIR(st.st_mode) || !seen.insert(st.st_dev).second) continue;
        const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) F->fds.push_back(fd);
    }
    if (F->fds.empty()) return;
    try {
        F->thread = std::thread([state = F.get()] { state->Run(); });
    } catch (const std::system_error&) {
        return;  // no thread to be had: the barrier does all the writing, as without one
    }
    std::lock_guard<std::mutex> held(gCurrentLock);
    gCurrent = F.get();
}

BackgroundWriteback::~BackgroundWriteback() {
    Stop();
    for (const int fd : F->fds) close(fd);
}

void BackgroundWriteback::Stop() {
    {
        std::lock_guard<std::mutex> held(gCurrentLock);
        if (gCurrent == F.get()) gCurrent = nullptr;
    }
    {
        std::lock_guard<std::mutex> held(F->lock);
        F->stopping = true;
    }
    F->wake.notify_all();
    if (F->thread.joinable()) F->thread.join();
}

int BackgroundWriteback::Rounds() const { return F->rounds; }

bool SyncFiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string host = HostPath(name);
        if (host.empty()) continue;
        const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;
            if (errno != EACCES && errno != EPERM) return FailErrno();
            sync();  // a file that cannot be opened: every file system
            continue;
        }
        const bool ok = fsync(fd) == 0 || errno == EINVAL;
        const int err = errno;
        close(fd);
        if (!ok) return Fail(Win32FromErrno(err));
    }
    return true;
}

int WriteHostFileDurably(const std::string& host, const std::string& content, mode_t mode, bool keepMode) {
    const std::string temp = host + ".new";
    // The file replaced keeps a second name until the new one's name is on
    // the disk: a file system that hands freed blocks back to the disk at once
    // (mounted with discard) would otherwise zero the content that the name
    // still points to on the disk.
    const std::string old = host + ".old";
    unlink(old.c_str());
    const bool kept = link(host.c_str(), old.c_str()) == 0;
    // A new file's mode is `mode` less the umask; the replaced file's mode bits are kept as they are.
    struct stat st{};
    const bool replaces = keepMode && stat(host.c_str(), &st) == 0;
    if (keepMode) mode = replaces ? (st.st_mode & 07777) : mode;
    auto fail = [&](int fd, int err) {
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        if (kept) unlink(old.c_str());
        return err;
    };
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, keepMode ? 0600 : mode);
    if (fd < 0) return fail(-1, errno);
    if (keepMode && fchmod(fd, mode) != 0) return fail(fd, errno);
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(fd, n == 0 ? ENOSPC : errno);
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return fail(fd, errno);
    if (close(fd) != 0) return fail(-1, errno);
    if (rename(temp.c_str(), host.c_str()) != 0) return fail(-1, errno);
    if (const int err = SyncFolder(ParentOf(host)); err != 0) return err;
    // The new content is in place: a second name that stays is removed by the next write.
    if (kept) unlink(old.c_str());
    return 0;
}

bool WriteFileDurably(const std::string& name, const std::string& content) {
    std::string host;
    if (!Resolve(name, host)) return false;
    const int err = WriteHostFileDurably(host, content, 0644, false);
    return err == 0 || Fail(Win32FromErrno(err));
}

bool DeleteFileDurably(const std::string& name) {
    std::string host;
    if (!Resolve(name, host)) return false;
    if (unlink(host.c_str()) != 0) return FailErrno();
    return SyncFolderOf(host);
}

bool LockFolder(const std::string& folder, FileHandle& lock) {
    std::string host;
    if (!Resolve(folder, host)) return false;
    const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailErrno();
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        close(fd);
        return Fail(err == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : Win32FromErrno(err));
    }
    lock = fd;
    return true;
}

void UnlockFolder(FileHandle lock) {
    if (lock != kInvalidHandle) close(static_cast<int>(lock));
}

namespace {

// The files by identity, with the index of the first name given for each.
using Wanted = std::map<std::pair<dev_t, ino_t>, size_t>;

// One pass over every process's descriptors and mappings.
std::vector<FileUser> FindUsers(const std::vector<std::string>& names, const Wanted& wanted) {
    std::vector<FileUser> users;
    if (wanted.empty()) return users;
    std::map<size_t, size_t> found;  // index of a name -> its entry in users
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return users;
    // Wine's server holds a file that a Windows program has open or has
    // loaded; the program itself, where it holds the file too, is the one named.
    auto isWineServer = [](const std::string& program) { return program.rfind("wineserver", 0) == 0; };
    auto note = [&](size_t index, pid_t pid) {
        auto at = found.find(index);
        if (at != found.end() && !isWineServer(users[at->second].Program)) return;
        FileUser u;
        u.File = names[index];
        u.ProcessId = static_cast<uint32_t>(pid);
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, u.Program);
        if (at == found.end()) {
            found[index] = users.size();
            users.push_back(u);
        } else if (!isWineServer(u.Program)) {
            users[at->second] = u;
        }
    };
    std::vector<char> buffer(size_t{64} << 10);
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const std::string base = std::string("/proc/") + e->d_name;
        // Mapped files (a running program and its libraries): "addr perms
        // offset major:minor inode path", read in large pieces. A kernel
        // thread maps nothing and holds no file open.
        bool mapsNothing = false;
        if (FILE* maps = fopen((base + "/maps").c_str(), "re")) {
            setvbuf(maps, buffer.data(), _IOFBF, buffer.size());
            char line[4096];
            mapsNothing = true;
            while (fgets(line, sizeof line, maps)) {
                mapsNothing = false;
                unsigned major = 0, minor = 0;
                unsigned long long inode = 0;
                if (sscanf(line, "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) != 3 || inode == 0) continue;
                auto it = wanted.find({makedev(major, minor), static_cast<ino_t>(inode)});
                if (it != wanted.end()) note(it->second, static_cast<pid_t>(pid));
            }
            fclose(maps);
        }
        if (mapsNothing) continue;
        // Open descriptors.
        if (DIR* fds = opendir((base + "/fd").c_str())) {
            while (dirent* f = readdir(fds)) {
                if (f->d_name[0] == '.') continue;
                struct stat st;
                if (fstatat(dirfd(fds), f->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
                auto it = wanted.find({st.st_dev, st.st_ino});
                if (it != wanted.end()) note(it->second, static_cast<pid_t>(pid));
            }
            closedir(fds);
        }
    }
    closedir(proc);
    return users;
}

}  // namespace

std::vector<FileUser> FindFileUsers(const std::vector<std::string>& names) {
    Wanted wanted;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string host = HostPath(names[i]);
        struct stat st;
        if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        wanted.emplace(std::make_pair(st.st_dev, st.st_ino), i);
    }
    return FindUsers(names, wanted);
}

std::vector<FileUser> FindFileUsers(const std::vector<std::string>& names, const std::vector<FileId>& ids) {
    Wanted wanted;
    for (size_t i = 0; i < names.size() && i < ids.size(); ++i)
        wanted.emplace(std::make_pair(static_cast<dev_t>(ids[i].Device), static_cast<ino_t>(ids[i].Index)), i);
    return FindUsers(names, wanted);
}

}  // namespace plat

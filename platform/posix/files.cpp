// Files by Windows name on the host's POSIX file system.
//
// Share modes: Windows refuses an open whose access conflicts with the share
// mode of another open handle. POSIX has no such check, so the modes map onto
// advisory whole-file locks (flock), which every handle opened here takes:
//   Share::ReadWrite  no lock
//   Share::Read       shared lock    (readers together; writers are refused)
//   Share::None       exclusive lock (nobody else)
//   Create/CreateNew  exclusive lock (a file being written is not shared)
// A conflict fails at once with ERROR_SHARING_VIOLATION, as on Windows. The
// locks are advisory: a process that does not take them (another program
// writing the file) is not stopped, and the access rights of the other side
// (whether it reads or writes) cannot be told apart beyond shared/exclusive.
//
// Buffering: like the Windows file cache, each handle reads ahead and writes
// behind through a buffer of its own (kBufferSize), so that small reads and
// writes cost a copy in memory rather than a system call. Written data reaches
// the kernel when the buffer is full, on Flush, before the handle's size or
// times are used, and on Close; a write that fails there (a full disk) makes
// that Write, Flush or Close fail with the system's reason. Flush hands the
// data to the kernel; it does not wait for the disk. Buffers of closed handles
// are kept for reuse (a few at most), so memory stays flat however many files
// are copied.
#include "platform/files.h"
#include "platform/locale.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/errnomap.h"
#include "platform/posix/hostpath.h"
#include "platform/posix/writeback.h"
#include "platform/paths.h"

namespace plat {
namespace {

bool Fail(uint32_t code) {
    SetLastError(code);
    return false;
}

bool FailErrno(int err = errno) { return Fail(Win32FromErrno(err)); }

FileHandle FailHandle(uint32_t code) {
    SetLastError(code);
    return kInvalidHandle;
}


std::string ParentOf(const std::string& host) {
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : host.substr(0, slash);
}

bool IsDirHost(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Windows code for a failed open or stat: a missing folder on the way is
// "path not found", a missing last component "file not found".
uint32_t CodeForName(const std::string& host, int err) {
    if (err == ENOENT && !IsDirHost(ParentOf(host))) return ERROR_PATH_NOT_FOUND;
    return Win32FromErrno(err);
}

// The host path of a Windows name; sets ERROR_PATH_NOT_FOUND for one that maps nowhere.
bool Resolve(const std::string& name, std::string& host) {
    host = HostPath(name);
    if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    return true;
}

bool Lock(int fd, int op) {
    while (flock(fd, op | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return Fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32FromErrno(errno));
    }
    return true;
}

// The buffer of one open handle: read-ahead data [pos, len) for a handle
// opened for reading, or written data [pos, len) not yet handed to the kernel
// for one opened for writing.
constexpr size_t kBufferSize = size_t{256} << 10;
constexpr size_t kSpareBuffers = 4;
// A kernel copy step at least this long starts the written pages' way to the disk.
constexpr ssize_t kEarlyWriteback = ssize_t{1} << 20;

struct Buffered {
    bool writing = false;
    bool noKernelCopy = false;  // copy_file_range cannot write to this file
    std::unique_ptr<char[]> data;
    size_t pos = 0;
    size_t len = 0;
};

std::mutex gBufferLock;
std::unordered_map<int, Buffered> gBuffers;
std::vector<std::unique_ptr<char[]>> gSpare;

// The handle's buffer, or nullptr for a handle opened elsewhere. The entry
// stays in place until its handle is closed (one user per handle).
Buffered* BufferOf(FileHandle h) {
    std::lock_guard<std::mutex> lock(gBufferLock);
    auto it = gBuffers.find(static_cast<int>(h));
    return it == gBuffers.end() ? nullptr : &it->second;
}

void Track(int fd, bool writing) {
    std::lock_guard<std::mutex> lock(gBufferLock);
    Buffered& b = gBuffers[fd];
    b = Buffered{};
    b.writing = writing;
}

void Untrack(int fd) {
    std::lock_guard<std::mutex> lock(gBufferLock);
    auto it = gBuffers.find(fd);
    if (it == gBuffers.end()) return;
    if (it->second.data && gSpare.size() < kSpareBuffers) gSpare.push_back(std::move(it->second.data));
    gBuffers.erase(it);
}

char* Storage(Buffered& b) {
    if (!b.data) {
        std::lock_guard<std::mutex> lock(gBufferLock);
        if (!gSpare.empty()) {
            b.data = std::move(gSpare.back());
            gSpare.pop_back();
        } else {
            b.data.reset(new char[kBufferSize]);
        }
    }
    return b.data.get();
}

// read(2) of up to `count` bytes, again after an interruption; -1 sets the last error.
ssize_t ReadSome(int fd, char* p, size_t count) {
    for (;;) {
        const ssize_t n = read(fd, p, count);
        if (n >= 0) return n;
        if (errno != EINTR) {
            FailErrno();
            return -1;
        }
    }
}

// Writes all of [p, p + count); false (with the last error) when the system
// takes less. `written` counts what it took.
bool WriteAll(int fd, const char* p, size_t count, size_t& written) {
    written = 0;
    while (written < count) {
        const ssize_t n = write(fd, p + written, count - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FailErrno();
        }
        if (n == 0) return Fail(ERROR_DISK_FULL);
        written += static_cast<size_t>(n);
    }
    return true;
}

// Hands the written data of a handle to the kernel. What could not be written
// stays pending, so that a later Flush or Close fails again.
bool WritePending(int fd, Buffered& b) {
    size_t written = 0;
    const bool ok = WriteAll(fd, b.data.get() + b.pos, b.len - b.pos, written);
    b.pos += written;
    if (b.pos == b.len) b.pos = b.len = 0;
    return ok;
}

// Before the handle's size or times are used: its written data reaches the file.
bool Settle(FileHandle h) {
    Buffered* b = BufferOf(h);
    if (!b || !b->writing) return true;
    return WritePending(static_cast<int>(h), *b);
}

FileHandle OpenForWrite(const std::string& name, int flags, mode_t mode) {
    std::string host;
    if (flags & O_EXCL) {
        // A new name: the last component as written, no look for another case.
        host = HostPathGuess(name);
        if (host.empty()) return FailHandle(ERROR_PATH_NOT_FOUND);
    } else if (!Resolve(name, host)) {
        return kInvalidHandle;
    }
    // Not O_TRUNC: a file that another handle holds must not be emptied before
    // the lock has been taken.
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
    if (fd < 0) {
        SetLastError(CodeForName(host, errno));
        return kInvalidHandle;
    }
    if (!Lock(fd, LOCK_EX)) {
        close(fd);
        return kInvalidHandle;
    }
    // A file made by this open (O_EXCL) is empty already.
    if (!(flags & O_EXCL) && ftruncate(fd, 0) != 0) {
        FailErrno();
        close(fd);
        return kInvalidHandle;
    }
    Track(fd, true);
    return fd;
}

}  // namespace

bool FileService::FileExists(const std::string& name) {
    std::string host;
    if (!Resolve(name, host)) return false;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Fail(CodeForName(host, errno));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_FILE_NOT_FOUND);
    return true;
}

bool FileService::DirectoryExists(const std::string& name) {
    std::string host;
    if (!Resolve(name, host)) return false;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Fail(CodeForName(host, errno));
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    return true;
}

bool FileService::ForceDirectories(const std::string& name) {
    std::string host;
    if (!Resolve(name, host)) return false;
    // Every folder on the way, from the top; HostPath has already found the
    // existing ones in their own letter case.
    for (size_t pos = 1; pos <= host.size(); ++pos) {
        if (pos != host.size() && host[pos] != '/') continue;
        const std::string part = host.substr(0, pos);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return FailErrno();
    }
    if (!IsDirHost(host)) return Fail(ERROR_ALREADY_EXISTS);  // a file is in the way
    return true;
}

bool FileService::DeleteFile(const std::string& name) {
    std::string host;
    if (!Resolve(name, host)) return false;
    if (unlink(host.c_str()) != 0) return Fail(CodeForName(host, errno));
    return true;
}

bool FileService::RemoveFolder(const std::string& name) {
    std::string host;
    if (!Resolve(name, host)) return false;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    if (rmdir(host.c_str()) == 0) return true;
    const int err = errno;
    struct stat st;
    // A name that is not a folder: as Windows says it.
    if (err == ENOTDIR && lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    return Fail(err == EEXIST ? ERROR_DIR_NOT_EMPTY : CodeForName(host, err));
}

bool FileService::MoveReplace(const std::string& from, const std::string& to) {
    std::string hostFrom, hostTo;
    if (!Resolve(from, hostFrom) || !Resolve(to, hostTo)) return false;
    // A folder in the place of `to` fails the rename (EISDIR: access denied).
    if (rename(hostFrom.c_str(), hostTo.c_str()) != 0) {
        const int err = errno;
        struct stat st;
        return Fail(lstat(hostFrom.c_str(), &st) != 0 ? CodeForName(hostFrom, err) : CodeForName(hostTo, err));
    }
    return true;
}

FileHandle FileService::OpenRead(const std::string& name, Share share) {
    std::string host;
    if (!Resolve(name, host)) return kInvalidHandle;
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(CodeForName(host, errno));
        return kInvalidHandle;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);  // a folder opens as a file nowhere
        return kInvalidHandle;
    }
    if (share != Share::ReadWrite && !Lock(fd, share == Share::Read ? LOCK_SH : LOCK_EX)) {
        close(fd);
        return kInvalidHandle;
    }
    Track(fd, false);
    return fd;
}

FileHandle FileService::Create(const std::string& name) { return OpenForWrite(name, 0, 0666); }

FileHandle FileService::CreateNew(const std::string& name, uint32_t mode) {
    // Readable and writable by its owner whatever the source was (a file from
    // a CD is read-only), as a new file of the Windows build is.
    return OpenForWrite(name, O_EXCL, static_cast<mode_t>((mode & 07777) | S_IRUSR | S_IWUSR));
}

int64_t FileService::Read(FileHandle h, void* buffer, int64_t count) {
    if (count < 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const int fd = static_cast<int>(h);
    Buffered* b = BufferOf(h);
    if (b && b->writing) b = nullptr;
    auto* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t want = static_cast<size_t>(count - done);
        if (b && b->pos < b->len) {
            const size_t n = std::min(want, b->len - b->pos);
            std::memcpy(p + done, b->data.get() + b->pos, n);
            b->pos += n;
            done += static_cast<int64_t>(n);
            continue;
        }
        ssize_t n;
        if (!b || want >= kBufferSize) {
            // Large reads go straight into the caller's buffer.
            n = ReadSome(fd, p + done, want);
            if (n < 0) return -1;
            if (n == 0) break;
            done += n;
            continue;
        }
        n = ReadSome(fd, Storage(*b), kBufferSize);
        if (n < 0) return -1;
        if (n == 0) break;
        b->pos = 0;
        b->len = static_cast<size_t>(n);
    }
    return done;
}

int64_t FileService::Write(FileHandle h, const void* buffer, int64_t count) {
    if (count < 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const int fd = static_cast<int>(h);
    const auto* p = static_cast<const char*>(buffer);
    const size_t n = static_cast<size_t>(count);
    Buffered* b = BufferOf(h);
    if (!b || !b->writing) {
        size_t written = 0;
        return WriteAll(fd, p, n, written) ? count : -1;
    }
    // Data that does not fit goes out with what is pending first.
    if (b->len + n > kBufferSize && !WritePending(fd, *b)) return -1;
    if (n >= kBufferSize) {
        size_t written = 0;
        return WriteAll(fd, p, n, written) ? count : -1;
    }
    std::memcpy(Storage(*b) + b->len, p, n);
    b->len += n;
    return count;
}

bool FileService::Flush(FileHandle h) { return Settle(h); }

int64_t FileService::Size(FileHandle h) {
    if (!Settle(h)) return -1;
    struct stat st;
    if (fstat(static_cast<int>(h), &st) != 0) {
        FailErrno();
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool FileService::GetLastWriteTime(FileHandle h, FileTime& t) {
    if (!Settle(h)) return false;
    struct stat st;
    if (fstat(static_cast<int>(h), &st) != 0) return FailErrno();
    t = FileTimeFromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
    return true;
}

bool FileService::SetLastWriteTime(FileHandle h, const FileTime& t) {
    int32_t ns = 0;
    const int64_t sec = UnixFromFileTime(t, &ns);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = ns;
    // Pending data written later would give the file a new time.
    if (!Settle(h)) return false;
    if (futimens(static_cast<int>(h), times) != 0) return FailErrno();
    return true;
}

bool FileService::Close(FileHandle h) {
    if (h == kInvalidHandle) return Fail(ERROR_INVALID_HANDLE);
    // The handle closes also when its pending data cannot be written; the
    // failure is reported all the same.
    const Buffered* b = BufferOf(h);
    const bool wrote = b && b->writing;
    const bool settled = Settle(h);
    const uint32_t code = settled ? 0 : GetLastError();
    Untrack(static_cast<int>(h));
    if (close(static_cast<int>(h)) != 0 && errno != EINTR) return FailErrno();
    if (!settled) return Fail(code);
    if (wrote) NoteFileWritten();
    return true;
}

// What a file's status says of it, in the service's terms.
static void TakeStat(const struct stat& st, FileInfo& info) {
    info.Type = S_ISREG(st.st_mode) ? FileInfo::Regular : S_ISDIR(st.st_mode) ? FileInfo::Folder : FileInfo::Other;
    info.Size = static_cast<int64_t>(st.st_size);
    info.LastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
    info.Mode = st.st_mode & 07777;
    info.Owner = st.st_uid;
    info.Group = st.st_gid;
    info.Id.Device = static_cast<uint64_t>(st.st_dev);
    info.Id.Index = static_cast<uint64_t>(st.st_ino);
}

FileHandle FileService::OpenSource(const std::string& name, FileInfo& info) {
    // The name as written first: a source is nearly always there so, and the
    // open is the look. Only when nothing is there is another letter case
    // looked for.
    std::string host = HostPathGuess(name);
    if (host.empty()) return FailHandle(ERROR_PATH_NOT_FOUND);
    // O_NONBLOCK: a pipe without a writer or a device opens at once instead of
    // waiting; what it is decides the handle's own fstat, not an earlier look.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(host.c_str(), kFlags);
    int err = fd < 0 ? errno : 0;
    if (err == ENOENT) {
        const std::string other = HostPath(name);
        if (!other.empty() && other != host) {
            host = other;
            fd = open(host.c_str(), kFlags);
            err = fd < 0 ? errno : 0;
        }
    }
    if (fd < 0) {
        // A socket, or a device without a driver, cannot be opened at all.
        if (err == ENXIO || err == ENODEV) return FailHandle(ERROR_BAD_FILE_TYPE);
        SetLastError(CodeForName(host, err));
        return kInvalidHandle;
    }
    struct stat st;
    uint32_t refusal = 0;
    if (fstat(fd, &st) != 0)
        refusal = Win32FromErrno(errno);
    else if (S_ISDIR(st.st_mode))
        refusal = ERROR_DIRECTORY_NOT_SUPPORTED;
    else if (!S_ISREG(st.st_mode))
        refusal = ERROR_BAD_FILE_TYPE;
    if (refusal) {
        close(fd);
        return FailHandle(refusal);
    }
    if (!Lock(fd, LOCK_SH)) {
        close(fd);
        return kInvalidHandle;
    }
    TakeStat(st, info);
    Track(fd, false);
    return fd;
}

bool FileService::Locate(const std::string& name, std::string& located, FileInfo& info) {
    struct stat st;
    int err = 0;
    const std::string host = HostPathLooked(name, st, err);
    if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    info = FileInfo{};
    if (err == ENOENT || err == ENOTDIR) {
        located = UnixFormOf(host);
        return true;
    }
    if (err != 0) return FailErrno(err);
    // A link is replaced by the file that takes its place; what it points to
    // tells what the file was.
    if (S_ISLNK(st.st_mode) && stat(host.c_str(), &st) != 0) {
        info.Type = FileInfo::Other;
        located = UnixFormOf(host);
        return true;
    }
    TakeStat(st, info);
    located = UnixFormOf(host);
    return true;
}

int64_t FileService::CopyRange(FileHandle from, FileHandle to, int64_t count, bool& readFailed) {
    readFailed = false;
    if (count < 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const int in = static_cast<int>(from), out = static_cast<int>(to);
    // Data written to `to` before goes first; data read ahead from `from` is
    // the next to copy.
    if (!Settle(to)) return -1;
    Buffered* src = BufferOf(from);
    if (src && src->writing) src = nullptr;
    if (src && src->pos < src->len) {
        const size_t n = std::min(static_cast<size_t>(count), src->len - src->pos);
        size_t written = 0;
        if (!WriteAll(out, src->data.get() + src->pos, n, written)) return -1;
        src->pos += n;
        return static_cast<int64_t>(n);
    }
    Buffered* dst = BufferOf(to);
    if (!dst || !dst->noKernelCopy) {
        for (;;) {
            const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(count), 0);
            if (n >= kEarlyWriteback) {
                // A large file: its pages start on their way to the disk now,
                // while the copy goes on, so that a later flush of the file
                // (or of its file system) finds little left to write.
                sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
            }
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            break;
        }
        const int err = errno;
        if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
            FailErrno(err);
            return -1;
        }
        // The kernel cannot copy between these two files: read and write for
        // the rest of the copy.
        if (dst && (err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == EBADF))
            dst->noKernelCopy = true;
        // Any other failure: the step again by read and write, which tells
        // which of the two files failed.
    }
    char* buffer = src ? Storage(*src) : nullptr;
    std::unique_ptr<char[]> own;
    if (!buffer) {
        own.reset(new char[kBufferSize]);
        buffer = own.get();
    }
    const ssize_t n = ReadSome(in, buffer, std::min(static_cast<size_t>(count), kBufferSize));
    if (n < 0) {
        readFailed = true;
        return -1;
    }
    size_t written = 0;
    if (n > 0 && !WriteAll(out, buffer, static_cast<size_t>(n), written)) return -1;
    return n;
}

bool FileService::Describe(FileHandle h, FileInfo& info) {
    if (!Settle(h)) return false;
    struct stat st;
    if (fstat(static_cast<int>(h), &st) != 0) return FailErrno();
    info = FileInfo{};
    TakeStat(st, info);
    info.Id.Device = static_cast<uint64_t>(st.st_dev);
    info.Id.Index = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool FileService::SetOwnerAndMode(FileHandle h, const FileInfo& like) {
    const int fd = static_cast<int>(h);
    if (!Settle(h)) return false;
    // The owner first: a change of owner clears the set-user-ID and
    // set-group-ID bits, which the mode then puts back. Both always: what the
    // file got at its creation depends on the umask and the folder.
    if (fchown(fd, like.Owner, like.Group) != 0) {
        // The file is the updater's user's own already: only the group is refused.
        const int err = errno;
        struct stat st;
        if (err == EPERM && fstat(fd, &st) == 0 && st.st_uid == like.Owner && st.st_gid != like.Group)
            return Fail(ERROR_GROUP_NOT_KEPT);
        return FailErrno(err);
    }
    if (fchmod(fd, static_cast<mode_t>(like.Mode & 07777)) != 0) return FailErrno();
    return true;
}

int FileService::NameLimit(const std::string& folder) {
    std::string host;
    struct statfs fs;
    if (Resolve(folder, host) && statfs(host.c_str(), &fs) == 0 && fs.f_namelen > 0)
        return static_cast<int>(std::min<long>(fs.f_namelen, NAME_MAX));
    return 0;
}

bool FileService::GetLastWriteTime(const std::string& name, FileTime& t) {
    std::string host;
    if (!Resolve(name, host)) return false;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Fail(CodeForName(host, errno));
    t = FileTimeFromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
    return true;
}

std::vector<std::string> FileService::FileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::string host;
    if (!Resolve(folder, host)) return names;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    DIR* d = opendir(host.c_str());
    if (!d) {
        FailErrno();
        return names;
    }
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (e->d_type == DT_DIR) continue;
        struct stat st;
        if (e->d_type == DT_REG || (stat((host + "/" + name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)))
            names.push_back(name);
    }
    closedir(d);
    return names;
}

uint32_t FileTimeToLocalDosDateTime(const FileTime& t) { return LocalDosDateTimeAt(UnixFromFileTime(t)); }

FileTime LocalDosDateTimeToFileTime(uint32_t dos) {
    tm local{};
    local.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
    local.tm_min = static_cast<int>((dos >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(dos & 0x1F) * 2;
    local.tm_isdst = -1;
    return FileTimeFromUnix(static_cast<int64_t>(mktime(&local)));
}

}  // namespace plat

#pragma once
// Files and folders by Windows name. Everything goes through one FileService so
// that a test can put a double in its place where the real file system cannot
// show a fault (a disk that fills up part-way, a refused open). Every failing
// call sets the thread's last error (errors.h).
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// 100-nanosecond intervals since 1601-01-01 UTC, as Windows keeps file times.
struct FileTime {
    int64_t Ticks = 0;
    bool operator==(const FileTime&) const = default;
};

// What makes a file the same file under any name: the device and inode on
// POSIX, the volume serial number and file index on Windows.
struct FileId {
    uint64_t Device = 0;
    uint64_t Index = 0;
    bool operator==(const FileId&) const = default;
};

using FileHandle = intptr_t;
constexpr FileHandle kInvalidHandle = -1;

// What one look at a file tells (OpenSource, Locate).
struct FileInfo {
    enum Kind { Missing, Regular, Folder, Other };  // Other: a device, pipe or socket
    Kind Type = Missing;
    int64_t Size = 0;
    FileTime LastWrite;
    // Where the system has them (not on Windows): the permission bits (07777),
    // owner and group.
    uint32_t Mode = 0;
    uint32_t Owner = 0;
    uint32_t Group = 0;
    FileId Id;  // filled by Describe (and where the system has it, by Locate)
};

enum class Share {
    Read,       // others may read, not write
    ReadWrite,  // others may read and write
    None,       // no sharing
};

class FileService {
public:
    virtual ~FileService() = default;

    virtual bool FileExists(const std::string& name);       // a file, not a folder
    virtual bool DirectoryExists(const std::string& name);
    // Creates the folder and every missing parent; true when the folder exists afterwards.
    virtual bool ForceDirectories(const std::string& name);
    // Removes a file; one with the read-only attribute too (as POSIX does).
    virtual bool DeleteFile(const std::string& name);
    // Removes an empty folder; one that holds anything stays (ERROR_DIR_NOT_EMPTY).
    virtual bool RemoveFolder(const std::string& name);
    // Renames `from` to `to`, replacing an existing `to` atomically.
    virtual bool MoveReplace(const std::string& from, const std::string& to);

    virtual FileHandle OpenRead(const std::string& name, Share share);
    // Create-always: a new empty file, or an existing one emptied.
    virtual FileHandle Create(const std::string& name);
    // Creates a new file that must not exist yet (for temporary files), with
    // the permission bits `mode`, readable and writable by its owner, less the
    // process's umask where the system has them. The last component is taken
    // exactly as written.
    virtual FileHandle CreateNew(const std::string& name, uint32_t mode = 0666);
    virtual int64_t Read(FileHandle h, void* buffer, int64_t count);         // bytes read, 0 at the end, -1 on failure
    virtual int64_t Write(FileHandle h, const void* buffer, int64_t count);  // bytes written, -1 on failure
    virtual bool Flush(FileHandle h);                                       // data written to the file
    virtual int64_t Size(FileHandle h);                                     // -1 on failure
    virtual bool GetLastWriteTime(FileHandle h, FileTime& t);
    virtual bool SetLastWriteTime(FileHandle h, const FileTime& t);
    virtual bool Close(FileHandle h);

    // Opens an existing regular file for copying: others may read it, not
    // write it (Share::Read). `info` describes the open file. Never waits on a
    // pipe or a device: a name that is not a regular file (also through a
    // link) is refused with ERROR_DIRECTORY_NOT_SUPPORTED (a folder) or
    // ERROR_BAD_FILE_TYPE (a device, pipe or socket).
    virtual FileHandle OpenSource(const std::string& name, FileInfo& info);
    // The name in a form that later calls take without looking it up again
    // (on a Wine-style prefix: the host's path), and what is there (Type
    // Missing when nothing). False, with the last error, when the name cannot
    // be looked up at all (too long, a folder on the way refused).
    virtual bool Locate(const std::string& name, std::string& located, FileInfo& info);
    // Up to `count` bytes from the current position of `from` to that of
    // `to`, in the kernel where the system can. The bytes copied, 0 at the end
    // of `from`, -1 on failure with the last error; `readFailed` then tells
    // whether reading `from` failed (else writing `to`).
    virtual int64_t CopyRange(FileHandle from, FileHandle to, int64_t count, bool& readFailed);
    // What the open file is: kind, size, last-write time, permission bits,
    // owner, group and identity, from the handle itself (no name is looked up).
    virtual bool Describe(FileHandle h, FileInfo& info);
    // Gives a file the owner, group and permission bits of `like` (as far as
    // the system has them); false when the system refuses one of them.
    virtual bool SetOwnerAndMode(FileHandle h, const FileInfo& like);
    // The longest file name, in bytes, that the folder's file system takes;
    // 0 when the folder cannot be looked at.
    virtual int NameLimit(const std::string& folder);

    // Last-write time of a file by name; false when it does not exist.
    virtual bool GetLastWriteTime(const std::string& name, FileTime& t);

    // The names (without folder) of the files, not folders, directly inside a
    // folder; empty when it cannot be read.
    virtual std::vector<std::string> FileNames(const std::string& folder);
};

// The service in use: the real one unless a test installed another.
FileService& Files();
// Installs a service (nullptr puts the real one back). The caller keeps ownership.
void SetFiles(FileService* service);

// While one lives on a thread, each drive's mapping is looked at once for all
// the names resolved there (one copy resolves its source and destination with
// one look), and so is each folder in which a new name is looked for (the
// folders are taken to stay where they are while it lives: it spans one copy,
// or one update run, which holds the installation's lock). Nothing where names
// need no mapping.
class DriveScope {
public:
    DriveScope();
    ~DriveScope();
    DriveScope(const DriveScope&) = delete;
    DriveScope& operator=(const DriveScope&) = delete;
};

// A file time rounded down to the two-second step of DOS date-times, taken on
// the instant itself (no local time involved: a repeated or skipped hour of a
// time zone changes nothing). False for a time outside the years 1980 to 2107
// (UTC), which a DOS date-time cannot hold.
bool TwoSecondStep(const FileTime& t, FileTime& stepped);

// File times and POSIX times (seconds since 1970-01-01 UTC, with nanoseconds).
FileTime FileTimeFromUnix(int64_t seconds, int32_t nanoseconds = 0);
// Whole seconds (rounded down); the rest, in nanoseconds, into `nanoseconds` when given.
int64_t UnixFromFileTime(const FileTime& t, int32_t* nanoseconds = nullptr);

// Local time as a DOS date-time (date in the high 16 bits, time in the low 16,
// seconds in two-second steps); the conversion rounds the seconds down. 0 for a
// time outside the years 1980 to 2107, which the form cannot hold.
uint32_t FileTimeToLocalDosDateTime(const FileTime& t);
FileTime LocalDosDateTimeToFileTime(uint32_t dos);
// A DOS date-time as a date-time value: days since 1899-12-30 with the time of day as fraction.
double DosDateTimeToDateTime(uint32_t dos);
// The file's last-write time as a local DOS date-time; -1 when it does not exist
// (or its time lies outside what a DOS date-time holds).
int64_t FileAge(const std::string& name);
// The file's last-write time as a local date-time value (days since
// 1899-12-30, the seconds rounded down to two-second steps as in FileAge), in
// any year, as the system shows the date of such a file; false when the file
// does not exist.
bool FileDateTime(const std::string& name, double& dateTime);

}  // namespace plat

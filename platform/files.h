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

using FileHandle = intptr_t;
constexpr FileHandle kInvalidHandle = -1;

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
    virtual bool DeleteFile(const std::string& name);
    // Renames `from` to `to`, replacing an existing `to` atomically.
    virtual bool MoveReplace(const std::string& from, const std::string& to);

    virtual FileHandle OpenRead(const std::string& name, Share share);
    // Create-always: a new empty file, or an existing one emptied.
    virtual FileHandle Create(const std::string& name);
    // Creates a new file that must not exist yet (for temporary files).
    virtual FileHandle CreateNew(const std::string& name);
    virtual int64_t Read(FileHandle h, void* buffer, int64_t count);         // bytes read, 0 at the end, -1 on failure
    virtual int64_t Write(FileHandle h, const void* buffer, int64_t count);  // bytes written, -1 on failure
    virtual bool Flush(FileHandle h);                                       // data written to the file
    virtual int64_t Size(FileHandle h);                                     // -1 on failure
    virtual bool GetLastWriteTime(FileHandle h, FileTime& t);
    virtual bool SetLastWriteTime(FileHandle h, const FileTime& t);
    virtual bool Close(FileHandle h);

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

}  // namespace plat

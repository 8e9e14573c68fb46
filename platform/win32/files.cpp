// Files by Windows name through the system's file handles. The share modes are
// the system's own: an open that conflicts with another handle's fails with
// ERROR_SHARING_VIOLATION.
#include "platform/win32/win32api.h"

#include "platform/errors.h"
#include "platform/files.h"

#include <algorithm>
#include <cwchar>
#include <memory>

namespace plat {
namespace {

// A FileHandle carries the bits of the system HANDLE, so converting it back is only a cast.
HANDLE H(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

// Every plain open goes through here, with normal attributes and no security descriptor. A failure
// returns INVALID_HANDLE_VALUE and leaves the system's last error as it is.
FileHandle Open(const std::string& name, DWORD access, DWORD share, DWORD disposition) {
    HANDLE h = CreateFileW(win::Wide(name).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return reinterpret_cast<FileHandle>(h);  // INVALID_HANDLE_VALUE is kInvalidHandle
}

// Joins the two halves of a FILETIME into one 64-bit count: high 1 and low 5 give 4294967301.
// FromTicks splits such a count back, so the pair round-trips any value.
int64_t Ticks(const FILETIME& ft) {
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the folders of a full name begin: after "C:\" or after "\\server\share\".
size_t FirstFolder(const std::wstring& name) {
    if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
        size_t p = 2, parts = 0;
        while (p < name.size() && parts < 2) {
            if (IsSeparator(name[p])) ++parts;
            ++p;
        }
        return p;
    }
    if (name.size() >= 2 && name[1] == L':') return name.size() >= 3 && IsSeparator(name[2]) ? 3 : 2;
    return IsSeparator(name.empty() ? L'x' : name[0]) ? 1 : 0;
}

}  // namespace

bool FileService::FileExists(const std::string& name) {
    const DWORD a = GetFileAttributesW(win::Wide(name).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

bool FileService::DirectoryExists(const std::string& name) {
    const DWORD a = GetFileAttributesW(win::Wide(name).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

// Creates each level in turn, starting after the root: for C:\a\b it tries C:\a, then C:\a\b.
bool FileService::ForceDirectories(const std::string& name) {
    const std::wstring w = win::Wide(name);
    if (w.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Each level from the top; levels that exist already are passed over.
    for (size_t pos = FirstFolder(w); pos <= w.size(); ++pos) {
        if (pos != w.size() && !IsSeparator(w[pos])) continue;
        const std::wstring part = w.substr(0, pos);
        // Doubled separators give parts that end in a separator; these are skipped rather than
        // created.
        if (part.empty() || IsSeparator(part.back())) continue;
        if (!CreateDirectoryW(part.c_str(), nullptr)) {
            const DWORD err = ::GetLastError();
            // Access denied also passes when the level already exists, since a root or share may
            // refuse a create yet hold the folder. A level that then cannot be seen fails with the
            // create's own error.
            if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) return false;
            const DWORD a = GetFileAttributesW(part.c_str());
            if (a == INVALID_FILE_ATTRIBUTES) {
                SetLastError(err);
                return false;
            }
        }
    }
    // The whole name must end as a folder; a file at that name fails with ERROR_ALREADY_EXISTS.
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ALREADY_EXISTS);  // a file is in the way
        return false;
    }
    return true;
}

bool FileService::RemoveFolder(const std::string& name) {
    // RemoveDirectoryW sets the last error (ERROR_DIR_NOT_EMPTY for a folder that holds anything).
    return RemoveDirectoryW(win::Wide(name).c_str()) != 0;
}

bool FileService::DeleteFile(const std::string& name) {
    const std::wstring wide = win::Wide(name);
    if (DeleteFileW(wide.c_str())) return true;
    // A read-only file (every file copied from a CD is one) goes as any other,
    // as on POSIX: its attribute is cleared first, and put back should the
    // removal still fail.
    const DWORD err = ::GetLastError();
    const DWORD attrs = GetFileAttributesW(wide.c_str());
    // The retry is made only for access denied on an existing read-only file that is not a folder,
    // and only when clearing the attribute works; in every other case the first error is returned.
    if (err != ERROR_ACCESS_DENIED || attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY) ||
        (attrs & FILE_ATTRIBUTE_DIRECTORY) || !SetFileAttributesW(wide.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
        SetLastError(err);
        return false;
    }
    if (DeleteFileW(wide.c_str())) return true;
    const DWORD again = ::GetLastError();
    SetFileAttributesW(wide.c_str(), attrs);
    SetLastError(again);
    return false;
}

// Replaces an existing target. With MOVEFILE_WRITE_THROUGH the call returns only once the move has
// been written to the disk.
bool FileService::MoveReplace(const std::string& from, const std::string& to) {
    return MoveFileExW(win::Wide(from).c_str(), win::Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Share::None opens the file exclusively; any other handle open on it makes this open fail with
// ERROR_SHARING_VIOLATION.
FileHandle FileService::OpenRead(const std::string& name, Share share) {
    DWORD mode = 0;
    switch (share) {
    case Share::Read: mode = FILE_SHARE_READ; break;
    case Share::ReadWrite: mode = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    case Share::None: mode = 0; break;
    }
    return Open(name, GENERIC_READ, mode, OPEN_EXISTING);
}

// No sharing: a file that exists is truncated, and one that does not is made.
FileHandle FileService::Create(const std::string& name) {
    return Open(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
}

// Fails when the name exists; the mode argument is not used on this platform.
FileHandle FileService::CreateNew(const std::string& name, uint32_t) {
    return Open(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
}

// Reads in slices of at most 2^30 bytes until `count` is reached or the end of file (a read of 0
// bytes). Returns the bytes read, fewer only at the end, and 0 for a count of 0; -1 on failure.
int64_t FileService::Read(FileHandle h, void* buffer, int64_t count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30));
        DWORD got = 0;
        if (!ReadFile(H(h), p + done, want, &got, nullptr)) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

int64_t FileService::Write(FileHandle h, const void* buffer, int64_t count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const auto* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30));
        DWORD put = 0;
        if (!WriteFile(H(h), p + done, want, &put, nullptr)) return -1;
        // A write that takes no bytes is reported as a full disk, so the loop cannot spin forever.
        if (put == 0) {
            SetLastError(ERROR_DISK_FULL);
            return -1;
        }
        done += put;
    }
    return done;
}

bool FileService::Flush(FileHandle h) { return FlushFileBuffers(H(h)) != 0; }

int64_t FileService::Size(FileHandle h) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(H(h), &size)) return -1;
    return size.QuadPart;
}

bool FileService::GetLastWriteTime(FileHandle h, FileTime& t) {
    FILETIME ft;
    if (!GetFileTime(H(h), nullptr, nullptr, &ft)) return false;
    t.Ticks = Ticks(ft);
    return true;
}

bool FileService::SetLastWriteTime(FileHandle h, const FileTime& t) {
    const FILETIME ft = FromTicks(t.Ticks);
    return SetFileTime(H(h), nullptr, nullptr, &ft) != 0;
}

// A handle already invalid is refused without a system call.
bool FileService::Close(FileHandle h) {
    if (h == kInvalidHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return CloseHandle(H(h)) != 0;
}

// Opens a file to copy from, sharing read only: a process that has it open for writing makes the
// open fail with a sharing violation. The identity in `info` is not filled here; Describe fills
// it.
FileHandle FileService::OpenSource(const std::string& name, FileInfo& info) {
    const std::wstring w = win::Wide(name);
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A folder opens as a file nowhere; the system only says access is denied.
        const DWORD err = ::GetLastError();
        // The attributes are read only after access denied, the one error a folder gives here.
        const DWORD a = err == ERROR_ACCESS_DENIED ? GetFileAttributesW(w.c_str()) : INVALID_FILE_ATTRIBUTES;
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
            SetLastError(ERROR_DIRECTORY_NOT_SUPPORTED);
        else
            SetLastError(err);
        return kInvalidHandle;
    }
    // A device or a pipe (a serial port, NUL, a named pipe) is no file to copy.
    BY_HANDLE_FILE_INFORMATION fi;
    // Only disk files pass; anything else is closed and refused with ERROR_BAD_FILE_TYPE.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &fi)) {
        CloseHandle(h);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return kInvalidHandle;
    }
    if (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(h);
        SetLastError(ERROR_DIRECTORY_NOT_SUPPORTED);
        return kInvalidHandle;
    }
    info = FileInfo{};
    info.Type = FileInfo::Regular;
    info.Size = static_cast<int64_t>((static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow);
    info.LastWrite.Ticks = Ticks(fi.ftLastWriteTime);
    return reinterpret_cast<FileHandle>(h);
}

bool FileService::Locate(const std::string& name, std::string& located, FileInfo& info) {
    info = FileInfo{};
    located = name;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(win::Wide(name).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD err = ::GetLastError();
        // A missing name or a missing folder is a success: `info` stays at its defaults and
        // `located` is the name as given. Any other error fails.
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return true;
        SetLastError(err);
        return false;
    }
    info.Type = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileInfo::Folder : FileInfo::Regular;
    info.Size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    info.LastWrite.Ticks = Ticks(data.ftLastWriteTime);
    return true;
}

// Copies one step of at most 1 MiB from the current position of `from` to `to`; callers repeat the
// call until it returns 0. Returns the bytes copied, 0 at the end of the source, and -1 on
// failure, with `readFailed` set only when the read failed.
int64_t FileService::CopyRange(FileHandle from, FileHandle to, int64_t count, bool& readFailed) {
    // One buffer for every copy of the thread: memory stays flat.
    constexpr DWORD kStep = 1 << 20;
    // The buffer is made on the thread's first copy, reused by every later one, and freed only
    // when the thread ends.
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer.reset(new char[kStep]);
    readFailed = false;
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const int64_t got = Read(from, buffer.get(), std::min<int64_t>(count, kStep));
    if (got <= 0) {
        readFailed = got < 0;
        return got;
    }
    // A short write counts as a failure, so the bytes already read are not reported as copied.
    return Write(to, buffer.get(), got) == got ? got : -1;
}

bool FileService::Describe(FileHandle h, FileInfo& info) {
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(H(h), &fi)) return false;
    info = FileInfo{};
    info.Type = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileInfo::Folder : FileInfo::Regular;
    info.Size = static_cast<int64_t>((static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow);
    info.LastWrite.Ticks = Ticks(fi.ftLastWriteTime);
    // The volume serial and the file index together make the file's identity, the same for every
    // name of one file.
    info.Id.Device = fi.dwVolumeSerialNumber;
    info.Id.Index = (static_cast<uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
    return true;
}

// The file's security stays what the folder gives a new file: owners and
// permissions there are access lists, not mode bits.
bool FileService::SetOwnerAndMode(FileHandle, const FileInfo&) { return true; }

// Returns the longest name part the folder's volume allows, capped at 255, or 0 when it cannot be
// told. A relative name is made full first (an empty one stands for the current folder) so that
// its root can be cut off: "C:x" gives the root "C:\".
int FileService::NameLimit(const std::string& folder) {
    // The root of the folder's volume: "C:\" or "\\server\share\".
    std::wstring w = win::Wide(folder);
    const size_t first = FirstFolder(w);
    if (first == 0) {
        wchar_t full[MAX_PATH];
        const DWORD n = GetFullPathNameW(w.empty() ? L"." : w.c_str(), MAX_PATH, full, nullptr);
        if (n == 0 || n >= MAX_PATH) return 0;
        w = full;
    }
    std::wstring root = w.substr(0, FirstFolder(w));
    // GetVolumeInformationW needs a root that ends in a separator.
    if (root.empty() || !IsSeparator(root.back())) root += L'\\';
    DWORD longest = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) || longest == 0)
        return 0;
    return static_cast<int>(std::min<DWORD>(longest, 255));
}

DriveScope::DriveScope() = default;
DriveScope::~DriveScope() = default;

bool FileService::GetLastWriteTime(const std::string& name, FileTime& t) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(win::Wide(name).c_str(), GetFileExInfoStandard, &data)) return false;
    t.Ticks = Ticks(data.ftLastWriteTime);
    return true;
}

// Names of the files (not folders) directly in `folder`, in the order the system lists them; empty
// when it cannot be listed. An empty folder name gives the pattern "*", the current folder.
std::vector<std::string> FileService::FileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::wstring pattern = win::Wide(folder);
    if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        names.push_back(win::Utf8(found.cFileName, wcslen(found.cFileName)));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

// The DOS date goes in the high 16 bits and the time in the low 16. A time the DOS form cannot
// hold, or a failed local conversion, gives 0.
uint32_t FileTimeToLocalDosDateTime(const FileTime& t) {
    const FILETIME utc = FromTicks(t.Ticks);
    FILETIME local;
    WORD date = 0, time = 0;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) return 0;
    return (static_cast<uint32_t>(date) << 16) | time;
}

// The inverse of FileTimeToLocalDosDateTime: a value that does not convert gives FileTime{}.
FileTime LocalDosDateTimeToFileTime(uint32_t dos) {
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(static_cast<WORD>(dos >> 16), static_cast<WORD>(dos & 0xFFFF), &local) ||
        !LocalFileTimeToFileTime(&local, &utc))
        return FileTime{};
    return FileTime{Ticks(utc)};
}

}  // namespace plat

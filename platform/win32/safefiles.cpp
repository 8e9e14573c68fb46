// Changing many files as one, through the system's file handles.
#include "platform/win32/win32api.h"

#include <restartmanager.h>

#include <set>

#include "platform/errors.h"
#include "platform/safefiles.h"

namespace plat {
namespace {

bool MoveNew(const std::string& from, const std::string& to) {
    return MoveFileExW(win::Wide(from).c_str(), win::Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

bool GetFileId(const std::string& name, FileId& id) {
    HANDLE h = CreateFileW(win::Wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    const DWORD err = ::GetLastError();
    CloseHandle(h);
    if (!ok) {
        SetLastError(err);
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    id.Device = info.dwVolumeSerialNumber;
    id.Index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool PlaceStaged(const std::string& staged, const std::string& dest, const std::string& aside, bool existed,
                 std::string* oldAt) {
    if (oldAt) *oldAt = aside;
    if (existed) {
        // A file already named `aside` is a leftover of an earlier run.
        if (!MoveNew(dest, aside)) {
            if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS) return false;
            DeleteFileW(win::Wide(aside).c_str());
            if (!MoveNew(dest, aside)) return false;
        }
    }
    return MoveNew(staged, dest);
}

bool SwapIn(const std::string& staged, const std::string& dest, const std::string& aside) {
    return PlaceStaged(staged, dest, aside, GetFileAttributesW(win::Wide(dest).c_str()) != INVALID_FILE_ATTRIBUTES);
}

bool SyncFileSystems(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        HANDLE h = CreateFileW(win::Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        const bool ok = FlushFileBuffers(h) != 0;
        const DWORD err = ::GetLastError();
        CloseHandle(h);
        if (!ok) {
            SetLastError(err);
            return false;
        }
    }
    return true;
}

bool SyncFiles(const std::vector<std::string>& names) { return SyncFileSystems(names); }

// The barrier flushes each file by its handle; there is nothing to start early.
struct BackgroundWriteback::State {};
BackgroundWriteback::BackgroundWriteback(const std::vector<std::string>&) : F(std::make_unique<State>()) {}
BackgroundWriteback::~BackgroundWriteback() = default;
void BackgroundWriteback::Stop() {}
int BackgroundWriteback::Rounds() const { return 0; }

bool WriteFileDurably(const std::string& name, const std::string& content) {
    const std::string temp = name + ".new";
    HANDLE h = CreateFileW(win::Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) != 0 &&
              written == content.size();
    if (ok) ok = FlushFileBuffers(h) != 0;
    const DWORD err = ok ? 0 : (::GetLastError() ? ::GetLastError() : static_cast<DWORD>(ERROR_DISK_FULL));
    CloseHandle(h);
    if (ok)
        ok = MoveFileExW(win::Wide(temp).c_str(), win::Wide(name).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        const DWORD code = err ? err : ::GetLastError();
        DeleteFileW(win::Wide(temp).c_str());
        SetLastError(code);
    }
    return ok;
}

bool DeleteFileDurably(const std::string& name) { return DeleteFileW(win::Wide(name).c_str()) != 0; }

bool LockFolder(const std::string& folder, FileHandle& lock) {
    std::string name = folder;
    if (!name.empty() && name.back() != '\\' && name.back() != '/') name += '\\';
    name += "~folder.lock";
    HANDLE h = CreateFileW(win::Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_SHARING_VIOLATION) SetLastError(ERROR_LOCK_VIOLATION);
        return false;
    }
    lock = reinterpret_cast<FileHandle>(h);
    return true;
}

void UnlockFolder(FileHandle lock) {
    if (lock != kInvalidHandle) CloseHandle(reinterpret_cast<HANDLE>(lock));
}

namespace {

using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
using EndSession = DWORD(WINAPI*)(DWORD);

template <class F>
F Proc(HMODULE lib, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

// The program holding one file, through the Restart Manager; false when it cannot tell.
bool RestartManagerUser(const std::string& name, FileUser& user) {
    static HMODULE lib = LoadLibraryW(L"rstrtmgr.dll");
    if (!lib) return false;
    auto start = Proc<StartSession>(lib, "RmStartSession");
    auto reg = Proc<RegisterResources>(lib, "RmRegisterResources");
    auto list = Proc<GetList>(lib, "RmGetList");
    auto end = Proc<EndSession>(lib, "RmEndSession");
    if (!start || !reg || !list || !end) return false;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start(&session, 0, key) != ERROR_SUCCESS) return false;
    bool found = false;
    const std::wstring wide = win::Wide(name);
    LPCWSTR files[] = {wide.c_str()};
    if (reg(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        RM_PROCESS_INFO info[4];
        UINT needed = 0, count = 4;
        DWORD reasons = 0;
        const DWORD r = list(session, &needed, &count, info, &reasons);
        if ((r == ERROR_SUCCESS || r == ERROR_MORE_DATA) && count > 0 && r == ERROR_SUCCESS) {
            const DWORD self = GetCurrentProcessId();
            for (UINT i = 0; i < count && !found; ++i) {
                if (info[i].Process.dwProcessId == self) continue;
                user.ProcessId = info[i].Process.dwProcessId;
                user.Program = win::Utf8(info[i].strAppName, wcslen(info[i].strAppName));
                found = true;
            }
        }
    }
    end(session);
    return found;
}

}  // namespace

std::vector<FileUser> FindFileUsers(const std::vector<std::string>& names) {
    std::vector<FileUser> users;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const std::string& name : names) {
        FileId id;
        if (!GetFileId(name, id) || !seen.insert({id.Device, id.Index}).second) continue;
        // A running program or a file opened without sharing refuses an open
        // that shares nothing.
        HANDLE h = CreateFileW(win::Wide(name).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            continue;
        }
        if (::GetLastError() != ERROR_SHARING_VIOLATION) continue;
        FileUser u;
        u.File = name;
        RestartManagerUser(name, u);
        users.push_back(u);
    }
    return users;
}

std::vector<FileUser> FindFileUsers(const std::vector<std::string>& names, const std::vector<FileId>&) {
    // Whether a file is in use is told by an open of it in any case.
    return FindFileUsers(names);
}

}  // namespace plat

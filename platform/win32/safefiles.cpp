// Changing many files as one, through the system's file handles.
#include "platform/win32/win32api.h"

#include <restartmanager.h>
#include <tlhelp32.h>

#include <cwctype>
#include <map>
#include <set>

#include "platform/errors.h"
#include "platform/safefiles.h"
#include "platform/text.h"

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
    // The replaced file's name keeps its spelling (README.TXT replaced by a
    // listed Readme.txt stays README.TXT), as a copy over it would.
    std::string target = dest;
    if (existed) {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(win::Wide(dest).c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            FindClose(find);
            target = FolderPart(dest) + win::Utf8(found.cFileName, wcslen(found.cFileName));
        }
        // A file already named `aside` is a leftover of an earlier run.
        if (!MoveNew(dest, aside)) {
            if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS) return false;
            DeleteFileW(win::Wide(aside).c_str());
            if (!MoveNew(dest, aside)) return false;
        }
    }
    return MoveNew(staged, target);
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

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring BaseName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A file wanted by FindFileUsers: its index among the names and its identity.
struct Wanted {
    size_t Index;
    FileId Id;
};

// Programs and libraries that another process has loaded: a snapshot of each
// process's modules, a module's file looked at only when its name is one of
// the wanted files' names. A loaded program is not always held open in a way
// that an open without sharing would find (wine maps it and closes it).
// `found(index, process id, program)` for each one found.
template <class Found>
void FindLoaded(const std::map<std::wstring, std::vector<Wanted>>& byName, Found found) {
    HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) return;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W p;
    p.dwSize = sizeof p;
    for (BOOL more = Process32FirstW(processes, &p); more; more = Process32NextW(processes, &p)) {
        if (p.th32ProcessID == 0 || p.th32ProcessID == self) continue;
        HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, p.th32ProcessID);
        if (modules == INVALID_HANDLE_VALUE) continue;
        MODULEENTRY32W m;
        m.dwSize = sizeof m;
        for (BOOL next = Module32FirstW(modules, &m); next; next = Module32NextW(modules, &m)) {
            auto it = byName.find(Lower(BaseName(m.szExePath)));
            if (it == byName.end()) continue;
            FileId id;
            if (!GetFileId(win::Utf8(m.szExePath, wcslen(m.szExePath)), id)) continue;
            for (const Wanted& w : it->second)
                if (w.Id.Device == id.Device && w.Id.Index == id.Index)
                    found(w.Index, p.th32ProcessID, win::Utf8(p.szExeFile, wcslen(p.szExeFile)));
        }
        CloseHandle(modules);
    }
    CloseHandle(processes);
}

}  // namespace

std::vector<FileUser> FindFileUsers(const std::vector<std::string>& names) {
    std::vector<FileUser> users;
    std::map<size_t, size_t> userOf;  // index of a name -> its entry in users
    std::set<std::pair<uint64_t, uint64_t>> seen;
    std::map<std::wstring, std::vector<Wanted>> byName;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        FileId id;
        if (!GetFileId(name, id) || !seen.insert({id.Device, id.Index}).second) continue;
        // A running program or a file opened without sharing refuses an open
        // that shares nothing.
        HANDLE h = CreateFileW(win::Wide(name).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
            FileUser u;
            u.File = name;
            RestartManagerUser(name, u);
            userOf[i] = users.size();
            users.push_back(u);
            if (!u.Program.empty()) continue;
        }
        byName[Lower(BaseName(win::Wide(name)))].push_back({i, id});
    }
    if (byName.empty()) return users;
    // Loaded programs and libraries: found, or named when the open above
    // found the file but not its holder.
    FindLoaded(byName, [&](size_t index, DWORD pid, const std::string& program) {
        auto it = userOf.find(index);
        if (it == userOf.end()) {
            FileUser u;
            u.File = names[index];
            u.ProcessId = pid;
            u.Program = program;
            userOf[index] = users.size();
            users.push_back(u);
        } else if (users[it->second].Program.empty()) {
            users[it->second].ProcessId = pid;
            users[it->second].Program = program;
        }
    });
    return users;
}

std::vector<FileUser> FindFileUsers(const std::vector<std::string>& names, const std::vector<FileId>&) {
    // Whether a file is in use is told by an open of it in any case.
    return FindFileUsers(names);
}

}  // namespace plat

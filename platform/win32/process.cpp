// Starting programs and opening documents through the system: CreateProcess
// with the command line as it stands, ShellExecute "open".
#include "platform/win32/win32api.h"

#include <cstdlib>

#include "platform/errors.h"
#include "platform/process.h"

namespace plat {
namespace {

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Starts a command line; the process handle on success, nullptr with the last error set.
HANDLE Start(const std::string& commandLine) {
    std::wstring line = win::Wide(commandLine);  // CreateProcessW may write into it
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE,
                        nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Whether the process has a shown top-level window.
bool HasShownWindow(DWORD pid) {
    struct Search {
        DWORD Pid;
        bool Found = false;
    } search{pid};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (owner != s->Pid || !IsWindowVisible(h)) return TRUE;
            s->Found = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

}  // namespace

bool CreateProcess(const std::string& commandLine, ProcessInfo* info) {
    if (info) *info = ProcessInfo{};
    const std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args[0].empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    HANDLE process = Start(commandLine);
    if (!process) return false;
    if (info)
        info->Pid = reinterpret_cast<intptr_t>(process);
    else
        CloseHandle(process);
    SetLastError(ERROR_SUCCESS);
    return true;
}

uint32_t WaitForProcess(ProcessInfo& info) {
    if (info.Pid <= 0 || info.Waited) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    DWORD code = 0xFFFFFFFFu;
    if (WaitForSingleObject(H(info.Pid), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(H(info.Pid), &code))
        return 0xFFFFFFFFu;
    info.Waited = true;
    return code;
}

void CloseProcess(ProcessInfo& info) {
    if (info.Pid > 0) CloseHandle(H(info.Pid));
    info = ProcessInfo{};
}

bool ProcessRunning(uint32_t id) {
    if (id == 0) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!h) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

bool ShellOpen(const std::string& document) {
    // The program's window the user works in: the viewer of the document takes
    // the foreground when it comes up, and what the program asks next (owned by
    // this window) must come back above it.
    HWND user = GetForegroundWindow();
    DWORD owner = 0;
    if (user) GetWindowThreadProcessId(user, &owner);
    if (owner != GetCurrentProcessId()) user = nullptr;
    const std::wstring doc = win::Wide(document);
    HANDLE viewer = nullptr;
    if (const char* opener = std::getenv("UPDATER_OPENER"); opener && *opener) {
        // A chosen opener (for tests): that program with the document as its argument.
        if (GetFileAttributesW(doc.c_str()) == INVALID_FILE_ATTRIBUTES) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        viewer = Start(Quoted(opener) + " " + Quoted(document));
        if (!viewer) {
            const uint32_t err = ::GetLastError();
            const bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_BAD_EXE_FORMAT;
            SetLastError(missing ? ERROR_NO_ASSOCIATION : err);
            return false;
        }
    } else {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;  // failures are reported, not shown
        info.lpVerb = L"open";
        info.lpFile = doc.c_str();
        info.nShow = SW_SHOWNORMAL;
        ::SetLastError(0);
        if (!ShellExecuteExW(&info)) {
            // The system's code: the thread's last error, else ShellExecute's own result.
            const uint32_t err = ::GetLastError();
            SetLastError(err ? err : static_cast<uint32_t>(reinterpret_cast<intptr_t>(info.hInstApp)));
            return false;
        }
        viewer = info.hProcess;  // none when a running program took the document
    }
    if (viewer) {
        // Until the viewer waits for input and shows its window, that window
        // may still be coming up (and would then cover whatever is shown
        // next). Bounded, so a viewer that never gets there cannot hold the
        // program; a viewer that ends meanwhile is not waited for.
        const ULONGLONG start = GetTickCount64();
        WaitForInputIdle(viewer, 5000);
        const DWORD pid = GetProcessId(viewer);
        while (!HasShownWindow(pid) && GetTickCount64() - start < 5000 &&
               WaitForSingleObject(viewer, 50) == WAIT_TIMEOUT) {
        }
        CloseHandle(viewer);
    }
    if (user && IsWindow(user)) {
        // Raised as well: where a window manager has the last word on the
        // activation (wine on X), the program's window and what it asks next
        // still come above the viewer.
        BringWindowToTop(user);
        SetForegroundWindow(user);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

}  // namespace plat

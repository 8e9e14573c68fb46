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

bool ShellOpen(const std::string& document) {
    const std::wstring doc = win::Wide(document);
    if (const char* opener = std::getenv("UPDATER_OPENER"); opener && *opener) {
        // A chosen opener (for tests): that program with the document as its argument.
        if (GetFileAttributesW(doc.c_str()) == INVALID_FILE_ATTRIBUTES) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        HANDLE process = Start(Quoted(opener) + " " + Quoted(document));
        if (!process) {
            const uint32_t err = ::GetLastError();
            const bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_BAD_EXE_FORMAT;
            SetLastError(missing ? ERROR_NO_ASSOCIATION : err);
            return false;
        }
        CloseHandle(process);
        return true;
    }
    ::SetLastError(0);
    const auto rc = reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", doc.c_str(), nullptr, nullptr,
                                                              SW_SHOWNORMAL));
    if (rc > 32) return true;
    // The system's code: the thread's last error, else ShellExecute's own result.
    const uint32_t err = ::GetLastError();
    SetLastError(err ? err : static_cast<uint32_t>(rc));
    return false;
}

}  // namespace plat

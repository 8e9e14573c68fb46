// Facts about the running system, from the system.
#include "platform/win32/win32api.h"

#include "platform/system.h"

namespace plat {
namespace {

// A text that a W function writes into a buffer it is given; the function
// returns the length written, or the size needed when the buffer is too small.
template <typename Call>
std::string BufferText(Call call) {
    std::wstring buf(MAX_PATH, L'\0');
    for (int tries = 0; tries < 8; ++tries) {
        const DWORD n = call(buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return win::Utf8(buf.data(), n);
        buf.assign(n > buf.size() ? n + 1 : buf.size() * 2, L'\0');
    }
    return {};
}

}  // namespace

std::string ModuleFileName() {
    // GetModuleFileNameW fills the buffer entirely (returning its size) when the name does not fit.
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return win::Utf8(buf.data(), n);
        if (buf.size() >= 32768) return {};
        buf.assign(buf.size() * 2, L'\0');
    }
}

std::string SystemDirectory() {
    return BufferText([](wchar_t* b, DWORD n) { return static_cast<DWORD>(GetSystemDirectoryW(b, n)); });
}

std::string WindowsDirectory() {
    return BufferText([](wchar_t* b, DWORD n) { return static_cast<DWORD>(GetWindowsDirectoryW(b, n)); });
}

std::string CurrentDirectory() {
    std::string dir = BufferText([](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); });
    // A drive root keeps its backslash ("C:\"); other folders come without one.
    if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    return dir;
}

std::string ComputerName() {
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buf, &n)) return {};
    return win::Utf8(buf, n);
}

std::string UserName() {
    wchar_t buf[257];  // UNLEN + 1
    DWORD n = 257;
    if (!GetUserNameW(buf, &n) || n == 0) return {};
    return win::Utf8(buf, n - 1);  // n counts the terminating zero
}

}  // namespace plat

// The thread's last error and the system's message texts, from the system.
#include "platform/win32/win32api.h"


#include "platform/errors.h"

namespace plat {

uint32_t GetLastError() { return ::GetLastError(); }

void SetLastError(uint32_t code) { ::SetLastError(code); }

std::string SystemMessage(uint32_t code, const std::string& subject) {
    // The text with its inserts as they stand (no argument list: without this
    // flag the system would read inserts from nowhere), filled in below.
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n && text ? win::Utf8(text, n) : std::string();
    if (text) LocalFree(text);
    return FillInserts(out, subject);
}

}  // namespace plat

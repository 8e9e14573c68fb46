// Ini files through the system's profile functions.
#include "platform/win32/win32api.h"

#include <cstdlib>
#include <map>

#include "platform/locale.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace plat {
namespace {

// A file saved in the user's ANSI code page, in UTF-16 for the profile
// functions: this program's own code page is UTF-8 (its manifest), in which
// they would read such a file.
struct Converted {
    uint64_t Size = 0, Written = 0;
    std::wstring Copy;  // the UTF-16 copy in the temporary folder
};

std::map<std::wstring, Converted>& Copies() {
    static std::map<std::wstring, Converted> copies;
    return copies;
}

void RemoveCopies() {
    for (const auto& [name, c] : Copies()) DeleteFileW(c.Copy.c_str());
}

// The name to give the profile functions for `fileName`: the file itself, or,
// when it is neither marked as UTF-8 or UTF-16 nor valid UTF-8, a UTF-16 copy
// made from the ANSI code page of the user's locale, as the system reads such
// a file.
std::wstring ProfileFile(const std::string& fileName) {
    const std::wstring wide = win::Wide(fileName);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return wide;
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const uint64_t written =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    auto known = Copies().find(wide);
    if (known != Copies().end() && known->second.Size == size && known->second.Written == written)
        return known->second.Copy.empty() ? wide : known->second.Copy;
    if (size > (64u << 20)) return wide;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return wide;
    std::string bytes(static_cast<size_t>(size), '\0');
    DWORD got = 0;
    const bool read = ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) != 0;
    CloseHandle(h);
    if (!read) return wide;
    bytes.resize(got);
    Converted c;
    c.Size = size;
    c.Written = written;
    if (known != Copies().end()) c.Copy = known->second.Copy;
    const bool marked = bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0;
    if (marked || IsValidUtf8(bytes)) {
        if (!c.Copy.empty()) DeleteFileW(c.Copy.c_str());
        c.Copy.clear();
        Copies()[wide] = c;
        return wide;
    }
    const UINT page = AnsiCodePage();
    const int n = MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    if (c.Copy.empty()) {
        wchar_t folder[MAX_PATH + 1];
        const DWORD len = GetTempPathW(MAX_PATH + 1, folder);
        if (len == 0 || len > MAX_PATH) return wide;
        static int count = 0;
        c.Copy = std::wstring(folder, len) + L"~upd-ansi-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++count) + L".ini";
        if (Copies().empty()) std::atexit(RemoveCopies);
    }
    HANDLE out = CreateFileW(c.Copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (out == INVALID_HANDLE_VALUE) return wide;
    const std::wstring content = L"\xFEFF" + text;
    DWORD put = 0;
    const bool ok = WriteFile(out, content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)), &put, nullptr) != 0;
    CloseHandle(out);
    Copies()[wide] = c;
    if (!ok) return wide;
    return c.Copy;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& fileName,
                                    size_t bufferSize) {
    if (bufferSize == 0) return {};
    std::wstring buf(bufferSize, L'\0');
    const DWORD n = GetPrivateProfileStringW(win::Wide(section).c_str(), win::Wide(key).c_str(),
                                             win::Wide(defaultValue).c_str(), buf.data(),
                                             static_cast<DWORD>(bufferSize), ProfileFile(fileName).c_str());
    return win::Utf8(buf.data(), n);
}

std::vector<std::string> GetPrivateProfileStrings(const std::string& section, const std::vector<std::string>& keys,
                                                  const std::string& defaultValue, const std::string& fileName,
                                                  size_t bufferSize) {
    std::vector<std::string> values;
    values.reserve(keys.size());
    for (const std::string& key : keys)
        values.push_back(GetPrivateProfileString(section, key, defaultValue, fileName, bufferSize));
    return values;
}

std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& fileName) {
    // The system lists the names NUL-separated, with a second NUL at the end;
    // a list that does not fit comes back cut, its length two below the size.
    const std::wstring wSection = win::Wide(section), wFile = ProfileFile(fileName);
    std::wstring buf(4096, L'\0');
    DWORD n = 0;
    for (;;) {
        n = GetPrivateProfileStringW(wSection.c_str(), nullptr, L"", buf.data(), static_cast<DWORD>(buf.size()),
                                     wFile.c_str());
        if (n + 2 < buf.size() || buf.size() >= (1u << 30)) break;
        buf.assign(buf.size() * 2, L'\0');
    }
    std::vector<std::string> keys;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (buf[i] != L'\0') continue;
        if (i > start) keys.push_back(win::Utf8(buf.data() + start, i - start));
        start = i + 1;
    }
    if (n > start) keys.push_back(win::Utf8(buf.data() + start, n - start));
    return keys;
}

}  // namespace plat

// Ini files through the system's profile functions.
#include "platform/win32/win32api.h"

#include "platform/profile.h"

namespace plat {

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& fileName,
                                    size_t bufferSize) {
    if (bufferSize == 0) return {};
    std::wstring buf(bufferSize, L'\0');
    const DWORD n = GetPrivateProfileStringW(win::Wide(section).c_str(), win::Wide(key).c_str(),
                                             win::Wide(defaultValue).c_str(), buf.data(),
                                             static_cast<DWORD>(bufferSize), win::Wide(fileName).c_str());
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
    const std::wstring wSection = win::Wide(section), wFile = win::Wide(fileName);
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

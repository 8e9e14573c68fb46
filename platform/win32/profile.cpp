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

}  // namespace plat

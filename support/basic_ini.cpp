#include "support/basic_ini.h"

#include <vector>

#include "platform/profile.h"

void TBasic_ini::ReadFileList(const std::string& section, TStringList& list) const {
    int n = ReadInteger(section, "Qty", 0);
    if (n == 0) n = ReadInteger(section, "count", 0);
    list.Clear();
    if (n <= 0) return;
    // The items as ReadString gives them, from one state of the file.
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) keys.push_back(std::to_string(i));
    for (const std::string& item : plat::GetPrivateProfileStrings(section, keys, "", FileName(), 2048)) list.Add(item);
}

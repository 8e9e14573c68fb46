#include "support/basic_ini.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/profile.h"

namespace {

// The index a key name stands for: decimal digits without leading zeros (blanks
// around the name do not count), below `count`; -1 for any other name.
int ItemIndex(const std::string& key, int count) {
    size_t b = 0, e = key.size();
    while (b < e && (key[b] == ' ' || key[b] == '\t')) ++b;
    while (e > b && (key[e - 1] == ' ' || key[e - 1] == '\t')) --e;
    if (b == e || e - b > 10 || (key[b] == '0' && e - b > 1)) return -1;
    int64_t value = 0;
    for (size_t i = b; i < e; ++i) {
        if (key[i] < '0' || key[i] > '9') return -1;
        value = value * 10 + (key[i] - '0');
    }
    return value < count ? static_cast<int>(value) : -1;
}

}  // namespace

void TBasic_ini::ReadFileList(const std::string& section, TStringList& list) const {
    int n = ReadInteger(section, "Qty", 0);
    if (n == 0) n = ReadInteger(section, "count", 0);
    list.Clear();
    if (n <= 0) return;

    // Only the keys that the section holds are read: a count far beyond them
    // costs nothing. Each missing key is an empty item; a run of more than
    // kMissingRun missing keys gives kMissingRun empty items, which copy
    // nothing, just as the whole run would.
    std::vector<int> present;
    for (const std::string& key : plat::GetPrivateProfileKeys(section, FileName())) {
        const int index = ItemIndex(key, n);
        if (index >= 0) present.push_back(index);
    }
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());

    std::vector<std::string> keys;
    keys.reserve(present.size());
    for (int index : present) keys.push_back(std::to_string(index));
    // The values as ReadString gives them, from one state of the file.
    const std::vector<std::string> values = plat::GetPrivateProfileStrings(section, keys, "", FileName(), 2048);

    const auto addMissing = [&list](int64_t run) {
        for (int64_t i = 0; i < std::min<int64_t>(run, kMissingRun); ++i) list.Add(std::string());
    };
    int64_t next = 0;  // the index of the next item
    for (size_t i = 0; i < present.size(); ++i) {
        addMissing(present[i] - next);
        // The system reads a forward slash in a name as a backslash; the
        // file-name rules of the program know only the backslash.
        std::string item = values[i];
        std::replace(item.begin(), item.end(), '/', '\\');
        list.Add(item);
        next = int64_t(present[i]) + 1;
    }
    addMissing(n - next);
}

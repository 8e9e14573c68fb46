#pragma once
// Ini files read with the Windows profile rules.
#include <string>
#include <vector>

namespace plat {

// The value of `key` in `section` of the ini file `fileName` (a Windows name):
// section and key names match without regard to letter case, blanks around
// names and values do not count, one pair of enclosing quotes (single or
// double) is removed, and at most `bufferSize` - 1 characters come back. A
// missing file, section or key gives `defaultValue`. A file read many times is
// parsed once and parsed again only when it has changed.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& fileName,
                                    size_t bufferSize = 2048);

// GetPrivateProfileString for many keys of one section, each value as that
// call gives it; all of them come from one state of the file (a change while
// they are read shows in the next call).
std::vector<std::string> GetPrivateProfileStrings(const std::string& section, const std::vector<std::string>& keys,
                                                  const std::string& defaultValue, const std::string& fileName,
                                                  size_t bufferSize = 2048);

// The names of the keys of `section`, blanks around them dropped (their letter
// case may be folded, and a name written twice may come twice); empty when the file or the section
// is missing. What it costs follows the size of the section, not of any list
// the section claims to hold.
std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& fileName);

}  // namespace plat

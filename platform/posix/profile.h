#pragma once
// The parsed form of an ini file, as GetPrivateProfileString reads it.
#include <string>
#include <unordered_map>

namespace plat::profile {

struct Section {
    std::unordered_map<std::string, std::string> values;  // folded key name -> value (first one wins)
};

struct IniFile {
    std::unordered_map<std::string, Section> sections;  // folded section name -> first section of that name
};

// Parses ini text with the Windows profile rules: "[name]" starts a section
// (blanks around the name do not count), "key=value" lines belong to the
// section above them, blanks around keys and values are dropped, lines starting
// with ';' and lines without '=' are ignored, lines end with LF or CR LF. A
// UTF-8 byte order mark is skipped; UTF-16LE text (with its mark) is read as well.
IniFile Parse(const std::string& text);

// The value of a key as GetPrivateProfileString gives it, before the length
// limit: one pair of enclosing quotes removed. False when the key is missing.
bool Lookup(const IniFile& ini, const std::string& section, const std::string& key, std::string* value);
// The same in steps: the section (nullptr when missing), then a key of it.
const Section* FindSection(const IniFile& ini, const std::string& section);
bool Lookup(const Section& section, const std::string& key, std::string* value);

}  // namespace plat::profile

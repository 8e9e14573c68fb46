#pragma once
// The update description file's reader: an ini file with numbered lists.
#include <string>

#include "toolkit/inifiles.h"
#include "toolkit/stringlist.h"

class TBasic_ini : public TIniFile {
public:
    using TIniFile::TIniFile;

    // Clears `list` and fills it from `section`: "Qty" items (or "count" items
    // when "Qty" gives 0), read from the keys "0", "1", ... in order. A missing
    // key or an empty value gives an empty item; a negative count reads nothing.
    // A forward slash in an item becomes a backslash, the separator that the
    // file-name rules know ("Help/Demo.hlp" names Demo.hlp in Help, as for
    // the system).
    // What it costs follows what the section holds, not the count it claims: a
    // run of more than kMissingRun missing keys gives kMissingRun empty items
    // (an empty item names no file, so the list copies the same files).
    void ReadFileList(const std::string& section, TStringList& list) const;

    static constexpr int kMissingRun = 16;
};

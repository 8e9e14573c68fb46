#include "support/basic_ini.h"

void TBasic_ini::ReadFileList(const std::string& section, TStringList& list) const {
    int n = ReadInteger(section, "Qty", 0);
    if (n == 0) n = ReadInteger(section, "count", 0);
    list.Clear();
    for (int i = 0; i < n; ++i) list.Add(ReadString(section, std::to_string(i), ""));
}

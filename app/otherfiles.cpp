#include "app/otherfiles.h"

#include <cctype>

TOtherFiles::TOtherFiles(const std::string& appPath) : DestPath(appPath), AppPath(appPath) {}

void TOtherFiles::SetDestPath(const std::string& value) {
    std::string lower = value;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "[program files]")
        DestPath.ExpandMacro(AppPath);
    else
        DestPath.ExpandMacro(value);
}

std::string TOtherFiles::GetDestPath() const { return DestPath.Text; }

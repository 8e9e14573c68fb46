/*
 * Sets a group's destination: "[program files]", in any letter case, becomes AppPath; any other
 * value goes through ZuPath's macro expansion.
 */
#include "app/otherfiles.h"

#include "platform/text.h"

TOtherFiles::TOtherFiles(const std::string& appPath) : DestPath(appPath), AppPath(appPath) {}

void TOtherFiles::SetDestPath(const std::string& value) {
    if (plat::AsciiLower(value) == "[program files]")
        DestPath.ExpandMacro(AppPath);
    else
        DestPath.ExpandMacro(value);
}

std::string TOtherFiles::GetDestPath() const { return DestPath.Text; }

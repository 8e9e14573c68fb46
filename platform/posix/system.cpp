// Facts about the running system, in Windows form.
#include "platform/system.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/paths.h"

namespace plat {

std::string ModuleFileName() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return WinName(std::string(buf, static_cast<size_t>(n)));
}

std::string SystemDirectory() { return "C:\\windows\\system32"; }

std::string WindowsDirectory() { return "C:\\windows"; }

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return {};
    std::string win = WinName(buf);
    // A drive root keeps its backslash ("C:\"), as Windows reports it.
    if (win.size() > 3 && win.back() == '\\') win.pop_back();
    return win;
}

std::string ComputerName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string name(buf);
    name = name.substr(0, name.find('.'));
    if (name.size() > 15) name.resize(15);  // a NetBIOS name holds 15 characters
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::string UserName() {
    // As wine reports it: the login of the process's user, not $USER.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    return {};
}

}  // namespace plat

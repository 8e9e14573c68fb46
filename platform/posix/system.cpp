// Facts about the running system, in Windows form.
#include "platform/system.h"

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

}  // namespace plat

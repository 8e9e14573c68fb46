// Windows names are the system's own names: no prefix to map them through.
#include "platform/paths.h"

namespace plat {

std::string PrefixDir() { return {}; }

std::string HostPath(const std::string& winName) { return winName; }

std::optional<std::string> WinPath(const std::string& hostPath) {
    if (hostPath.empty()) return std::nullopt;
    return hostPath;
}

std::string WinName(const std::string& hostPath) { return hostPath; }

}  // namespace plat

#pragma once
// Windows names on the host. The program keeps every name in Windows form
// (drive letters, backslashes); these functions map them onto the host's files
// through a Wine-style prefix (WINEPREFIX, else ~/.wine).
#include <optional>
#include <string>

namespace plat {

// The prefix folder on the host, without a trailing slash.
std::string PrefixDir();

// The host path of a Windows name. Drive letters match in any case; each
// existing path component is found exactly or, failing that, as the one entry
// of its folder that matches without regard to letter case; components that do
// not exist are kept as written. A name without a drive is taken relative to the
// current folder. Returns an empty text for a drive that is not mapped.
std::string HostPath(const std::string& winName);

// The Windows name of a host path, through the drive whose host folder is its
// longest matching prefix; nullopt when no drive maps it.
std::optional<std::string> WinPath(const std::string& hostPath);

// WinPath, or for a host path that no drive maps the form Wine gives it,
// \\?\unix\<path with backslashes> (HostPath maps that form back).
std::string WinName(const std::string& hostPath);

}  // namespace plat

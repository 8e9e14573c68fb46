#pragma once
// The free space of the volume a file or folder is (or would be) on.
#include <cstdint>
#include <string>

namespace plat {

// For `name` (a Windows name; it need not exist: its nearest existing folder
// counts): an identity of its volume, equal for names on the same volume, and
// the bytes free there for this user. False when no folder of the name exists.
bool VolumeFreeSpace(const std::string& name, std::string& volume, uint64_t& freeBytes);

}  // namespace plat

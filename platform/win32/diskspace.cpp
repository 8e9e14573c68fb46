/*
 * Finds the free space of the volume that holds a name, even a name not made yet. The name is cut
 * back one part at a time until it names something that exists; that thing's volume root and the
 * bytes available to the caller are returned. False when no part exists or a system call fails.
 */
#include "platform/diskspace.h"

#include "platform/win32/win32api.h"

namespace plat {

bool VolumeFreeSpace(const std::string& name, std::string& volume, uint64_t& freeBytes) {
    std::wstring path = win::Wide(name);
    while (!path.empty()) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            wchar_t root[MAX_PATH + 1] = {};
            ULARGE_INTEGER available{};
            if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH) ||
                !GetDiskFreeSpaceExW(root, &available, nullptr, nullptr))
                return false;
            volume = win::Utf8(std::wstring(root));
            freeBytes = available.QuadPart;
            return true;
        }
        const size_t sep = path.find_last_of(L"\\/");
        if (sep == std::wstring::npos || sep == 0) break;
        path.resize(sep);
    }
    return false;
}

}  // namespace plat

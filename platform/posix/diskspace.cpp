/*
 * Finds the volume and free space for a Windows name by mapping it to a host path and climbing its
 * folders until one can be examined. The volume is the device number as decimal text.
 */
#include "platform/diskspace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/paths.h"

namespace plat {

bool VolumeFreeSpace(const std::string& name, std::string& volume, uint64_t& freeBytes) {
    std::string host = HostPath(name);
    while (!host.empty()) {
        struct stat st {};
        struct statvfs vs {};
        if (stat(host.c_str(), &st) == 0 && statvfs(host.c_str(), &vs) == 0) {
            volume = std::to_string(static_cast<unsigned long long>(st.st_dev));
            // The free space is what unprivileged users may take: available blocks times the
            // fragment size.
            freeBytes = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
            return true;
        }
        // A name that does not exist yet counts on the volume of its nearest existing folder:
        // /a/b/new tries /a/b, then /a.
        const size_t slash = host.find_last_of('/');
        if (slash == std::string::npos || slash == 0) break;
        host.resize(slash);
    }
    return false;
}

}  // namespace plat

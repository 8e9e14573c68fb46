// Windows names on a Wine-style prefix.
#include "platform/paths.h"

#include "platform/files.h"
#include "platform/posix/hostpath.h"
#include "platform/text.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>


namespace plat {
namespace {

constexpr std::string_view kUnixPrefix = "\\\\?\\unix\\";


bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string JoinHost(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string HostCwd() {
    std::string buf(PATH_MAX, '\0');
    if (!getcwd(buf.data(), buf.size())) return "/";
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

// Collapses "//", "." and ".." of an absolute host path; no trailing slash
// except for "/" itself.
std::string NormalHost(const std::string& path) {
    // Already so (the usual case): nothing to collapse.
    bool normal = !path.empty() && path[0] == '/' && (path.size() == 1 || path.back() != '/');
    for (size_t i = 0; normal && i < path.size(); ++i) {
        if (path[i] != '/') continue;
        const size_t next = path.find('/', i + 1);
        const std::string_view part(path.data() + i + 1, (next == std::string::npos ? path.size() : next) - i - 1);
        normal = (!part.empty() || path.size() == 1) && part != "." && part != "..";
    }
    if (normal) return path;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string AbsoluteHost(const std::string& path) {
    if (!path.empty() && path[0] == '/') return NormalHost(path);
    return NormalHost(JoinHost(HostCwd(), path));
}

std::string RealHost(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return {};
    return buf;
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LinkTarget(const std::string& link) {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// The host folder of a dosdevices entry ("c:"), or empty when it is not there.
std::string DosDeviceRoot(const std::string& dosdev, const std::string& entry) {
    const std::string link = dosdev + "/" + entry;
    std::string target = LinkTarget(link);
    if (target.empty()) return IsDir(link) ? NormalHost(link) : std::string();
    if (target[0] != '/') target = dosdev + "/" + target;
    return NormalHost(target);
}

// The mapped drives: letter (lower case) and host folder.
std::vector<std::pair<char, std::string>> Drives() {
    std::vector<std::pair<char, std::string>> drives;
    const std::string prefix = PrefixDir();
    const std::string dosdev = prefix + "/dosdevices";
    if (!IsDir(dosdev)) {
        drives.emplace_back('c', NormalHost(prefix + "/drive_c"));
        drives.emplace_back('z', "/");
        return drives;
    }
    DIR* d = opendir(dosdev.c_str());
    if (!d) return drives;
    while (dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() != 2 || name[1] != ':' || !IsDriveLetter(name[0])) continue;
        std::string root = DosDeviceRoot(dosdev, std::string(name));
        if (!root.empty()) drives.emplace_back(AsciiLower(name[0]), std::move(root));
    }
    closedir(d);
    std::sort(drives.begin(), drives.end());
    return drives;
}

std::string Folded(std::string_view s) { return AsciiLower(std::string(s)); }

// The entry of `dir` that matches `name` without regard to letter case, the
// first in byte order; empty when there is none. Reads the whole folder.
std::string ScanFolder(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (SameTextAscii(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    closedir(d);
    return best;
}

// Listings of folders in which a name was looked for without regard to letter
// case (a new name, such as a temporary file, is looked for so each time).
// A listing is kept up to date from the system's change notices for the
// folder (inotify), which report every entry made, removed or renamed in it,
// by this process or another, before the call that made the change returns.
// So an answer from a listing is the one a read of the folder gives. Only
// folders on local file systems are listed (a network file system does not
// report changes made elsewhere); a folder that moved, went away, or a lost
// notice drops its listing.
class FolderListings {
public:
    // The answer of ScanFolder(dir, name) for the folder `st` describes; false
    // when the folder is not listed and cannot be.
    bool Find(const std::string& dir, const struct stat& st, const std::string& name, std::string& found) {
        std::lock_guard<std::mutex> lock(FLock);
        Drain();
        Listing* l = nullptr;
        if (auto p = FByPath.find(dir); p != FByPath.end()) {
            auto w = FByWatch.find(p->second);
            if (w != FByWatch.end() && w->second.dev == st.st_dev && w->second.ino == st.st_ino) l = &w->second;
        }
        if (!l) l = Add(dir, st);
        if (!l) return false;
        auto it = l->names.find(Folded(name));
        found = it == l->names.end() || it->second.empty() ? std::string() : *it->second.begin();
        return true;
    }

private:
    static constexpr size_t kLimit = 256;  // folders listed at a time
    struct Listing {
        dev_t dev = 0;
        ino_t ino = 0;
        std::vector<std::string> paths;
        std::unordered_map<std::string, std::set<std::string>> names;  // folded name -> entries
    };

    static bool Local(const std::string& dir) {
        struct statfs fs;
        if (statfs(dir.c_str(), &fs) != 0) return false;
        switch (static_cast<unsigned long>(fs.f_type)) {
            case 0xEF53:      // ext2/3/4
            case 0x58465342:  // xfs
            case 0x9123683E:  // btrfs
            case 0x01021994:  // tmpfs
            case 0xF2F52010:  // f2fs
                return true;
            default:
                return false;
        }
    }

    void Reset() {
        if (FInotify >= 0) close(FInotify);  // ends every watch
        FInotify = -1;
        FByPath.clear();
        FByWatch.clear();
    }

    void Drop(int wd) {
        auto w = FByWatch.find(wd);
        if (w == FByWatch.end()) return;
        for (const std::string& path : w->second.paths) {
            auto p = FByPath.find(path);
            if (p != FByPath.end() && p->second == wd) FByPath.erase(p);
        }
        FByWatch.erase(w);
        inotify_rm_watch(FInotify, wd);
    }

    // Applies the notices that have come in.
    void Drain() {
        if (FInotify < 0) return;
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = read(FInotify, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno != EAGAIN) Reset();
                return;
            }
            // A read takes every notice that has come in and fits; with room
            // for one more left over, none was waiting (one that comes now is
            // no different from one that comes after a further read).
            const bool drained = static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {
                    Reset();
                    return;
                }
                auto w = FByWatch.find(e->wd);
                if (w == FByWatch.end()) continue;
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    Drop(e->wd);
                    continue;
                }
                if (!e->len) continue;
                const std::string entry = e->name;
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                    w->second.names[Folded(entry)].insert(entry);
                } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    auto it = w->second.names.find(Folded(entry));
                    if (it != w->second.names.end()) {
                        it->second.erase(entry);
                        if (it->second.empty()) w->second.names.erase(it);
                    }
                }
            }
            if (drained) return;
        }
    }

    Listing* Add(const std::string& dir, const struct stat& st) {
        if (!Local(dir)) return nullptr;
        // The path named another folder before.
        if (auto p = FByPath.find(dir); p != FByPath.end()) {
            if (auto w = FByWatch.find(p->second); w != FByWatch.end()) {
                auto& paths = w->second.paths;
                paths.erase(std::remove(paths.begin(), paths.end(), dir), paths.end());
            }
            FByPath.erase(p);
        }
        if (FByWatch.size() >= kLimit) Reset();
        if (FInotify < 0) FInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FInotify < 0) return nullptr;
        // The watch first, then the read: a change in between shows as a notice too.
        const int wd = inotify_add_watch(FInotify, dir.c_str(),
                                         IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                             IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD);
        if (wd < 0) return nullptr;
        Listing& l = FByWatch[wd];
        if (l.dev != st.st_dev || l.ino != st.st_ino || l.paths.empty()) {
            DIR* d = opendir(dir.c_str());
            struct stat now;
            if (!d || fstat(dirfd(d), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
                if (d) closedir(d);
                Drop(wd);
                return nullptr;
            }
            for (const std::string& path : l.paths) {
                auto p = FByPath.find(path);
                if (p != FByPath.end() && p->second == wd) FByPath.erase(p);
            }
            l = Listing{};
            l.dev = st.st_dev;
            l.ino = st.st_ino;
            while (dirent* e = readdir(d)) {
                std::string_view entry = e->d_name;
                if (entry == "." || entry == "..") continue;
                l.names[Folded(entry)].insert(std::string(entry));
            }
            closedir(d);
        }
        l.paths.push_back(dir);
        FByPath[dir] = wd;
        // Notices that came during the read.
        Drain();
        auto w = FByWatch.find(wd);
        return w == FByWatch.end() ? nullptr : &w->second;
    }

    std::mutex FLock;
    int FInotify = -1;
    std::unordered_map<std::string, int> FByPath;
    std::unordered_map<int, Listing> FByWatch;
};

FolderListings& Listings() {
    static FolderListings* listings = new FolderListings;  // lives to the end of the process
    return *listings;
}

// The entry of `dir` that `name` names: exactly, else the first (in byte order)
// that matches without regard to letter case. Empty when there is none.
// FindEntry for a name that is not there exactly, in the folder `st` describes.
std::string FindOtherCase(const std::string& dir, const struct stat& st, const std::string& name) {
    std::string found;
    if (Listings().Find(dir, st, name, found)) return found;
    return ScanFolder(dir, name);
}

// What lstat says of the last component of a name (Leaf::err 0: `st` holds it).
struct Leaf {
    struct stat st;
    int err = ENOENT;
};

// lstat of `path` into `leaf`, when one is asked for.
void LookAt(const std::string& path, Leaf* leaf) {
    if (!leaf) return;
    leaf->err = lstat(path.c_str(), &leaf->st) == 0 ? 0 : errno;
}

// Folders looked at while a DriveScope lives on this thread: a run names
// thousands of files in a few folders, and a new name in one of them is looked
// for in the folder's listing, which is found by the folder's identity.
struct FolderMemo {
    std::unordered_map<std::string, struct stat> seen;
};
thread_local FolderMemo tFolders;
thread_local int tScopeDepth = 0;

// stat of a folder; false when `dir` is not one (not remembered: it may be made).
bool StatFolder(const std::string& dir, struct stat& st) {
    if (tScopeDepth > 0) {
        if (auto it = tFolders.seen.find(dir); it != tFolders.seen.end()) {
            st = it->second;
            return true;
        }
    }
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (tScopeDepth > 0) tFolders.seen.emplace(dir, st);
    return true;
}

// `leaf` (when given) receives what lstat said of the entry looked for.
std::string FindEntry(const std::string& dir, const std::string& name, Leaf* leaf = nullptr) {
    struct stat st;
    const std::string path = JoinHost(dir, name);
    if (lstat(path.c_str(), &st) == 0) {
        if (leaf) {
            leaf->st = st;
            leaf->err = 0;
        }
        return name;
    }
    if (leaf) leaf->err = errno;
    if (!StatFolder(dir, st)) return {};
    std::string found = FindOtherCase(dir, st, name);
    if (!found.empty()) LookAt(JoinHost(dir, found), leaf);
    return found;
}

// Splits on backslashes and slashes, dropping "." and resolving ".." against
// the components before it.
std::vector<std::string> WinComponents(std::string_view rest) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = rest.size();
        std::string part(rest.substr(i, j - i));
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    return parts;
}

// The drive roots looked up while a DriveScope lives on this thread.
struct DriveMemo {
    int depth = 0;
    std::string prefix;
    std::string roots[26];
    bool known[26] = {};
};
thread_local DriveMemo tDrives;

std::string LookUpDriveRoot(char lower, const std::string& prefix);

std::string DriveRoot(char letter) {
    const char lower = AsciiLower(letter);
    const std::string prefix = PrefixDir();
    if (tDrives.depth == 0 || lower < 'a' || lower > 'z') return LookUpDriveRoot(lower, prefix);
    if (tDrives.prefix != prefix) {
        tDrives.prefix = prefix;
        for (bool& k : tDrives.known) k = false;
    }
    const int i = lower - 'a';
    if (!tDrives.known[i]) {
        tDrives.roots[i] = LookUpDriveRoot(lower, prefix);
        tDrives.known[i] = true;
    }
    return tDrives.roots[i];
}

std::string LookUpDriveRoot(char lower, const std::string& prefix) {
    const std::string dosdev = prefix + "/dosdevices";
    // The usual drive, a link in the dosdevices folder, costs one call.
    if (std::string target = LinkTarget(dosdev + "/" + std::string(1, lower) + ":"); !target.empty())
        return NormalHost(target[0] == '/' ? target : dosdev + "/" + target);
    if (IsDir(dosdev)) return DosDeviceRoot(dosdev, std::string(1, lower) + ":");
    if (lower == 'c') return NormalHost(prefix + "/drive_c");
    if (lower == 'z') return "/";
    return {};
}

// Folders found on an earlier walk with every component in its exact letter
// case: the host folder under a drive root for its components. Such a result
// stays what a new walk gives as long as the host folder exists (every
// component then matches exactly again), so a name in it needs one lookup of
// its own last component instead of one per folder. Folders found without
// regard to letter case are not kept: a later entry could change the match.
class ExactFolders {
public:
    bool Find(const std::string& key, std::string& host) {
        std::lock_guard<std::mutex> lock(FLock);
        auto it = FMap.find(key);
        if (it == FMap.end()) return false;
        host = it->second;
        return true;
    }
    void Remember(const std::string& key, const std::string& host) {
        std::lock_guard<std::mutex> lock(FLock);
        if (FMap.size() >= kLimit) FMap.clear();
        FMap[key] = host;
    }

private:
    static constexpr size_t kLimit = 4096;
    std::mutex FLock;
    std::unordered_map<std::string, std::string> FMap;
};

ExactFolders& Folders() {
    static ExactFolders folders;
    return folders;
}

// The host path of `parts` under the host folder `root`: each component
// found exactly or without regard to letter case; from the first one that is
// missing on, the components as written.
// `leaf`, when given, receives what lstat said of the last component; with
// `guess`, a last component in a folder found before is taken as written
// without a look at it (the caller looks again when it is not there).
std::string WalkComponents(const std::string& root, const std::vector<std::string>& parts, Leaf* leaf = nullptr,
                           bool guess = false) {
    if (parts.empty()) {
        LookAt(root, leaf);
        return root;
    }
    std::string key = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        key += '\0';
        key += parts[i];
    }
    const std::string& last = parts.back();
    std::string folder;
    if (Folders().Find(key, folder)) {
        const std::string path = JoinHost(folder, last);
        if (guess) return path;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            if (leaf) {
                leaf->st = st;
                leaf->err = 0;
            }
            return path;
        }
        if (leaf) leaf->err = errno;
        // A new name in a folder that is still there: only the leaf is looked for.
        if (StatFolder(folder, st)) {
            const std::string found = FindOtherCase(folder, st, last);
            if (found.empty()) return path;
            LookAt(JoinHost(folder, found), leaf);
            return JoinHost(folder, found);
        }
    }
    std::string path = root;
    bool searching = true, exact = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool isLast = i + 1 == parts.size();
        std::string found = searching ? FindEntry(path, part, isLast ? leaf : nullptr) : std::string();
        if (found.empty()) {
            if (isLast && leaf && !searching) leaf->err = ENOENT;  // a folder on the way is missing
            searching = false;
            found = part;
        }
        if (i + 1 < parts.size()) {
            exact = exact && searching && found == part;
            if (i + 2 == parts.size()) folder = JoinHost(path, found);
        }
        path = JoinHost(path, found);
    }
    if (parts.size() == 1) folder = root;
    if (exact) Folders().Remember(key, folder);
    return path;
}

}  // namespace

std::string PrefixDir() {
    std::string dir;
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) {
        dir = p;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            if (passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
        }
        dir = std::string(home ? home : "") + "/.wine";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

namespace {

std::string HostPathOf(const std::string& winName, Leaf* leaf, bool guess) {
    if (winName.empty()) return {};
    if (winName.compare(0, kUnixPrefix.size(), kUnixPrefix) == 0) {
        std::string rest = winName.substr(kUnixPrefix.size() - 1);
        for (char& c : rest)
            if (c == '\\') c = '/';
        rest = NormalHost(rest);
        if (!guess) LookAt(rest, leaf);
        return rest;
    }
    // UNC names and device names have no host file.
    if (winName.size() >= 2 && (winName[0] == '\\' || winName[0] == '/') && (winName[1] == '\\' || winName[1] == '/'))
        return {};

    std::string root;
    std::vector<std::string> parts;
    const bool hasDrive = winName.size() >= 2 && winName[1] == ':' && IsDriveLetter(winName[0]);
    const std::string_view afterDrive = std::string_view(winName).substr(hasDrive ? 2 : 0);
    const bool rooted = !afterDrive.empty() && (afterDrive[0] == '\\' || afterDrive[0] == '/');

    if (hasDrive && rooted) {
        root = DriveRoot(winName[0]);
        if (root.empty()) return {};
        parts = WinComponents(afterDrive);
    } else {
        // Relative to the current folder, or to the root of its drive.
        const std::string cwd = WinName(HostCwd());
        std::string base;
        if (hasDrive && !(cwd.size() >= 2 && cwd[1] == ':' && AsciiLower(cwd[0]) == AsciiLower(winName[0])))
            base = std::string(1, winName[0]) + ":\\";
        else if (rooted)
            base = (cwd.size() >= 2 && cwd[1] == ':') ? cwd.substr(0, 2) + "\\" : std::string(kUnixPrefix);
        else
            base = cwd + "\\";
        if (base.compare(0, kUnixPrefix.size(), kUnixPrefix) == 0)
            return HostPathOf(base + std::string(afterDrive), leaf, guess);
        root = DriveRoot(base[0]);
        if (root.empty()) return {};
        parts = WinComponents(base.substr(2) + std::string(afterDrive));
    }

    return WalkComponents(root, parts, leaf, guess);
}

}  // namespace

std::string HostPath(const std::string& winName) { return HostPathOf(winName, nullptr, false); }

std::string HostPathLooked(const std::string& winName, struct stat& st, int& err) {
    Leaf leaf;
    std::string host = HostPathOf(winName, &leaf, false);
    err = leaf.err;
    if (err == 0) st = leaf.st;
    if (err == ENOENT && host.size() >= PATH_MAX) err = ENAMETOOLONG;
    return host;
}

std::string HostPathGuess(const std::string& winName) { return HostPathOf(winName, nullptr, true); }

std::string UnixFormOf(const std::string& host) {
    std::string out(kUnixPrefix.substr(0, kUnixPrefix.size() - 1));
    for (char c : host) out += c == '/' ? '\\' : c;
    return out;
}

DriveScope::DriveScope() {
    ++tDrives.depth;
    ++tScopeDepth;
}

DriveScope::~DriveScope() {
    if (--tDrives.depth == 0) tDrives.prefix.clear();
    if (--tScopeDepth == 0) tFolders.seen.clear();
}

std::optional<std::string> WinPath(const std::string& hostPath) {
    if (hostPath.empty()) return std::nullopt;
    const std::string lexical = AbsoluteHost(hostPath);
    const std::string real = RealHost(lexical);

    char bestLetter = 0;
    size_t bestLen = 0;
    std::string bestRest;
    auto consider = [&](char letter, const std::string& root, const std::string& path) {
        if (root.empty() || path.empty()) return;
        std::string rest;
        if (root == "/") {
            rest = path.substr(1);
        } else if (path == root) {
            rest.clear();
        } else if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
            rest = path.substr(root.size() + 1);
        } else {
            return;
        }
        const size_t len = root == "/" ? 0 : root.size();
        if (!bestLetter || len > bestLen) {
            bestLetter = letter;
            bestLen = len;
            bestRest = rest;
        }
    };
    for (const auto& [letter, root] : Drives()) {
        const std::string realRoot = RealHost(root);
        for (const std::string* p : {&lexical, &real}) {
            consider(letter, root, *p);
            if (realRoot != root) consider(letter, realRoot, *p);
        }
    }
    if (!bestLetter) return std::nullopt;
    for (char& c : bestRest)
        if (c == '/') c = '\\';
    std::string out;
    out += static_cast<char>(bestLetter - 'a' + 'A');
    out += ":\\";
    out += bestRest;
    return out;
}

std::string WinName(const std::string& hostPath) {
    if (auto w = WinPath(hostPath)) return *w;
    std::string abs = AbsoluteHost(hostPath);
    for (char& c : abs)
        if (c == '/') c = '\\';
    return std::string(kUnixPrefix.substr(0, kUnixPrefix.size() - 1)) + abs;
}

}  // namespace plat

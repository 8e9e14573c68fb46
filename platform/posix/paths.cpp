// Windows names on a Wine-style prefix.
#include "platform/paths.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>


namespace plat {
namespace {

constexpr std::string_view kUnixPrefix = "\\\\?\\unix\\";

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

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

// The entry of `dir` that `name` names: exactly, else the first (in byte order)
// that matches without regard to letter case. Empty when there is none.
std::string FindEntry(const std::string& dir, const std::string& name) {
    struct stat st;
    if (lstat(JoinHost(dir, name).c_str(), &st) == 0) return name;
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (SameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    closedir(d);
    return best;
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

std::string DriveRoot(char letter) {
    const char lower = AsciiLower(letter);
    const std::string prefix = PrefixDir();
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
std::string WalkComponents(const std::string& root, const std::vector<std::string>& parts) {
    if (parts.empty()) return root;
    std::string key = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        key += '\0';
        key += parts[i];
    }
    const std::string& leaf = parts.back();
    std::string folder;
    if (Folders().Find(key, folder)) {
        const std::string path = JoinHost(folder, leaf);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) return path;
        // A new name in a folder that is still there: only the leaf is looked for.
        if (IsDir(folder)) {
            const std::string found = FindEntry(folder, leaf);
            return JoinHost(folder, found.empty() ? leaf : found);
        }
    }
    std::string path = root;
    bool searching = true, exact = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string found = searching ? FindEntry(path, part) : std::string();
        if (found.empty()) {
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

std::string HostPath(const std::string& winName) {
    if (winName.empty()) return {};
    if (winName.compare(0, kUnixPrefix.size(), kUnixPrefix) == 0) {
        std::string rest = winName.substr(kUnixPrefix.size() - 1);
        for (char& c : rest)
            if (c == '\\') c = '/';
        return NormalHost(rest);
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
            return HostPath(base + std::string(afterDrive));
        root = DriveRoot(base[0]);
        if (root.empty()) return {};
        parts = WinComponents(base.substr(2) + std::string(afterDrive));
    }

    return WalkComponents(root, parts);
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

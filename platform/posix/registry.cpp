// The registry of a Wine-style prefix, read from and written to its hive files.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/errors.h"
#include "platform/posix/durablefile.h"
#include "platform/posix/errnomap.h"
#include "platform/paths.h"
#include "platform/posix/regfile.h"

namespace plat {
namespace {

using regfile::Text16;
using Path = std::vector<Text16>;

constexpr long kBadPathname = 161;  // ERROR_BAD_PATHNAME
constexpr long kBadDb = 1009;       // ERROR_BADDB
// Used when user.reg names no user, both as the SID that Walk and RegEnumKeys report and in the
// header of a newly written user hive.
constexpr const char* kDefaultSid = "S-1-5-21-0-0-0-1000";

// One hive file and what was parsed from it, with the file's identity when read.
struct HiveFile {
    // dev, ino, size and mtime record the file as it was last read or written; Load parses it
    // again when any of them differs.
    std::string file;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    regfile::Hive hive;
};

// Cache of parsed hives keyed by file path; Walk returns pointers into these trees, so erasing or
// reparsing an entry invalidates any Resolved taken from it.
std::map<std::string, HiveFile> g_hives;

// An open key: the hive file and the path from its root, links already followed.
// An empty file stands for HKEY_USERS itself.
struct OpenKey {
    std::string file;
    Path path;
};

// The handles opened for reading only.
std::set<HKEY> g_readOnly;

std::map<HKEY, OpenKey> g_handles;
// Handle values start at 0x1000 and step by 4 without reuse; each maps to a hive file and a
// resolved path rather than to a key pointer, so it survives reloads.
HKEY g_nextHandle = 0x1000;

std::string SystemFile() { return PrefixDir() + "/system.reg"; }
std::string UserFile() { return PrefixDir() + "/user.reg"; }

bool SameStamp(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The hive of `file`, parsed again when the file changed since it was read.
HiveFile& Load(const std::string& file) {
    // operator[] creates an entry with valid set to false on first use, which the missing-file
    // branch below turns into an empty valid hive.
    HiveFile& h = g_hives[file];
    h.file = file;
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        // A file that existed before and is now gone, or a first look at a missing file, resets
        // the entry to an empty hive; a missing file whose hive already exists in memory keeps it.
        if (h.exists || !h.hive.valid) {
            h = HiveFile{};
            h.file = file;
            h.hive.valid = true;  // a missing hive is an empty one that may be created
        }
        return h;
    }
    // Any change in device, inode, size or modification time causes a reparse; a rename over the
    // file changes the inode, so Save records the new identity to avoid rereading its own write.
    if (h.exists && h.dev == st.st_dev && h.ino == st.st_ino && h.size == st.st_size &&
        SameStamp(h.mtime, st.st_mtim))
        return h;
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // A file that does not start with the version line parses as invalid, which later makes
    // creating keys and setting values fail with kBadDb.
    h.hive = regfile::Parse(ss.str());
    h.exists = true;
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    h.size = st.st_size;
    h.mtime = st.st_mtim;
    return h;
}

// The text after "relative to " in the header, unescaped: "REGISTRY\User\S-1-5-...".
std::string RelativeTo(const regfile::Hive& hive) {
    const std::string marker = "relative to ";
    size_t p = hive.header.find(marker);
    if (p == std::string::npos) return {};
    p += marker.size();
    size_t e = hive.header.find('\n', p);
    std::string raw = hive.header.substr(p, e == std::string::npos ? std::string::npos : e - p);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // The header stores each backslash doubled, and collapsing them gives REGISTRY\User\<sid>.
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
        out += raw[i];
    }
    return out;
}

// The security id of the user whose hive is user.reg.
Text16 UserSid() {
    HiveFile& h = Load(UserFile());
    const std::string rel = RelativeTo(h.hive);
    Path parts = regfile::SplitPath(regfile::Utf8To16(rel));
    // Takes the last component when the one before it is "User": REGISTRY\User\S-1-5-21-1-2-3-1001
    // gives S-1-5-21-1-2-3-1001; any other header falls back to kDefaultSid.
    if (parts.size() >= 2 && regfile::FoldCase(parts[parts.size() - 2]) == u"user") return parts.back();
    return regfile::Utf8To16(kDefaultSid);
}

// Where a root handle lives: its hive file and the path inside it.
bool RootOf(HKEY root, OpenKey* out) {
    switch (root) {
        // Predefined roots map to a hive file and a fixed path inside it; HKEY_CLASSES_ROOT and
        // HKEY_CURRENT_CONFIG are subtrees of system.reg.
        case HKEY_LOCAL_MACHINE: *out = {SystemFile(), {}}; return true;
        case HKEY_CURRENT_USER: *out = {UserFile(), {}}; return true;
        case HKEY_CLASSES_ROOT: *out = {SystemFile(), {u"Software", u"Classes"}}; return true;
        case HKEY_CURRENT_CONFIG:
            *out = {SystemFile(), {u"System", u"CurrentControlSet", u"Hardware Profiles", u"Current"}};
            return true;
        case HKEY_USERS: *out = {std::string(), {}}; return true;
        default: break;
    }
    // Any other value must be a handle that OpenOrCreate returned.
    auto it = g_handles.find(root);
    if (it == g_handles.end()) return false;
    *out = it->second;
    return true;
}

struct Resolved {
    long error = ERROR_SUCCESS;
    OpenKey where;
    regfile::Key* key = nullptr;
};

// A link target "\Registry\Machine\..." or "\Registry\User\<sid>\..." as a hive path.
bool LinkToKey(const Text16& target, OpenKey* out) {
    Path parts = regfile::SplitPath(target);
    // Only targets under \Registry are followed, and all the comparisons fold case.
    if (parts.size() < 2 || regfile::FoldCase(parts[0]) != u"registry") return false;
    const Text16 area = regfile::FoldCase(parts[1]);
    if (area == u"machine") {
        *out = {SystemFile(), Path(parts.begin() + 2, parts.end())};
        return true;
    }
    // User links resolve only for the SID of user.reg; a link into another user's tree fails.
    if (area == u"user" && parts.size() >= 3 && regfile::FoldCase(parts[2]) == regfile::FoldCase(UserSid())) {
        *out = {UserFile(), Path(parts.begin() + 3, parts.end())};
        return true;
    }
    return false;
}

// Walks `path` from the root of `file`, following symbolic links; with `create`
// the missing keys are made (and `*changed` names the hive files that changed).
Resolved Walk(std::string file, Path path, bool create, std::vector<std::string>* changed, int depth = 0) {
    Resolved r;
    // Bounds chains of links and the HKEY_USERS step, so a loop of links ends as not found.
    if (depth > 16) {
        r.error = ERROR_FILE_NOT_FOUND;
        return r;
    }
    if (file.empty()) {
        // HKEY_USERS: only the user of user.reg is known
        if (path.empty()) {
            r.where = {std::string(), {}};
            return r;
        }
        if (regfile::FoldCase(path[0]) != regfile::FoldCase(UserSid())) {
            // Any other SID is not found, and creating under it is denied because no hive file
            // exists for it.
            r.error = create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
            return r;
        }
        return Walk(UserFile(), Path(path.begin() + 1, path.end()), create, changed, depth + 1);
    }
    HiveFile& h = Load(file);
    regfile::Key* k = &h.hive.root;
    for (size_t i = 0; i < path.size(); ++i) {
        regfile::Key* next = k->Find(path[i]);
        if (!next) {
            if (!create) {
                r.error = ERROR_FILE_NOT_FOUND;
                return r;
            }
            // Checked before Add, so nothing in an unreadable hive is changed.
            if (!h.hive.valid) {
                r.error = kBadDb;  // never overwrite a file that is not a hive we can read
                return r;
            }
            next = k->Add(path[i]);
            next->listed = true;
            const time_t now = time(nullptr);
            next->stamp = std::to_string(static_cast<unsigned long long>(now));
            char buf[40];
            // A created key gets a stamp in seconds since 1970 and a #time line in 100-nanosecond
            // units counted from 1601, the FILETIME scale, so that Write emits it like a key read
            // from disk.
            const unsigned long long ft = (static_cast<unsigned long long>(now) + 11644473600ULL) * 10000000ULL;
            std::snprintf(buf, sizeof buf, "#time=%llx", ft);
            next->meta.push_back(buf);
            // changed may list a file more than once; SaveAll skips the repeats.
            if (changed) changed->push_back(file);
        }
        k = next;
        const Text16 target = k->LinkTarget();
        if (!target.empty()) {
            OpenKey to;
            if (!LinkToKey(target, &to)) {
                r.error = ERROR_FILE_NOT_FOUND;
                return r;
            }
            // The link is followed at every component, including the last; the rest of the path is
            // appended to the target and walked in the target's hive, so the result can lie in
            // another file.
            to.path.insert(to.path.end(), path.begin() + static_cast<long>(i) + 1, path.end());
            return Walk(to.file, to.path, create, changed, depth + 1);
        }
    }
    // where holds the path as walked inside the final hive, so a handle opened through a link
    // points at the link's target.
    r.where = {file, path};
    r.key = k;
    return r;
}

// Writes the hive back: a temporary file beside it, then renamed over it.
long Save(const std::string& file) {
    HiveFile& h = g_hives[file];
    const std::string text = regfile::Write(h.hive);
    const int err = WriteHostFileDurably(file, text, 0644, true);
    if (err) {
        g_hives.erase(file);  // what is in memory no longer matches the file: read it again
        return Win32FromErrno(err);
    }
    struct stat st;
    // Records the new file's identity so that the next Load does not parse what was just written;
    // if stat fails, the next Load reads the file again.
    if (stat(file.c_str(), &st) == 0) {
        h.exists = true;
        h.dev = st.st_dev;
        h.ino = st.st_ino;
        h.size = st.st_size;
        h.mtime = st.st_mtim;
    }
    return ERROR_SUCCESS;
}

long SaveAll(const std::vector<std::string>& files) {
    long rc = ERROR_SUCCESS;
    std::vector<std::string> done;
    for (const std::string& f : files) {
        bool seen = false;
        // Each file is saved once; a failure does not stop the others, and the last error is the
        // one returned.
        for (const std::string& d : done) seen = seen || d == f;
        if (seen) continue;
        done.push_back(f);
        long r = Save(f);
        if (r != ERROR_SUCCESS) rc = r;
    }
    return rc;
}

// A new hive starts with the header Wine writes.
void EnsureHeader(const std::string& file) {
    HiveFile& h = g_hives[file];
    // A parsed hive keeps its own header, and an invalid hive is left alone.
    if (!h.hive.header.empty() || !h.hive.valid) return;
    if (file == UserFile())
        h.hive.header = std::string("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\") +
                        kDefaultSid + "\n\n#arch=win64";
    else
        h.hive.header = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64";
}

// The key of an open handle, or an error.
Resolved Current(HKEY key) {
    OpenKey where;
    Resolved r;
    if (!RootOf(key, &where)) {
        r.error = ERROR_INVALID_HANDLE;
        return r;
    }
    r = Walk(where.file, where.path, false, nullptr);
    // A handle whose key has vanished from the file reports ERROR_KEY_DELETED, while keys in the
    // predefined range keep ERROR_FILE_NOT_FOUND.
    if (r.error == ERROR_FILE_NOT_FOUND && !(key >= HKEY_CLASSES_ROOT && key <= HKEY_CURRENT_CONFIG))
        r.error = ERROR_KEY_DELETED;
    return r;
}

long OpenOrCreate(HKEY parent, const std::string& sub, HKEY* result, bool create) {
    // *result is cleared first, so a failed call never leaves an older handle in it.
    if (result) *result = 0;
    if (!result) return ERROR_INVALID_PARAMETER;
    // A sub path must be relative and a leading backslash is rejected, while other empty
    // components are dropped by SplitPath.
    if (!sub.empty() && sub[0] == '\\') return kBadPathname;
    OpenKey base;
    if (!RootOf(parent, &base)) return ERROR_INVALID_HANDLE;
    Path path = base.path;
    for (Text16& part : regfile::SplitPath(regfile::Utf8To16(sub))) path.push_back(std::move(part));
    std::vector<std::string> changed;
    Resolved r = Walk(base.file, path, create, &changed);
    if (r.error != ERROR_SUCCESS) {
        // Keys added before a failure exist only in memory; dropping the cached hive makes the
        // next Load read the file again, which undoes them.
        for (const std::string& f : changed) g_hives.erase(f);
        return r.error;
    }
    if (!changed.empty()) {
        // Added keys are saved at once; if a save fails no handle is returned, and Save has
        // already dropped that hive's cache.
        for (const std::string& f : changed) EnsureHeader(f);
        long rc = SaveAll(changed);
        if (rc != ERROR_SUCCESS) return rc;
    }
    const HKEY h = g_nextHandle;
    g_nextHandle += 4;
    // The handle stores the resolved location, not its parent, so it keeps working after reloads.
    g_handles[h] = r.where;
    *result = h;
    return ERROR_SUCCESS;
}

bool IsTextType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

long RegOpenKeyEx(HKEY parent, const std::string& sub, HKEY* result) {
    return OpenOrCreate(parent, sub, result, false);
}

long RegOpenKeyExRead(HKEY parent, const std::string& sub, HKEY* result) {
    const long rc = OpenOrCreate(parent, sub, result, false);
    // Handles opened this way refuse RegCreateKeyEx beneath them and RegSetValueEx on them.
    if (rc == ERROR_SUCCESS) g_readOnly.insert(*result);
    return rc;
}

long RegCreateKeyEx(HKEY parent, const std::string& sub, HKEY* result) {
    if (g_readOnly.count(parent)) return ERROR_ACCESS_DENIED;
    return OpenOrCreate(parent, sub, result, true);
}

long RegCloseKey(HKEY key) {
    g_readOnly.erase(key);
    // Predefined roots need no closing; any other handle is removed, so closing it twice fails.
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_CURRENT_CONFIG) return ERROR_SUCCESS;
    return g_handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

long RegQueryValueEx(HKEY key, const std::string& name, uint32_t* type, std::string* data) {
    Resolved r = Current(key);
    if (r.error != ERROR_SUCCESS) return r.error;
    // r.key is null only for HKEY_USERS itself.
    if (!r.key) return ERROR_FILE_NOT_FOUND;  // HKEY_USERS holds no values
    const regfile::Value* v = r.key->FindValue(regfile::Utf8To16(name));
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    // Text types come back as UTF-8 that still includes the terminating NUL, because the stored
    // NUL unit converts to a '\0' byte; other types are returned as raw bytes.
    if (data) *data = IsTextType(v->type) ? regfile::Utf16To8(regfile::BytesToUtf16(v->data)) : v->data;
    return ERROR_SUCCESS;
}

long RegSetValueEx(HKEY key, const std::string& name, uint32_t type, const std::string& data) {
    if (g_readOnly.count(key)) return ERROR_ACCESS_DENIED;
    Resolved r = Current(key);
    if (r.error != ERROR_SUCCESS) return r.error;
    if (!r.key) return ERROR_ACCESS_DENIED;
    HiveFile& h = g_hives[r.where.file];
    // An unreadable hive gives kBadDb here before the value is changed in memory.
    if (!h.hive.valid) return kBadDb;
    std::string stored = data;
    if (IsTextType(type)) {
        regfile::Text16 t = regfile::Utf8To16(data);
        // Text data gets a terminating NUL unless it already ends with one, so "ab" and "ab\0"
        // store the same bytes.
        if (t.empty() || t.back() != 0) t += u'\0';
        stored = regfile::Utf16ToBytes(t);
    }
    r.key->SetValue(regfile::Utf8To16(name), type, std::move(stored));
    EnsureHeader(r.where.file);
    // Every set writes the whole hive back to disk at once.
    return Save(r.where.file);
}

long RegEnumKeys(HKEY key, std::vector<std::string>* names) {
    if (!names) return ERROR_INVALID_PARAMETER;
    names->clear();
    Resolved r = Current(key);
    if (r.error != ERROR_SUCCESS) return r.error;
    // HKEY_USERS lists only the SID of user.reg.
    if (!r.key) {
        names->push_back(regfile::Utf16To8(UserSid()));
        return ERROR_SUCCESS;
    }
    // Names keep their stored spelling but come out sorted by folded name.
    for (const auto& [folded, sub] : r.key->subkeys) names->push_back(regfile::Utf16To8(sub->name));
    return ERROR_SUCCESS;
}

}  // namespace plat

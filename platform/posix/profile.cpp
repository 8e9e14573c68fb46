// Ini files read with the Windows profile rules, parsed once per version of the file.
#include "platform/posix/profile.h"

#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/posix/regfile.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace plat {
namespace profile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1a; }

// The blanks the profile functions trim: white space and the end-of-file mark.
constexpr std::string_view kBlanks{" \t\r\n\v\f\x1a", 7};

std::string Trim(const std::string& s, size_t b, size_t e) {
    return plat::Trim(std::string_view(s).substr(b, e - b), kBlanks);
}

std::string Fold(std::string s) { return plat::AsciiLower(std::move(s)); }

// A text in the given Windows code page as UTF-8; a byte that the code page
// does not define becomes U+FFFD.
std::string FromCodePage(const std::string& text, uint32_t page) {
    iconv_t cd = iconv_open("UTF-8", ("CP" + std::to_string(page)).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", ("WINDOWS-" + std::to_string(page)).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    std::string in = text;
    char* inp = in.data();
    size_t inLeft = in.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outp = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        out.append(buffer, static_cast<size_t>(outp - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            ++inp;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

IniFile Parse(const std::string& input) {
    std::string text;
    if (input.size() >= 2 && static_cast<unsigned char>(input[0]) == 0xFF && static_cast<unsigned char>(input[1]) == 0xFE)
        text = regfile::Utf16To8(regfile::BytesToUtf16(input.substr(2)));
    else if (input.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text = input.substr(3);
    else if (IsValidUtf8(input))
        text = input;
    else
        // Saved in the Windows code page ("ANSI"), as the system's profile
        // functions read such a file.
        text = FromCodePage(input, AnsiCodePage());

    IniFile ini;
    Section* current = nullptr;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = n;
        size_t b = p;
        p = e + 1;
        while (b < e && IsBlank(text[b])) ++b;
        if (b == e || text[b] == ';') continue;
        if (text[b] == '[') {
            const size_t close = text.rfind(']', e);
            if (close != std::string::npos && close > b) {
                const std::string name = Fold(Trim(text, b + 1, close));
                auto [it, fresh] = ini.sections.try_emplace(name);
                // A section named again later adds nothing: the first one is the one read.
                current = fresh ? &it->second : nullptr;
                continue;
            }
        }
        if (!current) continue;
        const size_t eq = text.find('=', b);
        if (eq == std::string::npos || eq >= e) continue;
        current->values.try_emplace(Fold(Trim(text, b, eq)), Trim(text, eq + 1, e));
    }
    return ini;
}

const Section* FindSection(const IniFile& ini, const std::string& section) {
    auto s = ini.sections.find(Fold(Trim(section, 0, section.size())));
    return s == ini.sections.end() ? nullptr : &s->second;
}

bool Lookup(const IniFile& ini, const std::string& section, const std::string& key, std::string* value) {
    const Section* s = FindSection(ini, section);
    return s && Lookup(*s, key, value);
}

bool Lookup(const Section& section, const std::string& key, std::string* value) {
    auto k = section.values.find(Fold(Trim(key, 0, key.size())));
    if (k == section.values.end()) return false;
    const std::string& v = k->second;
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
        *value = v.substr(1, v.size() - 2);
    else
        *value = v;
    return true;
}

}  // namespace profile

namespace {

struct CachedFile {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    std::shared_ptr<const profile::IniFile> ini;
};

std::unordered_map<std::string, CachedFile> g_cache;

// The parsed file, read again only when its identity, size or time changed.
std::shared_ptr<const profile::IniFile> LoadIni(const std::string& host) {
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        g_cache.erase(host);
        return nullptr;
    }
    CachedFile& c = g_cache[host];
    if (c.ini && c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
        c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec)
        return c.ini;
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        g_cache.erase(host);
        return nullptr;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    c.ini = std::make_shared<const profile::IniFile>(profile::Parse(ss.str()));
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    c.size = st.st_size;
    c.mtime = st.st_mtim;
    return c.ini;
}

// The parsed ini file of a Windows name, or nullptr when it cannot be read.
std::shared_ptr<const profile::IniFile> IniFor(const std::string& fileName) {
    // A bare file name lives in the Windows folder.
    const bool bare = fileName.find_first_of("\\/:") == std::string::npos;
    const std::string winName = bare ? "C:\\windows\\" + fileName : fileName;
    // Resolving a name walks the prefix's links and folders; a list read key by
    // key resolves its file once. The remembered host file serves while it is
    // there (a name with a drive, in the same prefix); otherwise it is resolved again.
    static std::string s_lastKey, s_lastHost;
    const bool memo = winName.size() >= 2 && winName[1] == ':';
    const std::string memoKey = memo ? PrefixDir() + '|' + winName : std::string();
    std::shared_ptr<const profile::IniFile> ini;
    if (memo && memoKey == s_lastKey) ini = LoadIni(s_lastHost);
    if (!ini) {
        const std::string host = HostPath(winName);
        ini = LoadIni(host);
        s_lastKey = memoKey;
        s_lastHost = host;
    }
    return ini;
}

// The value of one key of a section (nullptr: the section is missing).
std::string ValueOf(const profile::Section* section, const std::string& key, const std::string& defaultValue,
                    size_t bufferSize) {
    if (bufferSize == 0) return {};
    std::string value;
    if (!section || !profile::Lookup(*section, key, &value)) {
        // The default loses its trailing blanks.
        value = defaultValue;
        while (!value.empty() && value.back() == ' ') value.pop_back();
    }
    if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
    return value;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& fileName,
                                    size_t bufferSize) {
    if (bufferSize == 0) return {};
    const std::shared_ptr<const profile::IniFile> ini = IniFor(fileName);
    return ValueOf(ini ? profile::FindSection(*ini, section) : nullptr, key, defaultValue, bufferSize);
}

std::vector<std::string> GetPrivateProfileStrings(const std::string& section, const std::vector<std::string>& keys,
                                                  const std::string& defaultValue, const std::string& fileName,
                                                  size_t bufferSize) {
    std::vector<std::string> values;
    values.reserve(keys.size());
    if (bufferSize == 0) {
        values.resize(keys.size());
        return values;
    }
    // One state of the file serves every key.
    const std::shared_ptr<const profile::IniFile> ini = IniFor(fileName);
    const profile::Section* s = ini ? profile::FindSection(*ini, section) : nullptr;
    for (const std::string& key : keys) values.push_back(ValueOf(s, key, defaultValue, bufferSize));
    return values;
}

std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& fileName) {
    std::vector<std::string> keys;
    const std::shared_ptr<const profile::IniFile> ini = IniFor(fileName);
    const profile::Section* s = ini ? profile::FindSection(*ini, section) : nullptr;
    if (!s) return keys;
    keys.reserve(s->values.size());
    for (const auto& [key, value] : s->values) keys.push_back(key);
    return keys;
}

}  // namespace plat

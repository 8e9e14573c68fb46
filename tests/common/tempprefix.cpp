/*
 * Creates a throwaway wine prefix in a unique folder under TMPDIR or /tmp, drive C a folder inside
 * it and drive Z the host root, and points WINEPREFIX at it while the object lives. Host turns a
 * drive path into a host path by reading that drive's dosdevices link, and MakeDir and WriteFile
 * build on it; WriteReg writes registry files into the prefix folder. The destructor restores
 * WINEPREFIX and deletes the whole folder. ScopedEnv sets or removes one environment variable in
 * the same way and restores what was there when it ends.
 */
#include "tests/common/tempprefix.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An unset or empty TMPDIR falls back to /tmp.
std::string TempBase() {
    const char* t = std::getenv("TMPDIR");
    return (t && *t) ? t : "/tmp";
}

}  // namespace

TempPrefix::TempPrefix() {
    std::string tmpl = TempBase() + "/updprefix-XXXXXX";
    // mkdtemp fills the XXXXXX in place; the prefix is the subfolder prefix, leaving FRoot free
    // for other files such as logs.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("TempPrefix: mkdtemp failed for " + tmpl);
    FRoot = tmpl;
    FDir = FRoot + "/prefix";
    fs::create_directories(FDir + "/dosdevices");
    fs::create_directories(FDir + "/drive_c/windows/system32");
    // The relative c: link resolves against dosdevices to drive_c inside the prefix.
    fs::create_symlink("../drive_c", FDir + "/dosdevices/c:");
    fs::create_symlink("/", FDir + "/dosdevices/z:");

    // The earlier value is saved for the destructor; an unset variable is unset again there.
    if (const char* old = std::getenv("WINEPREFIX")) FOldPrefix = old;
    setenv("WINEPREFIX", FDir.c_str(), 1);
}

TempPrefix::~TempPrefix() {
    if (FOldPrefix)
        setenv("WINEPREFIX", FOldPrefix->c_str(), 1);
    else
        unsetenv("WINEPREFIX");
    // Tests may leave read-only files and folders behind: make them writable so
    // that the folder goes. remove_all does not follow the drive links.
    std::error_code ec;
    // The error_code overloads keep the destructor from throwing; the walk stops at the first
    // error.
    for (auto it = fs::recursive_directory_iterator(FRoot, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped so the change does not follow z: to the host root.
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The root folder itself is not visited by the iterator.
    fs::permissions(FRoot, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FRoot, ec);
}

// Example: "C:\\Windows\\a.ini" gives FDir/drive_c/Windows/a.ini and "Z:\\tmp\\b" gives /tmp/b.
// The drive letter is lowered; an unmapped drive gives an empty string.
std::string TempPrefix::Host(const std::string& winPath) const {
    if (winPath.size() < 2 || winPath[1] != ':' || !std::isalpha(static_cast<unsigned char>(winPath[0])))
        throw std::invalid_argument("TempPrefix::Host needs a name with a drive: " + winPath);
    const std::string dosdev = FDir + "/dosdevices";
    const std::string link = dosdev + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(winPath[0]))) + ":";
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return {};
    if (target.is_relative()) target = fs::path(dosdev) / target;
    std::string root = target.lexically_normal().string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();

    std::string rest = winPath.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    if (rest.empty()) return root;
    return root == "/" ? "/" + rest : root + "/" + rest;
}

void TempPrefix::MapDrive(char letter, const std::string& hostDir) {
    const std::string link = FDir + "/dosdevices/" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter))) + ":";
    std::error_code ec;
    // create_symlink fails on an existing link, so any old one goes first; the error when there
    // was none is ignored.
    fs::remove(link, ec);
    fs::create_symlink(hostDir, link);
}

std::string TempPrefix::MakeDir(const std::string& winPath) {
    std::string host = Host(winPath);
    fs::create_directories(host);
    return host;
}

std::string TempPrefix::WriteFile(const std::string& winPath, const std::string& content) {
    std::string host = Host(winPath);
    WriteHostFile(host, content);
    return host;
}

std::optional<std::string> TempPrefix::ReadHostFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempPrefix::WriteHostFile(const std::string& hostPath, const std::string& content) {
    fs::path p(hostPath);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out << content;
    // The flush is checked so that a failed write throws rather than passing silently.
    if (!out.flush()) throw std::runtime_error("TempPrefix: cannot write " + hostPath);
}

void TempPrefix::WriteReg(const std::string& file, const std::string& relativeTo, const std::string& body) {
    std::string text;
    // A body that already starts with the header is written as given; otherwise the header, the
    // relativeTo line and the arch line come first, and a line end is added at the close.
    if (body.rfind("WINE REGISTRY", 0) == 0) {
        text = body;
    } else {
        text = "WINE REGISTRY Version 2\n;; All keys relative to " + relativeTo + "\n\n#arch=win64\n\n" + body;
        if (!text.empty() && text.back() != '\n') text += '\n';
    }
    WriteHostFile(FDir + "/" + file, text);
}

void TempPrefix::WriteSystemReg(const std::string& body) { WriteReg("system.reg", "\\\\Machine", body); }

void TempPrefix::WriteUserReg(const std::string& body) {
    WriteReg("user.reg", "\\\\User\\\\S-1-5-21-0-0-0-1000", body);
}

// A null value removes the variable; its earlier value, if any, is restored by the destructor.
ScopedEnv::ScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (FOld)
        setenv(FName.c_str(), FOld->c_str(), 1);
    else
        unsetenv(FName.c_str());
}

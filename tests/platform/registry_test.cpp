// The prefix registry: hand-written hive files, and one prefix made by a real wineboot.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/errors.h"
#include "platform/posix/regfile.h"
#include "tests/common/tempprefix.h"

using namespace plat;

namespace {

// Value data as text, with the type, for compact expectations.
struct Read {
    // rc starts at -1, so a Read that was never filled in cannot pass as success.
    long rc = -1;
    uint32_t type = 0;
    std::string data;
};

// Opens the key under root, reads one value and closes the handle again. If the open fails, its
// code is returned and the query is never made.
Read Query(HKEY root, const std::string& key, const std::string& name) {
    Read r;
    HKEY h = 0;
    r.rc = RegOpenKeyEx(root, key, &h);
    if (r.rc != 0) return r;
    r.rc = RegQueryValueEx(h, name, &r.type, &r.data);
    RegCloseKey(h);
    return r;
}

// A text value as the registry gives it: with its terminating NUL.
std::string Sz(const std::string& s) { return s + '\0'; }

// Each int becomes one byte. For example, {0x78, 0x56, 0x34, 0x12} is 0x12345678 in little-endian
// order.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// Reads the whole file as raw bytes. A file that cannot be opened reads as empty.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns the names of the entries, sorted and without "." and "..", so a directory listing can be
// compared as a whole. A folder that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every value of a tree: "path|name" -> type and data.
std::map<std::string, std::pair<uint32_t, std::string>> Flatten(const regfile::Key& k, const std::string& path) {
    // Names are converted from UTF-16 to UTF-8, and subkeys add "\" plus their name to the path.
    // merge keeps the entry already present when two paths collide.
    std::map<std::string, std::pair<uint32_t, std::string>> out;
    for (const auto& v : k.values) out[path + "|" + regfile::Utf16To8(v.name)] = {v.type, v.data};
    for (const auto& [folded, sub] : k.subkeys) out.merge(Flatten(*sub, path + "\\" + regfile::Utf16To8(sub->name)));
    return out;
}

// One key holds a value of every syntax the reader accepts: escaped strings, \x escapes for UTF-16
// units, typed str(n) strings, dword, hex with a line continuation, hex(b) and empty hex. The
// other two keys back HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG.
const char* kSample =
    "[Software\\\\Acme\\\\App] 1700000000\n"
    "#time=1d9f0e0a1b2c3d4\n"
    "@=\"the default\"\n"
    "\"Plain\"=\"hello world\"\n"
    "\"Quoted\"=\"say \\\"hi\\\" C:\\\\dir\\\\\"\n"
    "\"a\\\\b\\\"c\"=\"odd name\"\n"
    "\"Uni\"=\"Gr\\xfc\\x00dfe \\x20ac\"\n"
    "\"Ctl\"=\"tab\\there\\nline\"\n"
    "\"Exp\"=str(2):\"%SystemRoot%\\\\x\"\n"
    "\"Multi\"=str(7):\"one\\0two\\0\"\n"
    "\"Dw\"=dword:12345678\n"
    "\"Bin\"=hex:01,02,ab,\\\n"
    "  ff\n"
    "\"Q\"=hex(b):89,67,45,23,01,00,00,00\n"
    "\"Empty\"=hex:\n"
    "\"ExpHex\"=hex(2):41,00,00,00\n"
    "\n"
    "[Software\\\\Classes\\\\.txt] 1700000000\n"
    "@=\"txtfile\"\n"
    "\n"
    "[System\\\\CurrentControlSet\\\\Hardware Profiles\\\\Current\\\\Software\\\\Fonts] 1700000000\n"
    "\"LogPixels\"=dword:00000060\n";

// Every test starts from a fresh temporary prefix.
class RegistryTest : public ::testing::Test {
protected:
    TempPrefix prefix;
};

}  // namespace

// String data comes back converted to UTF-8 with a terminating NUL. The dword comes back as four
// little-endian bytes. str(7) gains an extra final NUL, making 9 bytes. The hex(2) bytes
// 41,00,00,00 are read as UTF-16 and become "A" plus a NUL.
TEST_F(RegistryTest, ReadsEveryValueFormOfWinesFormat) {
    prefix.WriteSystemReg(kSample);
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
    } cases[] = {
        {"", REG_SZ, Sz("the default")},
        {"Plain", REG_SZ, Sz("hello world")},
        {"Quoted", REG_SZ, Sz("say \"hi\" C:\\dir\\")},
        {"a\\b\"c", REG_SZ, Sz("odd name")},
        {"Uni", REG_SZ, std::string("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\0", 12)},
        {"Ctl", REG_SZ, Sz("tab\there\nline")},
        {"Exp", REG_EXPAND_SZ, Sz("%SystemRoot%\\x")},
        {"Multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
        {"Dw", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12})},
        {"Bin", REG_BINARY, Bytes({0x01, 0x02, 0xab, 0xff})},
        {"Q", REG_QWORD, Bytes({0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0})},
        {"Empty", REG_BINARY, ""},
        {"ExpHex", REG_EXPAND_SZ, Sz("A")},
    };
    for (const Case& c : cases) {
        // Every value is checked even when an earlier one fails, and SCOPED_TRACE names the value
        // in each failure.
        SCOPED_TRACE(c.name);
        Read r = Query(HKEY_LOCAL_MACHINE, "Software\\Acme\\App", c.name);
        ASSERT_EQ(r.rc, ERROR_SUCCESS);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.data, c.data);
    }
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Acme\\App", "Missing").rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCase) {
    prefix.WriteSystemReg(kSample);
    // The key path and the value name are written in cases other than those in the file.
    Read r = Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\acme\\aPP", "plain");
    ASSERT_EQ(r.rc, ERROR_SUCCESS);
    EXPECT_EQ(r.data, Sz("hello world"));
    // Repeated and trailing backslashes are separators only.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\\\Acme\\App\\", "Plain").rc, ERROR_SUCCESS);
}

// HKCR resolves to Software\Classes in the machine hive, and HKCC to the Hardware Profiles\Current
// key. HKCU is the user hive, which HKU also shows under one fixed SID. Any other SID, such as
// S-1-5-18, is not found.
TEST_F(RegistryTest, RootsMapAsWineMapsThem) {
    prefix.WriteSystemReg(kSample);
    prefix.WriteUserReg("[Software\\\\Mine] 1700000000\n\"Who\"=\"me\"\n");
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, ".txt", "").data, Sz("txtfile"));
    EXPECT_EQ(Query(HKEY_CURRENT_CONFIG, "Software\\Fonts", "LogPixels").data, Bytes({0x60, 0, 0, 0}));
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Mine", "Who").data, Sz("me"));
    EXPECT_EQ(Query(HKEY_USERS, "S-1-5-21-0-0-0-1000\\Software\\Mine", "Who").data, Sz("me"));
    EXPECT_EQ(Query(HKEY_USERS, "S-1-5-18\\Software\\Mine", "Who").rc, ERROR_FILE_NOT_FOUND);
    // The machine hive is not the user's.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Acme\\App", "Plain").rc, ERROR_FILE_NOT_FOUND);

    HKEY users = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_USERS, "", &users), ERROR_SUCCESS);
    std::vector<std::string> names;
    EXPECT_EQ(RegEnumKeys(users, &names), ERROR_SUCCESS);
    // Enumerating HKU lists only that one SID.
    EXPECT_EQ(names, std::vector<std::string>{"S-1-5-21-0-0-0-1000"});
    RegCloseKey(users);
}

TEST_F(RegistryTest, SymbolicLinkKeysLeadToTheirTarget) {
    // "\Registry\Machine\Software\Real" in UTF-16LE
    std::string target;
    // Each ASCII character is followed by a zero byte, which gives the UTF-16LE form.
    for (char c : std::string("\\Registry\\Machine\\Software\\Real")) target += std::string(1, c) + '\0';
    std::string hex;
    for (unsigned char c : target) {
        char b[4];
        snprintf(b, sizeof b, "%02x,", c);
        hex += b;
    }
    // Drops the comma after the last byte.
    hex.pop_back();
    // "#link" marks Software\Link as a link, and its hex(6) SymbolicLinkValue names the target. A
    // path through Link therefore goes on below Real.
    prefix.WriteSystemReg("[Software\\\\Link] 1\n#link\n\"SymbolicLinkValue\"=hex(6):" + hex +
                          "\n\n[Software\\\\Real\\\\Sub] 1\n\"V\"=\"real\"\n");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Link\\Sub", "V").data, Sz("real"));
}

TEST_F(RegistryTest, HandlesAndTheirErrors) {
    prefix.WriteSystemReg(kSample);
    HKEY app = 0, sub = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Acme", &app), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyEx(app, "App", &sub), ERROR_SUCCESS);  // relative to an open key
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(RegQueryValueEx(sub, "Dw", &type, &data), ERROR_SUCCESS);
    std::vector<std::string> names;
    EXPECT_EQ(RegEnumKeys(app, &names), ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"App"});

    HKEY none = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Nowhere", &none), ERROR_FILE_NOT_FOUND);
    // A failed open leaves the output handle at 0.
    EXPECT_EQ(none, 0u);
    // A path that begins with a backslash is refused, not treated as a path from the root.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "\\Software", &none), 161);  // bad path name
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    // A handle that is already closed is refused both by a second close and by queries. A value
    // that was never handed out is refused the same way.
    EXPECT_EQ(RegCloseKey(sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(sub, "Dw", &type, &data), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(0x1234567, "Dw", &type, &data), ERROR_INVALID_HANDLE);
    RegCloseKey(app);
}

// An open handle stays bound to its path. Each query sees the current file, and when the key is
// gone from the file the query reports ERROR_KEY_DELETED.
TEST_F(RegistryTest, OpenHandlesSeeTheFileChangeAndDeletedKeys) {
    prefix.WriteSystemReg("[Software\\\\Acme] 1\n\"V\"=\"one\"\n");
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Acme", &h), ERROR_SUCCESS);
    std::string data;
    uint32_t type = 0;
    ASSERT_EQ(RegQueryValueEx(h, "V", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, Sz("one"));

    prefix.WriteSystemReg("[Software\\\\Acme] 1\n\"V\"=\"second\"\n");
    ASSERT_EQ(RegQueryValueEx(h, "V", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, Sz("second"));

    prefix.WriteSystemReg("[Software\\\\Other] 1\n");
    EXPECT_EQ(RegQueryValueEx(h, "V", &type, &data), ERROR_KEY_DELETED);
    RegCloseKey(h);
}

// A header without ']' does not start a key, so "InBad" does not land under Software\Good. Of the
// values under Good, only well-formed lines are kept. Single-digit hex bytes are accepted, and a
// continuation at the end of the file keeps the bytes read so far.
TEST_F(RegistryTest, MalformedLinesAreSkipped) {
    prefix.WriteSystemReg(
        "garbage line\n"
        "\"Orphan\"=\"before any key\"\n"
        "[Software\\\\Bad\n"
        "\"InBad\"=\"x\"\n"
        "[Software\\\\Good] 1\n"
        "\"Unterminated\"=\"abc\n"
        "\"BadHex\"=hex:zz,01\n"
        "\"BadDword\"=dword:\n"
        "\"NoEquals\" \"x\"\n"
        "\"Unknown\"=frob:12\n"
        "\"Trailing\\\n"
        "; a comment\n"
        "\"Ok\"=\"fine\"\n"
        "\"Short\"=hex:1,2\n"
        "\"Hex\"=hex:01,02,\\\n");  // continuation at the end of the file
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Good", "Ok").data, Sz("fine"));
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Good", "Short").data, Bytes({1, 2}));
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Good", "Hex").data, Bytes({1, 2}));
    for (const char* name : {"Unterminated", "BadHex", "BadDword", "NoEquals", "Unknown", "Orphan", "InBad"})
        EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Good", name).rc, ERROR_FILE_NOT_FOUND) << name;
}

TEST_F(RegistryTest, CreateKeyWritesTheHiveBackKeepingEverythingElse) {
    prefix.WriteSystemReg(kSample);
    const std::string file = prefix.Dir() + "/system.reg";
    const std::string before = Slurp(file);
    // The mode set here is checked after the rewrite, so saving the hive keeps the file's
    // permissions.
    chmod(file.c_str(), 0640);

    HKEY h = 0;
    // Both New and Deeper are missing, so create makes every missing level of the path.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Acme\\New\\Deeper", &h), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, "Path", REG_SZ, "C:\\Program Files\\Acme"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, "Count", REG_DWORD, Bytes({7, 0, 0, 0})), ERROR_SUCCESS);
    RegCloseKey(h);

    // By the time the handle is closed, the file already holds the new key and both values.
    const std::string after = Slurp(file);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_NE(after.find("[Software\\\\Acme\\\\New\\\\Deeper] "), std::string::npos);
    EXPECT_NE(after.find("\"Path\"=\"C:\\\\Program Files\\\\Acme\"\n"), std::string::npos);
    EXPECT_NE(after.find("\"Count\"=dword:00000007\n"), std::string::npos);
    // Every key and value that was there is still there, unchanged.
    const auto old = Flatten(regfile::Parse(before).root, ""), now = Flatten(regfile::Parse(after).root, "");
    for (const auto& [name, value] : old) {
        auto it = now.find(name);
        ASSERT_NE(it, now.end()) << name;
        EXPECT_EQ(it->second, value) << name;
    }
    // With no old value lost or changed, exactly the two new values account for the growth.
    EXPECT_EQ(now.size(), old.size() + 2);
    // No temporary file is left beside the hive.
    EXPECT_EQ(FilesIn(prefix.Dir()), (std::vector<std::string>{"dosdevices", "drive_c", "system.reg"}));

    // What was written reads back as written, also after a fresh parse of the file.
    auto hive = regfile::Parse(after);
    ASSERT_TRUE(hive.valid);
    // Writing a freshly parsed copy reproduces the file byte for byte, so parsing and writing
    // round-trip.
    EXPECT_EQ(regfile::Write(hive), after);
    Read r = Query(HKEY_LOCAL_MACHINE, "software\\acme\\new\\deeper", "Path");
    EXPECT_EQ(r.type, REG_SZ);
    EXPECT_EQ(r.data, Sz("C:\\Program Files\\Acme"));
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Acme\\App", "Multi").data, std::string("one\0two\0\0", 9));

    // Opening an existing key with create changes nothing.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Acme\\App", &h), ERROR_SUCCESS);
    RegCloseKey(h);
    // The file is byte for byte the same as before, so create on an existing key did not rewrite
    // it.
    EXPECT_EQ(Slurp(file), after);
}

TEST_F(RegistryTest, CreateKeyMakesAMissingHive) {
    HKEY h = 0;
    // No user.reg exists yet, so create makes it, starting with the Wine header line.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Fresh", &h), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, "", REG_EXPAND_SZ, "%TEMP%"), ERROR_SUCCESS);
    RegCloseKey(h);
    const std::string text = Slurp(prefix.Dir() + "/user.reg");
    EXPECT_EQ(text.rfind("WINE REGISTRY Version 2\n", 0), 0u);
    // REG_EXPAND_SZ is saved as str(2).
    EXPECT_NE(text.find("@=str(2):\"%TEMP%\"\n"), std::string::npos);
    EXPECT_EQ(Query(HKEY_USERS, "S-1-5-21-0-0-0-1000\\Software\\Fresh", "").data, Sz("%TEMP%"));
}

TEST_F(RegistryTest, AFileThatIsNotAHiveIsNeitherReadNorOverwritten) {
    const std::string file = prefix.Dir() + "/system.reg";
    // The file starts with "REGEDIT4" instead of the Wine header. Its contents are ignored, create
    // fails, and the bytes stay untouched.
    const std::string foreign = "REGEDIT4\n\n[Software\\\\Acme] 1\n\"V\"=\"x\"\n";
    TempPrefix::WriteHostFile(file, foreign);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Acme", "V").rc, ERROR_FILE_NOT_FOUND);
    HKEY h = 0;
    EXPECT_NE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\New", &h), ERROR_SUCCESS);
    EXPECT_EQ(Slurp(file), foreign);
}

TEST_F(RegistryTest, AFailedWriteReportsAndLeavesTheHiveAsItWas) {
    prefix.WriteSystemReg(kSample);
    const std::string file = prefix.Dir() + "/system.reg";
    const std::string before = Slurp(file);
    // A file size limit makes the write of the new hive fail part way (as a full disk would).
    struct rlimit old;
    // RLIMIT_FSIZE caps writes at 64 bytes, and SIGXFSZ is ignored so an over-limit write fails
    // with an error instead of killing the test. The old limit and handler are put back before any
    // check, so later writes in the test work.
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 64;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    HKEY h = 0;
    const long rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Acme\\New", &h);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    // After the failure the handle stays 0, the hive is unchanged, no temporary file remains, the
    // new key cannot be opened and old data still reads.
    EXPECT_NE(rc, ERROR_SUCCESS);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(Slurp(file), before);
    EXPECT_EQ(FilesIn(prefix.Dir()), (std::vector<std::string>{"dosdevices", "drive_c", "system.reg"}));
    // The key that could not be saved does not linger in memory either.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Acme\\New", &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Acme\\App", "Plain").data, Sz("hello world"));
}

// The hive is built in memory with names and data that need every escape: control characters,
// quotes, backslashes, a surrogate pair and an embedded NUL. It is written, parsed back and
// compared value by value.
TEST(RegistryFormat, WritingEscapesWhatReadingUnescapes) {
    // Names and data with every escape, written and parsed again.
    regfile::Hive hive;
    hive.valid = true;
    regfile::Key* k = hive.root.Add(u"Odd]Key[\x00e9");
    const std::u16string tricky = u"q\"b\\s\t\n\r\x1b\x01" u"7\x00e9" u"a\x20ac" u"z\xd83d\xde00\0x";
    k->SetValue(tricky, REG_SZ, regfile::Utf16ToBytes(tricky + u'\0'));
    k->SetValue(u"@", REG_MULTI_SZ, regfile::Utf16ToBytes(std::u16string(u"a\0b\0\0", 5)));
    // The table shows two more fallbacks. A value named "@" is written quoted, unlike the default
    // value, and data longer than a line wraps with a backslash and a two-space indent.
    k->SetValue(u"dw", REG_DWORD, "\x01\x02\x03");  // not four bytes: written as hex(4)
    k->SetValue(u"noterm", REG_SZ, "a");             // odd length: written as hex(1)
    k->SetValue(u"big", REG_BINARY, std::string(100, '\x5a'));
    const std::string text = regfile::Write(hive);
    regfile::Hive back = regfile::Parse(text);
    ASSERT_TRUE(back.valid);
    // The lookup differs in letter case, including the accented letter, so case folding reaches
    // beyond ASCII.
    regfile::Key* k2 = back.root.Find(u"odd]key[\x00c9");
    ASSERT_NE(k2, nullptr);
    EXPECT_EQ(k2->name, k->name);
    ASSERT_EQ(k2->values.size(), k->values.size());
    for (size_t i = 0; i < k->values.size(); ++i) {
        EXPECT_EQ(k2->values[i].name, k->values[i].name);
        EXPECT_EQ(k2->values[i].type, k->values[i].type);
        EXPECT_EQ(k2->values[i].data, k->values[i].data);
    }
    // Writing the parsed copy gives the same text, so a second write changes nothing.
    EXPECT_EQ(regfile::Write(back), text);
    EXPECT_NE(text.find("\"dw\"=hex(4):01,02,03\n"), std::string::npos);
    EXPECT_NE(text.find("\"@\"=str(7):\"a\\0b\\0\"\n"), std::string::npos);
    EXPECT_NE(text.find("\\\n  5a"), std::string::npos);  // long data wraps
}

// ---------------------------------------------------------------------------
// A prefix made by a real wineboot, with keys added by "wine reg add".

namespace {

// The result points into one static string, so each call overwrites the last result. Callers copy
// it before calling again. /usr/bin is tried before /usr/local/bin.
const char* FindTool(const char* name) {
    static std::string found;
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
        found = std::string(dir) + name;
        if (access(found.c_str(), X_OK) == 0) return found.c_str();
    }
    return nullptr;
}

bool HaveWine() { return FindTool("wine") && FindTool("wineserver"); }

// ExitCode stays -1 when the tool could not be started.
struct WineRun {
    int ExitCode = -1;
    std::string Out;
};

// Runs a wine tool with its output in a file, not a pipe: the wineserver it
// starts lives on with the output handles, and must not hold the test up.
WineRun RunWine(const char* tool, const std::vector<std::string>& args, const std::string& prefixDir) {
    // The log file sits beside the prefix directory, not inside it.
    const std::string log = prefixDir + ".log";
    // No menu entries or file associations on the host for this throw-away prefix.
    std::vector<std::string> env = {"WINEPREFIX=" + prefixDir, "WINEDEBUG=-all", "LC_ALL=C.UTF-8",
                                    "WINEDLLOVERRIDES=winemenubuilder.exe=d"};
    // rfind(x, 0) returns 0, which is false, only when v starts with x. A host variable is
    // therefore passed on only if it is none of the four set above and not DISPLAY.
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("WINEPREFIX=", 0) && v.rfind("WINEDEBUG=", 0) && v.rfind("LC_ALL=", 0) && v.rfind("DISPLAY=", 0) &&
            v.rfind("WINEDLLOVERRIDES=", 0))
            env.push_back(v);
    }
    std::vector<char*> envp, argv;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    // Copied because FindTool's static string is overwritten by any later call.
    std::string program = FindTool(tool);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // stdin reads from /dev/null, stdout truncates and writes the log, and stderr is duplicated
    // onto stdout.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    WineRun r;
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        // waitpid is retried when a signal interrupts it. The status maps to the exit code, or to
        // 128 plus the signal number as a shell does.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    // The log is read even when the spawn failed. A missing log reads as empty.
    r.Out = Slurp(log);
    return r;
}

WineRun Wine(const std::vector<std::string>& args, const std::string& prefixDir) {
    return RunWine("wine", args, prefixDir);
}

// Waits until the wineserver has written the hives and ended.
void WaitForWineserver(const std::string& prefixDir) { RunWine("wineserver", {"-w"}, prefixDir); }

}  // namespace

TEST(RegistryFormat, LinesWithCarriageReturnsWriteOutTheSameEveryTime) {
    // Header and key lines ending in several CRs (found by the fuzzer): each
    // read used to drop one of them, so the file changed with every write.
    const std::string text =
        "WINE REGISTRY Version 2\r\n;; note\r\r\r\n\n[Software] 1 x\r\r\t\r\r\n\"a\"=\"b\"\r\r\n";
    // A ";;" line ending in several CRs must come out with a single "\n". The check below shows
    // the written form is stable: writing a parsed copy gives the same text again.
    const regfile::Hive hive = regfile::Parse(text);
    ASSERT_TRUE(hive.valid);
    const std::string written = regfile::Write(hive);
    EXPECT_NE(written.find(";; note\n"), std::string::npos);
    EXPECT_EQ(regfile::Write(regfile::Parse(written)), written);
}

TEST(WineRegistry, ReadsAWinebootPrefixAndKeysAddedByReg) {
    if (!HaveWine()) GTEST_SKIP() << "wine is not installed";
    TempPrefix prefix;
    const std::string dir = prefix.Root() + "/wine";
    // The prefix lives in a "wine" folder under the temporary root and is created by "wineboot
    // -i".
    setenv("WINEPREFIX", dir.c_str(), 1);
    WineRun boot = Wine({"wineboot", "-i"}, dir);
    ASSERT_EQ(boot.ExitCode, 0) << boot.Out;
    const std::string key = "HKLM\\Software\\UpdaterTest\\Sub";
    // Each entry becomes "reg add <key> ... /f". The dword 305419896 is 0x12345678, so it reads
    // back as 78,56,34,12. "\0" separates the items of the multi-string.
    const std::vector<std::vector<std::string>> adds = {
        {"/v", "Str", "/t", "REG_SZ", "/d", "hello world"},
        {"/v", "Exp", "/t", "REG_EXPAND_SZ", "/d", "%SystemRoot%\\x"},
        {"/v", "Dw", "/t", "REG_DWORD", "/d", "305419896"},
        {"/v", "Multi", "/t", "REG_MULTI_SZ", "/d", "one\\0two"},
        {"/v", "Bin", "/t", "REG_BINARY", "/d", "0102abff"},
        {"/v", "a\\b\"c", "/t", "REG_SZ", "/d", "q\"x\\y"},
        {"/v", "Uni", "/t", "REG_SZ", "/d", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"},
        {"/ve", "/d", "default"},
    };
    for (const auto& a : adds) {
        std::vector<std::string> args = {"reg", "add", key};
        args.insert(args.end(), a.begin(), a.end());
        args.push_back("/f");
        WineRun r = Wine(args, dir);
        ASSERT_EQ(r.ExitCode, 0) << r.Out;
    }
    // The hive files are read only after the wineserver has saved them and ended.
    WaitForWineserver(dir);

    const std::string sub = "Software\\UpdaterTest\\Sub";
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
    } cases[] = {
        {"Str", REG_SZ, Sz("hello world")},
        {"Exp", REG_EXPAND_SZ, Sz("%SystemRoot%\\x")},
        {"Dw", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12})},
        {"Multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
        {"Bin", REG_BINARY, Bytes({0x01, 0x02, 0xab, 0xff})},
        {"a\\b\"c", REG_SZ, Sz("q\"x\\y")},
        {"Uni", REG_SZ, std::string("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\0", 12)},
        {"", REG_SZ, Sz("default")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = Query(HKEY_LOCAL_MACHINE, sub, c.name);
        ASSERT_EQ(r.rc, ERROR_SUCCESS);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.data, c.data);
    }
    // Keys wineboot made, through the mapped roots.
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, ".txt", "").data, Sz("txtfile"));
    // These keys exist only because wineboot made them, so they show the prefix was read through
    // the mapped roots.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot").data,
              Sz("C:\\windows"));
    HKEY cc = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_CONFIG, "", &cc), ERROR_SUCCESS);
    RegCloseKey(cc);

    // Wine's own files come back byte for byte when written again.
    for (const char* f : {"system.reg", "user.reg"}) {
        const std::string text = Slurp(dir + "/" + f);
        EXPECT_EQ(regfile::Write(regfile::Parse(text)), text) << f;
    }

    // A key and values written here are read by Wine.
    HKEY h = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\UpdaterTest\\Ours", &h), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, "Path", REG_SZ, "C:\\Gr\xc3\xbc\xc3\x9f" "e \"x\""), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, "N", REG_DWORD, Bytes({0x2a, 0, 0, 0})), ERROR_SUCCESS);
    RegCloseKey(h);
    // Wine exports the key as UTF-16 text.
    const std::string exported = prefix.Root() + "/export.reg";
    // The host path of the export file is handed to wine as a path on its Z: drive, with '/'
    // turned into '\'.
    std::string winName = "Z:" + exported;
    for (char& c : winName)
        if (c == '/') c = '\\';
    WineRun q = Wine({"reg", "export", "HKLM\\Software\\UpdaterTest", winName, "/y"}, dir);
    WaitForWineserver(dir);
    ASSERT_EQ(q.ExitCode, 0) << q.Out;
    const std::string raw = Slurp(exported);
    // The export starts with a two-byte byte order mark, which is skipped before the UTF-16 text
    // is converted. Its lines end in CRLF.
    ASSERT_GE(raw.size(), 2u);
    const std::string text = regfile::Utf16To8(regfile::BytesToUtf16(raw.substr(2)));
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\UpdaterTest\\Ours]\r\n"
                        "\"N\"=dword:0000002a\r\n"
                        "\"Path\"=\"C:\\\\Gr\xc3\xbc\xc3\x9f" "e \\\"x\\\"\"\r\n"),
              std::string::npos)
        << text;
    // The values wine added earlier are still there for Wine too.
    EXPECT_NE(text.find("\"Multi\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00"), std::string::npos)
        << text;
}

namespace {

// A key opened for reading reads as any other, and refuses every write through
// it: the hive file stays as it was.
TEST_F(RegistryTest, KeyOpenedForReadingRefusesWrites) {
    // The handle from RegOpenKeyExRead serves queries, but setting a value or creating a subkey
    // through it gives ERROR_ACCESS_DENIED, and the file bytes stay the same. A missing key still
    // gives ERROR_FILE_NOT_FOUND.
    prefix.WriteSystemReg(kSample);
    const std::string file = prefix.Dir() + "/system.reg";
    const std::string before = Slurp(file);
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyExRead(HKEY_LOCAL_MACHINE, "Software\\Acme\\App", &h), ERROR_SUCCESS);
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(RegQueryValueEx(h, "Multi", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(h, "Path", REG_SZ, "x"), ERROR_ACCESS_DENIED);
    HKEY sub = 0;
    EXPECT_EQ(RegCreateKeyEx(h, "Sub", &sub), ERROR_ACCESS_DENIED);
    RegCloseKey(h);
    EXPECT_EQ(Slurp(file), before);
    EXPECT_EQ(RegOpenKeyExRead(HKEY_LOCAL_MACHINE, "Software\\NoSuchKey", &h), ERROR_FILE_NOT_FOUND);
}

}  // namespace

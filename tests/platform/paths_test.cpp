// Windows names on a Wine-style prefix, the system folders, and error texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>

#include "platform/errors.h"
#include "platform/posix/errnomap.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "tests/common/tempprefix.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

// Makes dir the process's current folder for the guard's lifetime and returns to the folder that
// was current at construction when destroyed; the throwing std::filesystem::current_path overloads
// are used, so a failed change raises an exception instead of passing silently.
class ChangeDir {
public:
    explicit ChangeDir(const std::string& dir) : FOld(fs::current_path()) { fs::current_path(dir); }
    ~ChangeDir() { fs::current_path(FOld); }

private:
    // Captured in the initializer list, before the constructor body changes folder, so it holds
    // the folder to go back to.
    fs::path FOld;
};

// Resolves links, "." and ".." through realpath into a PATH_MAX buffer; a path that cannot be
// resolved gives an empty string, so a comparison against it fails instead of reading an unset
// buffer.
std::string Real(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? buf : "";
}

// Takes the string by value and turns every forward slash into a backslash, e.g. "/tmp/x" becomes
// "\tmp\x"; it builds the expected Z: form of a host path.
std::string Backslashed(std::string s) {
    for (char& ch : s)
        if (ch == '/') ch = '\\';
    return s;
}

}  // namespace

// TempPrefix must point WINEPREFIX at its own folder while alive, then restore the earlier value
// and delete its folder; the second part checks that a variable unset beforehand is unset again,
// not left at the fixture's folder or empty.
TEST(TempPrefixTest, SetsAndRestoresWinePrefix) {
    setenv("WINEPREFIX", "/nowhere/else", 1);
    std::string dir;
    {
        TempPrefix p;
        dir = p.Dir();
        // PrefixDir is read from WINEPREFIX, so matching p.Dir() shows the fixture set the
        // variable.
        EXPECT_EQ(PrefixDir(), p.Dir());
        EXPECT_TRUE(fs::is_directory(p.DriveC() + "/windows/system32"));
        EXPECT_EQ(p.Host("C:\\windows\\x.txt"), p.DriveC() + "/windows/x.txt");
        EXPECT_EQ(p.Host("z:\\usr\\bin"), "/usr/bin");
        // The argument is a registry body only; reading the file back shows the "WINE REGISTRY
        // Version 2" header is written first and the body kept as given.
        p.WriteSystemReg("[Software\\\\X] 0\n\"a\"=\"b\"\n");
        auto reg = TempPrefix::ReadHostFile(p.Dir() + "/system.reg");
        ASSERT_TRUE(reg);
        // rfind with start position 0 returns 0 only when the text begins with the header.
        EXPECT_EQ(reg->rfind("WINE REGISTRY Version 2\n", 0), 0u);
        EXPECT_NE(reg->find("\"a\"=\"b\"\n"), std::string::npos);
    }
    EXPECT_STREQ(std::getenv("WINEPREFIX"), "/nowhere/else");
    EXPECT_FALSE(fs::exists(dir));  // removed with the fixture
    unsetenv("WINEPREFIX");
    { TempPrefix p; }
    EXPECT_EQ(std::getenv("WINEPREFIX"), nullptr);
}

// Two trailing slashes must both be dropped; an unset WINEPREFIX and an empty one both fall back
// to $HOME/.wine.
TEST(PrefixDirTest, FallsBackToHomeAndDropsTrailingSlash) {
    TempPrefix p;
    setenv("WINEPREFIX", (p.Dir() + "//").c_str(), 1);
    EXPECT_EQ(PrefixDir(), p.Dir());
    unsetenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(PrefixDir(), std::string(home) + "/.wine");
    setenv("WINEPREFIX", "", 1);
    EXPECT_EQ(PrefixDir(), std::string(home) + "/.wine");
}

TEST(HostPathTest, MapsDrivesAndResolvesLetterCase) {
    TempPrefix p;
    const std::string c = p.DriveC();
    p.WriteFile("C:\\Program Files\\App\\App.exe", "x");
    p.MakeDir("C:\\Mixed\\Data");
    p.MakeDir("C:\\Mixed\\data");
    p.MakeDir("C:\\Mixed\\DATA2");
    p.MapDrive('d', p.Root() + "/ddrive");
    p.MakeDir("D:\\Setup");

    struct Case {
        const char* win;
        std::string host;
    } cases[] = {
        {"C:\\windows\\system32", c + "/windows/system32"},
        {"c:\\WINDOWS\\System32", c + "/windows/system32"},
        {"C:\\program files\\APP\\app.EXE", c + "/Program Files/App/App.exe"},
        {"C:/Program Files/App/App.exe", c + "/Program Files/App/App.exe"},
        // missing components keep the letter case written, after the last one found
        {"C:\\WINDOWS\\NewDir\\Sub\\File.TXT", c + "/windows/NewDir/Sub/File.TXT"},
        {"C:\\windows\\..\\WINDOWS\\.\\system32\\", c + "/windows/system32"},
        {"C:\\..\\..\\windows", c + "/windows"},
        {"C:\\", c},
        // an exact name wins over a case-insensitive one; otherwise the first in byte order
        {"C:\\Mixed\\data", c + "/Mixed/data"},
        {"C:\\Mixed\\Data", c + "/Mixed/Data"},
        {"C:\\Mixed\\DaTa", c + "/Mixed/Data"},
        {"C:\\Mixed\\data2", c + "/Mixed/DATA2"},
        {"d:\\SETUP", p.Root() + "/ddrive/Setup"},
        {"Z:\\", "/"},
        {"z:\\usr\\bin", "/usr/bin"},
        {"Q:\\x", ""},
        {"\\\\server\\share\\x", ""},
        {"", ""},
        {"\\\\?\\unix\\usr\\lib", "/usr/lib"},
    };
    // The Windows name is streamed on failure so a failing case can be told apart.
    for (const auto& k : cases) EXPECT_EQ(HostPath(k.win), k.host) << k.win;
}

// Names resolved again after the folders on the way changed give what a
// first resolution would give (nothing found earlier is taken on trust).
TEST(HostPathTest, ResolvingAgainFollowsChangesOnDisk) {
    TempPrefix p;
    const std::string c = p.DriveC();
    p.WriteFile("C:\\Apps\\Sub\\file.txt", "x");
    p.WriteFile("C:\\MIXED\\f.txt", "x");
    p.MakeDir("C:\\one\\x");
    p.MakeDir("C:\\two\\x");
    p.MapDrive('d', c + "/one");
    // change, when set, alters the disk before win is resolved; nullptr resolves against the disk
    // as the earlier steps left it.
    struct Step {
        void (*change)(const std::string& c);
        const char* win;
        std::string host;
    } steps[] = {
        {nullptr, "C:\\Apps\\Sub\\file.txt", c + "/Apps/Sub/file.txt"},
        {nullptr, "C:\\Apps\\Sub\\NEW.TXT", c + "/Apps/Sub/NEW.TXT"},
        // a new entry that matches without regard to letter case is found
        {[](const std::string& c) { TempPrefix::WriteHostFile(c + "/Apps/Sub/new.txt", ""); },
         "C:\\Apps\\Sub\\NEW.TXT", c + "/Apps/Sub/new.txt"},
        // the folder renamed away, another of other letter case in its place
        {[](const std::string& c) {
             // The old Apps no longer exists under that name, so the lookup must find APPS again
             // rather than reuse a result from the first step.
             fs::rename(c + "/Apps", c + "/Old");
             TempPrefix::WriteHostFile(c + "/APPS/Sub/file.txt", "y");
         },
         "C:\\Apps\\Sub\\file.txt", c + "/APPS/Sub/file.txt"},
        // an exact name that appears wins again
        {[](const std::string& c) { TempPrefix::WriteHostFile(c + "/Apps/Sub/file.txt", "z"); },
         "C:\\Apps\\Sub\\file.txt", c + "/Apps/Sub/file.txt"},
        {nullptr, "C:\\mixed\\F.TXT", c + "/MIXED/f.txt"},
        {[](const std::string& c) { TempPrefix::WriteHostFile(c + "/mixed/F.TXT", ""); },
         "C:\\mixed\\F.TXT", c + "/mixed/F.TXT"},
        // a folder replaced by a file
        {[](const std::string& c) {
             // Apps becomes a file: its exact name still matches, and Sub and file.txt, not found
             // under it, keep the letter case as written.
             fs::remove_all(c + "/Apps");
             TempPrefix::WriteHostFile(c + "/Apps", "");
         },
         "C:\\Apps\\Sub\\file.txt", c + "/Apps/Sub/file.txt"},
        {[](const std::string& c) { fs::remove(c + "/Apps"); }, "C:\\apps\\sub\\FILE.TXT",
         c + "/APPS/Sub/file.txt"},
        {nullptr, "D:\\x\\y", c + "/one/x/y"},
    };
    // Steps run in order and each expectation depends on what every earlier change left on disk,
    // so reordering or dropping a step changes later results; e.g. the step after the file Apps is
    // removed finds APPS, made three steps earlier.
    for (const Step& k : steps) {
        if (k.change) k.change(c);
        EXPECT_EQ(HostPath(k.win), k.host) << k.win;
    }
    // The new target of D: must be seen by the very next lookup: D:\x\y now lands under two.
    p.MapDrive('d', c + "/two");
    EXPECT_EQ(HostPath("D:\\x\\y"), c + "/two/x/y");
}

// A name that is not there exactly is looked for without regard to letter
// case each time; what the folder holds at that moment decides.
TEST(HostPathTest, NewNamesFollowTheFolderAsItIsNow) {
    TempPrefix p;
    const std::string c = p.DriveC();
    p.MakeDir("C:\\L");
    const std::string l = c + "/L";
    struct Step {
        void (*change)(const std::string& l);
        std::string host;  // of C:\L\NEW.TXT
    } steps[] = {
        {nullptr, l + "/NEW.TXT"},
        {[](const std::string& l) { TempPrefix::WriteHostFile(l + "/New.txt", ""); }, l + "/New.txt"},
        {[](const std::string& l) { TempPrefix::WriteHostFile(l + "/nEW.txt", ""); }, l + "/New.txt"},
        {[](const std::string& l) { TempPrefix::WriteHostFile(l + "/NEW.txt", ""); }, l + "/NEW.txt"},
        {[](const std::string& l) { fs::rename(l + "/NEW.txt", l + "/other"); }, l + "/New.txt"},
        {[](const std::string& l) { fs::remove(l + "/New.txt"); }, l + "/nEW.txt"},
        {[](const std::string& l) { fs::rename(l + "/other", l + "/new.txt"); }, l + "/nEW.txt"},
        {[](const std::string& l) { fs::create_directory(l + "/NEW.TXt"); }, l + "/NEW.TXt"},
        {[](const std::string& l) {
             fs::remove_all(l + "/NEW.TXt");
             fs::remove(l + "/nEW.txt");
             fs::remove(l + "/new.txt");
         },
         l + "/NEW.TXT"},
        // the folder moved away, another in its place
        {[](const std::string& l) {
             TempPrefix::WriteHostFile(l + "/new.TXT", "");
             fs::rename(l, l + "-old");
             TempPrefix::WriteHostFile(l + "/NEW.txt", "");
         },
         l + "/NEW.txt"},
        {[](const std::string& l) { fs::remove_all(l); }, l + "/NEW.TXT"},
        {[](const std::string& l) { fs::rename(l + "-old", l); }, l + "/new.TXT"},
    };
    // Trace: with New.txt and nEW.txt present, New.txt wins since 'N' precedes 'n'; once NEW.txt
    // appears it wins over New.txt since 'E' precedes 'e'; after every candidate is removed the
    // written NEW.TXT comes back. A folder named NEW.TXt counts as a match too.
    for (size_t i = 0; i < std::size(steps); ++i) {
        if (steps[i].change) steps[i].change(l);
        EXPECT_EQ(HostPath("C:\\L\\NEW.TXT"), steps[i].host) << "step " << i;
        // Only while L exists: with the folder gone, "c:\l" would keep its written lower case and
        // differ from the expected host path.
        if (fs::exists(l)) {
            EXPECT_EQ(HostPath("c:\\l\\NEW.TXT"), steps[i].host) << "step " << i;
        }
    }
}

// Within one DriveScope (one update run) a folder is looked at once, but a new
// name in it still follows what the folder holds, and a folder that was not
// there when first looked at is found once it is made.
TEST(HostPathTest, WithinOneScopeNewNamesStillFollowTheFolder) {
    TempPrefix p;
    const std::string c = p.DriveC();
    // The scope stays alive for the whole test, so each lookup below runs inside one scope.
    DriveScope scope;
    EXPECT_EQ(HostPath("C:\\L\\NEW.TXT"), c + "/L/NEW.TXT");
    p.MakeDir("C:\\l");
    // C:\L was missing at the first lookup; the folder made afterwards as "l" must still be found,
    // and the missing file name keeps its written case.
    EXPECT_EQ(HostPath("C:\\L\\NEW.TXT"), c + "/l/NEW.TXT");
    TempPrefix::WriteHostFile(c + "/l/New.txt", "");
    EXPECT_EQ(HostPath("C:\\L\\NEW.TXT"), c + "/l/New.txt");
    fs::remove(c + "/l/New.txt");
    EXPECT_EQ(HostPath("C:\\L\\NEW.TXT"), c + "/l/NEW.TXT");
    TempPrefix::WriteHostFile(c + "/l/new.TXT", "");
    // The lower-case spelling of the folder reaches the same entry, and new.TXT is now the only
    // case-insensitive match for NEW.TXT.
    EXPECT_EQ(HostPath("c:\\l\\NEW.TXT"), c + "/l/new.TXT");
}

TEST(HostPathTest, RelativeNamesFollowTheCurrentFolder) {
    TempPrefix p;
    const std::string c = p.DriveC();
    ChangeDir cd(c + "/windows");
    // The current folder is given back in its Windows form.
    EXPECT_EQ(CurrentDirectory(), "C:\\windows");
    EXPECT_EQ(HostPath("SYSTEM32\\x.dll"), c + "/windows/system32/x.dll");
    EXPECT_EQ(HostPath("..\\Other"), c + "/Other");
    // A leading backslash starts at the root of the current drive, not the current folder.
    EXPECT_EQ(HostPath("\\windows"), c + "/windows");  // root of the current drive
    // A drive letter without a backslash continues from the current folder when it names the
    // current drive, and from that drive's root otherwise, as the Z: case shows.
    EXPECT_EQ(HostPath("c:system32"), c + "/windows/system32");
    EXPECT_EQ(HostPath("z:usr"), "/usr");  // another drive: from its root
}

// Without the dosdevices folder, C: still maps to drive_c and Z: to the host root, every other
// letter is unmapped, and WinPath applies the same two mappings in reverse.
TEST(HostPathTest, WithoutDosdevicesCIsDriveCAndZIsRoot) {
    TempPrefix p;
    fs::remove_all(p.Dir() + "/dosdevices");
    EXPECT_EQ(HostPath("C:\\Windows"), p.DriveC() + "/windows");
    EXPECT_EQ(HostPath("Z:\\usr"), "/usr");
    EXPECT_EQ(HostPath("D:\\x"), "");
    EXPECT_EQ(WinPath(p.DriveC() + "/windows/system32"), "C:\\windows\\system32");
    EXPECT_EQ(WinPath("/usr/lib"), "Z:\\usr\\lib");
}

// A host path under several drives takes the one with the longest prefix: ddrive/deeper/x is under
// D: and E:, and E: wins. The prefix must end at a component boundary, so ddrivex goes to Z:
// rather than D:.
TEST(WinPathTest, TakesTheDriveWithTheLongestPrefix) {
    TempPrefix p;
    p.MapDrive('d', p.Root() + "/ddrive");
    p.MapDrive('e', p.Root() + "/ddrive/deeper");
    fs::create_directories(p.Root() + "/ddrive/deeper/x");
    struct Case {
        std::string host;
        std::optional<std::string> win;
    } cases[] = {
        {p.DriveC() + "/windows/system32", "C:\\windows\\system32"},
        {p.DriveC(), "C:\\"},
        {p.DriveC() + "/new folder/f.txt", "C:\\new folder\\f.txt"},
        {p.Root() + "/ddrive/a.txt", "D:\\a.txt"},
        {p.Root() + "/ddrive/deeper/x", "E:\\x"},
        {p.Root() + "/ddrivex", "Z:" + Backslashed(p.Root() + "/ddrivex")},  // not inside D:
        {"/usr/bin/env", "Z:\\usr\\bin\\env"},
        {"/", "Z:\\"},
        {p.DriveC() + "/windows/../windows//system32/", "C:\\windows\\system32"},
    };
    // WinPath returns an optional; each case here is expected to yield a name, while an unmapped
    // path yields nullopt.
    for (const auto& k : cases) EXPECT_EQ(WinPath(k.host), k.win) << k.host;
    // A relative host path is taken from the current folder.
    ChangeDir cd(p.DriveC());
    EXPECT_EQ(WinPath("windows"), "C:\\windows");
}

TEST(WinPathTest, UnmappedHostPathsGetTheUnixForm) {
    TempPrefix p;
    fs::remove(p.Dir() + "/dosdevices/z:");
    EXPECT_EQ(WinPath("/usr/lib"), std::nullopt);
    EXPECT_EQ(WinName("/usr/lib"), "\\\\?\\unix\\usr\\lib");
    EXPECT_EQ(HostPath(WinName("/usr/lib")), "/usr/lib");
    EXPECT_EQ(WinName(p.DriveC() + "/windows"), "C:\\windows");
}

TEST(SystemTest, FoldersAndOwnModule) {
    TempPrefix p;
    EXPECT_EQ(SystemDirectory(), "C:\\windows\\system32");
    EXPECT_EQ(WindowsDirectory(), "C:\\windows");
    EXPECT_EQ(HostPath(SystemDirectory()), p.DriveC() + "/windows/system32");
    const std::string me = ModuleFileName();
    // The module name sits on Z: and uses backslashes only; mapped back it must equal the resolved
    // target of /proc/self/exe.
    EXPECT_EQ(me.rfind("Z:\\", 0), 0u) << me;
    EXPECT_EQ(me.find('/'), std::string::npos) << me;
    EXPECT_EQ(HostPath(me), Real("/proc/self/exe"));
    {
        ChangeDir cd(p.DriveC());
        EXPECT_EQ(CurrentDirectory(), "C:\\");
    }
}

// A new thread starts with last error 0, and its SetLastError(2) leaves the main thread's 5 as it
// was.
TEST(ErrorsTest, LastErrorIsPerThread) {
    SetLastError(5);
    uint32_t other = 99;
    std::thread([&] { other = GetLastError(); SetLastError(2); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}

TEST(ErrorsTest, SystemTextsAreWordedAsTheSystemGivesThem) {
    EXPECT_EQ(SystemMessage(2), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(SystemMessage(5), "Access is denied.\r\n");
    EXPECT_EQ(SystemMessage(1155), "No application is associated with the specified file for this operation.\r\n");
    // Inserts name the subject given, else "the file"; never shown raw.
    EXPECT_EQ(SystemMessage(193), "The file is not a valid Win32 application.\r\n");
    EXPECT_EQ(SystemMessage(193, "C:\\App\\a b.exe"), "C:\\App\\a b.exe is not a valid Win32 application.\r\n");
    // Code 2's text has no insert, so the subject given is ignored.
    EXPECT_EQ(SystemMessage(2, "C:\\App\\x.exe"), "The system cannot find the file specified.\r\n");
    // Codes without a text give an empty string.
    EXPECT_EQ(SystemMessage(37), "");
    EXPECT_EQ(SystemMessage(99999), "");
    // Every code the services can produce has a text: one sentence, then CR LF.
    for (uint32_t code : {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES,
                          ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_BAD_FORMAT,
                          ERROR_INVALID_DATA, ERROR_OUTOFMEMORY, ERROR_WRITE_PROTECT, ERROR_NOT_READY,
                          ERROR_WRITE_FAULT, ERROR_READ_FAULT, ERROR_GEN_FAILURE, ERROR_SHARING_VIOLATION,
                          ERROR_LOCK_VIOLATION, ERROR_HANDLE_EOF, ERROR_HANDLE_DISK_FULL, ERROR_NOT_SUPPORTED,
                          ERROR_FILE_EXISTS, ERROR_INVALID_PARAMETER, ERROR_BROKEN_PIPE, ERROR_DISK_FULL,
                          ERROR_INVALID_NAME, ERROR_DIR_NOT_EMPTY, ERROR_BAD_EXE_FORMAT, ERROR_ALREADY_EXISTS,
                          ERROR_FILENAME_EXCED_RANGE, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_DIRECTORY,
                          ERROR_NO_ASSOCIATION, ERROR_BADKEY, ERROR_CANTOPEN, ERROR_CANTREAD, ERROR_CANTWRITE,
                          ERROR_KEY_DELETED}) {
        // Each text must end with ".\r\n" and hold no earlier newline, so it is a single line.
        const std::string t = SystemMessage(code);
        ASSERT_GE(t.size(), 4u) << code;
        EXPECT_EQ(t.substr(t.size() - 3), ".\r\n") << code;
        EXPECT_EQ(t.find('\n'), t.size() - 1) << code;
    }
}

// Each %N with one or more digits is replaced by the subject; an empty subject becomes "the file",
// capitalised at the start of the text or after a full stop. A closed "!...!" format after the
// digits is dropped with the insert, as "%3!s!" shows.
TEST(ErrorsTest, InsertsAreFilledWithTheSubject) {
    struct Case {
        const char* text;
        const char* subject;
        const char* filled;
    } cases[] = {
        {"%1 is not a valid Win32 application.\r\n", "C:\\a.exe", "C:\\a.exe is not a valid Win32 application.\r\n"},
        {"%1 is not a valid Win32 application.\r\n", "", "The file is not a valid Win32 application.\r\n"},
        {"Cannot open %1.", "", "Cannot open the file."},
        {"Done. %1 failed.", "", "Done. The file failed."},
        {"Insert %2 (%3!s!) into drive %1.", "X", "Insert X (X) into drive X."},
        {"%12 and %99 are inserts", "a", "a and a are inserts"},
        // Not inserts: a percent sign, %0, %% and %n stay as they are.
        {"100% sure, %0 %% %n %", "a", "100% sure, %0 %% %n %"},
        {"%%1 is escaped", "a", "%%1 is escaped"},
        // An unclosed format is no format: only the digits are the insert.
        {"%1!s is", "a", "a!s is"},
        {"", "a", ""},
    };
    // The source text is streamed so a failing case can be identified.
    for (const Case& c : cases) EXPECT_EQ(FillInserts(c.text, c.subject), c.filled) << c.text;
}

// Several errno values share one code: EACCES, EPERM and EISDIR all give 5, and ENOSPC and EDQUOT
// both give 112; errno 0 gives 0.
TEST(ErrorsTest, ErrnoMapsToWin32Codes) {
    struct Case {
        int err;
        uint32_t code;
    } cases[] = {
        {0, 0}, {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EISDIR, 5}, {EMFILE, 4},
        {EBADF, 6}, {ENOMEM, 8}, {EROFS, 19}, {ETXTBSY, 32}, {EEXIST, 80}, {ENOSPC, 112},
        {EDQUOT, 112}, {ENAMETOOLONG, 206}, {ENOTEMPTY, 145}, {EINVAL, 87}, {ENOEXEC, 193}, {EIO, 31},
    };
    for (const auto& k : cases) EXPECT_EQ(Win32FromErrno(k.err), k.code) << k.err;
}

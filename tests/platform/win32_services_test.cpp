// The Win32 platform services against the real system (under wine here): the
// registry, ini files, version resources of the PE fixtures, process starts,
// share modes and file replacement.
#include "platform/win32/win32api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/safefiles.h"
#include "platform/system.h"
#include "platform/version.h"
#include "toolkit/exception.h"
#include "toolkit/registry.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

// Everything before the last backslash; a name without one is returned whole, since substr takes
// npos as the end.
std::string Folder(const std::string& name) { return name.substr(0, name.find_last_of('\\')); }

// The PE fixtures, built beside the tests: <tests>\fixtures\pe\.
std::string Fixture(const std::string& name) { return Folder(ModuleFileName()) + "\\fixtures\\pe\\" + name; }

// A folder of its own under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        wchar_t buf[MAX_PATH + 1];
        // GetTempPathW returns the length without the terminating NUL, and its path ends in a
        // backslash, so the folder name is appended directly.
        const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
        // The process id and a counter that grows with each TempFolder keep the folders of one
        // run, and of runs side by side, apart.
        FDir = win::Utf8(buf, n) + "upd-test-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++sCount);
        fs::create_directories(fs::path(win::Wide(FDir)));
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(fs::path(win::Wide(FDir)), ec);
    }
    std::string operator/(const std::string& name) const { return FDir + "\\" + name; }
    const std::string& Dir() const { return FDir; }

    static void Write(const std::string& name, const std::string& content) {
        std::ofstream(fs::path(win::Wide(name)), std::ios::binary) << content;
    }
    static std::string Read(const std::string& name) {
        std::ifstream in(fs::path(win::Wide(name)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static inline int sCount = 0;
    std::string FDir;
};

// ---- registry ---------------------------------------------------------------

class RegistryTest : public ::testing::Test {
protected:
    // One key per process under the current user, so that runs side by side do not share values.
    const std::string Path = "Software\\UpdaterTests\\Win32-" + std::to_string(GetCurrentProcessId());
    plat::HKEY Key = 0;
    // ASSERT in SetUp stops the test when the key cannot be created.
    void SetUp() override { ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Path, &Key), ERROR_SUCCESS); }
    void TearDown() override {
        RegCloseKey(Key);
        // The system call needs a real ::HKEY; the value goes through int32_t before widening to
        // intptr_t, so its high bit is sign-extended the way the system defines its predefined
        // keys.
        RegDeleteTreeW(reinterpret_cast<::HKEY>(static_cast<intptr_t>(static_cast<int32_t>(HKEY_CURRENT_USER))),
                       win::Wide(Path).c_str());
    }
};

TEST_F(RegistryTest, EachTypeReadsBackAsWritten) {
    struct Case {
        const char* name;
        uint32_t type;
        std::string written;
        std::string read;  // texts come back with their NUL, as the ANSI functions give them
    } cases[] = {
        {"text", REG_SZ, "C:\\Program Files\\Demo", std::string("C:\\Program Files\\Demo") + '\0'},
        {"umlauts", REG_SZ, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC", std::string("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC") + '\0'},
        {"expand", REG_EXPAND_SZ, "%SystemRoot%\\x", std::string("%SystemRoot%\\x") + '\0'},
        {"multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6), std::string("a\0bc\0\0", 6)},
        {"dword", REG_DWORD, std::string("\x2a\x00\x00\x00", 4), std::string("\x2a\x00\x00\x00", 4)},
        {"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8),
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"binary", REG_BINARY, std::string("\x00\xff\x10", 3), std::string("\x00\xff\x10", 3)},
        {"", REG_SZ, "default value", std::string("default value") + '\0'},
    };
    // The explicit lengths in the table (6, 4, 8 and 3) keep embedded NULs that a plain const
    // char* constructor would cut at the first one. The empty name addresses the key's default
    // value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegSetValueEx(Key, c.name, c.type, c.written), ERROR_SUCCESS);
        uint32_t type = 0;
        std::string data;
        ASSERT_EQ(RegQueryValueEx(Key, c.name, &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.read);
    }
    // Read through a second handle from the root: the values are in the system's registry.
    plat::HKEY again = 0;
    // A fresh handle from the root: what is read comes from the registry and not from the first
    // handle. Passing nullptr for the type asks only for the data.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Path, &again), ERROR_SUCCESS);
    std::string data;
    EXPECT_EQ(RegQueryValueEx(again, "umlauts", nullptr, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC") + '\0');
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingKeysAndValuesGiveTheSystemsCodes) {
    plat::HKEY k = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Path + "\\Missing", &k), ERROR_FILE_NOT_FOUND);
    // On failure the out key is left at 0.
    EXPECT_EQ(k, 0u);
    std::string data = "unchanged";
    EXPECT_EQ(RegQueryValueEx(Key, "missing", nullptr, &data), ERROR_FILE_NOT_FOUND);

    plat::HKEY sub = 0;
    ASSERT_EQ(RegCreateKeyEx(Key, "One\\Two", &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    std::vector<std::string> names;
    // Creating "One\\Two" makes both levels, but only "One" lies directly under the test key, and
    // only direct subkeys are listed.
    ASSERT_EQ(RegEnumKeys(Key, &names), ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"One"});
}

TEST_F(RegistryTest, TheRegistryClassReadsTextsAndRefusesOtherTypes) {
    ASSERT_EQ(RegSetValueEx(Key, "Path", REG_SZ, "C:\\Apps\\Demo"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(Key, "Count", REG_DWORD, std::string("\x07\x00\x00\x00", 4)), ERROR_SUCCESS);
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("\\" + Path, false));
    EXPECT_EQ(reg.ReadString("Path"), "C:\\Apps\\Demo");
    // A missing value reads as an empty string, without an exception.
    EXPECT_EQ(reg.ReadString("Nothing"), "");
    // A DWORD value must throw ERegistryException, and the message must name the value; reaching
    // the next line means no exception came.
    try {
        reg.ReadString("Count");
        ADD_FAILURE() << "no exception for a DWORD value";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'Count'");
    }
    // The second argument decides whether a missing key is made: with false an absent key fails to
    // open, with true "Made" is created.
    EXPECT_FALSE(reg.OpenKey("\\" + Path + "\\Absent", false));
    EXPECT_TRUE(reg.OpenKey("\\" + Path + "\\Made", true));
}

// ---- ini files ----------------------------------------------------------------

TEST(ProfileTest, ReadsWithTheSystemsRules) {
    TempFolder t;
    const std::string ini = t / "Update.ini";
    // Keys and values with spaces around them, quoted values, a long value, UTF-8 text, and the
    // same key in a second section.
    TempFolder::Write(ini,
                      "[Startup]\r\n"
                      "  AppName =  Demo.exe  \r\n"
                      "Quoted=\"  spaced  \"\r\n"
                      "Single='x'\r\n"
                      "Long=abcdefghij\r\n"
                      "Name=Gr\xC3\xB6\xC3\x9F" "e\r\n"
                      "[Other]\r\n"
                      "AppName=Wrong.exe\r\n");
    struct Case {
        const char* section;
        const char* key;
        size_t buffer;
        const char* expected;
    } cases[] = {
        {"Startup", "AppName", 2048, "Demo.exe"},
        {"STARTUP", "appname", 2048, "Demo.exe"},
        {"Startup", "Quoted", 2048, "  spaced  "},
        {"Startup", "Single", 2048, "x"},
        {"Startup", "Long", 5, "abcd"},
        {"Startup", "Name", 2048, "Gr\xC3\xB6\xC3\x9F" "e"},
        {"Startup", "Missing", 2048, "default"},
        {"Nowhere", "AppName", 2048, "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // Spaces around keys and values are trimmed, and one pair of double or single quotes is
        // removed while the spaces inside stay. Section and key match in any case, and a missing
        // section or key gives the default. A buffer of 5 holds four characters and the NUL, hence
        // "abcd".
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "default", ini, c.buffer), c.expected);
    }
    // A missing file gives the default as well.
    EXPECT_EQ(GetPrivateProfileString("Startup", "AppName", "none", t / "Absent.ini"), "none");
}

// ---- version resources ------------------------------------------------------

std::string QueryText(const std::string& block, const std::string& path) {
    const void* p = nullptr;
    uint32_t len = 0;
    if (!VerQueryValue(block.data(), path, &p, &len)) return "<none>";
    // len counts the terminating NUL, and len - 1 drops it.
    return std::string(static_cast<const char*>(p), len - 1);
}

// A file saved in the user's ANSI code page (cp1252 here) reads as the system
// reads it for that user, although this program's own code page is UTF-8; a
// changed file is read again, and the copy made for it goes with the program.
TEST(ProfileTest, AFileNotInUtf8IsReadInTheUsersAnsiCodePage) {
    // Every expected value below rests on code page 1252; the message tells why the test stops
    // otherwise.
    ASSERT_EQ(AnsiCodePage(), 1252u) << "the test prefix's user locale is not Western European";
    TempFolder t;
    const std::string ini = t / "Ansi.ini";
    // The value is stored as single-byte text in the user's code page; it must come back as UTF-8.
    TempFolder::Write(ini, "[Program Files]\r\nQty=1\r\n0=Gr\xF6\xDF" "e.txt\r\n");
    EXPECT_EQ(GetPrivateProfileString("Program Files", "0", "", ini), "Gr\xC3\xB6\xC3\x9F" "e.txt");
    // Keys come back in the order they stand in the file.
    EXPECT_EQ(GetPrivateProfileKeys("Program Files", ini), (std::vector<std::string>{"Qty", "0"}));
    // The rewrite after a short pause must be read again and not served from the first read.
    Sleep(20);
    TempFolder::Write(ini, "[Program Files]\r\nQty=1\r\n0=\x80 and more\r\n");
    EXPECT_EQ(GetPrivateProfileString("Program Files", "0", "", ini), "\xE2\x82\xAC and more");
    // A file in UTF-8 again is taken as UTF-8, not as ANSI text.
    TempFolder::Write(ini, "[Program Files]\r\nQty=1\r\n0=Gr\xC3\xB6\xC3\x9F" "e.txt\r\n");  // UTF-8 again
    EXPECT_EQ(GetPrivateProfileString("Program Files", "0", "", ini), "Gr\xC3\xB6\xC3\x9F" "e.txt");
}

TEST(VersionTest, ReadsThePeFixturesThroughTheSystem) {
    for (const char* file : {"version_en64.exe", "version_en32.exe"}) {
        SCOPED_TRACE(file);
        // Preset to 7, so that reading 0 afterwards shows the call wrote it.
        uint32_t handle = 7;
        const uint32_t size = GetFileVersionInfoSize(Fixture(file), &handle);
        ASSERT_GT(size, 0u);
        EXPECT_EQ(handle, 0u);
        std::string block(size, '\0');
        ASSERT_TRUE(GetFileVersionInfo(Fixture(file), 0, size, block.data()));

        EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040904E4\\CompanyName"), "Acme Widgets");
        // Block names and value names match in any case.
        EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040904e4\\companyname"), "Acme Widgets");
        EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040904E4\\Comments"),
                  "First line, second part. Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC" "5");
        EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040904E4\\NoSuchValue"), "<none>");

        const void* p = nullptr;
        uint32_t len = 0;
        ASSERT_TRUE(VerQueryValue(block.data(), "\\", &p, &len));
        // The root path "\\" gives the fixed-size structure. It is copied out with memcpy rather
        // than read through a cast pointer.
        ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, p, sizeof fixed);
        EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
        // The MS word holds the first two parts and the LS word the last two, one per 16-bit half:
        // 0x00010002 and 0x00030004 make 1.2.3.4.
        EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
        EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);

        ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &len));
        ASSERT_EQ(len, 4u);
        uint32_t translation;
        std::memcpy(&translation, p, 4);
        // Read as a little-endian 32-bit value, the pair has language 0x0409 in its low half and
        // code page 0x04E4 in its high half, the same pair that forms the block name "040904E4".
        EXPECT_EQ(translation, 0x04E40409u);
    }
}

TEST(VersionTest, AFileWithoutVersionInformationHasNone) {
    uint32_t handle = 0;
    // A file without resources and a file that does not exist both report size 0.
    EXPECT_EQ(GetFileVersionInfoSize(Fixture("noresources64.exe"), &handle), 0u);
    EXPECT_EQ(GetFileVersionInfoSize(Fixture("absent.exe"), &handle), 0u);
    EXPECT_EQ(ExtractIcon(Fixture("noresources64.exe"), 0), nullptr);
}

// Only disk files are read: a device name (NUL, with any extension) and a
// folder have no version information and no icon.
TEST(VersionTest, DevicesAndFoldersHaveNone) {
    // A device name stays a device with a folder and an extension in front of it.
    for (const char* name : {"NUL", "C:\\Apps\\NUL.exe", "C:\\windows"}) {
        EXPECT_EQ(GetFileVersionInfoSize(name, nullptr), 0u) << name;
        char block[64];
        EXPECT_FALSE(plat::GetFileVersionInfo(name, 0, sizeof block, block)) << name;
        EXPECT_EQ(ExtractIcon(name, 0), nullptr) << name;
    }
    // The real fixture still reads, so the zeros above are not the result of a general failure.
    EXPECT_GT(GetFileVersionInfoSize(Fixture("version_en64.exe"), nullptr), 0u);
}

TEST(VersionTest, ExtractsIconGroupsAsIcoImages) {
    plat::HICON icon = ExtractIcon(Fixture("icons64.exe"), 0);
    ASSERT_NE(icon, nullptr);
    // At least the six bytes of an .ico header: the reserved, type and count words, the first two
    // stored little-endian as 0 and 1.
    ASSERT_GE(icon->Ico.size(), 6u);
    EXPECT_EQ(icon->Ico.substr(0, 4), std::string("\0\0\1\0", 4));  // an .ico header
    EXPECT_GT(icon->Width, 0);
    // An index past the file's icon groups gives nullptr.
    EXPECT_EQ(ExtractIcon(Fixture("icons64.exe"), 99), nullptr);
}

// ---- processes and error texts ----------------------------------------------

TEST(ProcessTest, StartFailuresCarryTheSystemsCodeAndText) {
    TempFolder t;
    TempFolder::Write(t / "NotAProgram.exe", "just text, no program");
    struct Case {
        std::string commandLine;
        uint32_t code;
    } cases[] = {
        {"\"" + (t / "Missing.exe") + "\" /go", ERROR_FILE_NOT_FOUND},
        {"\"" + (t / "NotAProgram.exe") + "\"", ERROR_BAD_EXE_FORMAT},
        {"", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        ProcessInfo info;
        // A missing program, a text file with a program's extension, and an empty command line
        // each fail with the system's code.
        EXPECT_FALSE(CreateProcess(c.commandLine, &info));
        EXPECT_EQ(plat::GetLastError(), c.code);
        // A failed start leaves Pid at -1.
        EXPECT_EQ(info.Pid, -1);
    }
    // The system's own wording (wine words some texts differently from Windows),
    // one line with its CR LF, inserts filled with the subject, never raw.
    const std::string missing = SystemMessage(ERROR_FILE_NOT_FOUND), bad = SystemMessage(ERROR_BAD_EXE_FORMAT);
    EXPECT_GT(missing.size(), 2u);
    EXPECT_EQ(missing.substr(missing.size() - 2), "\r\n");
    EXPECT_EQ(bad.find('%'), std::string::npos) << bad;
    EXPECT_NE(bad.find("the file"), std::string::npos) << bad;
    const std::string named = SystemMessage(ERROR_BAD_EXE_FORMAT, "C:\\x\\NotAProgram.exe");
    EXPECT_NE(named.find("C:\\x\\NotAProgram.exe"), std::string::npos) << named;
    EXPECT_EQ(named.find('%'), std::string::npos) << named;
    EXPECT_NE(missing, bad);
    // A code the system has no text for gives an empty string.
    EXPECT_EQ(SystemMessage(0xDEADBEEF), "");
}

TEST(ProcessTest, AStartedProgramIsWaitedForWithItsExitCode) {
    ProcessInfo info;
    ASSERT_TRUE(CreateProcess("\"" + SystemDirectory() + "\\cmd.exe\" /c exit 7", &info));
    EXPECT_EQ(WaitForProcess(info), 7u);
    // A second wait gives all ones, because the first one has already collected the exit code.
    EXPECT_EQ(WaitForProcess(info), 0xFFFFFFFFu);  // collected once
    CloseProcess(info);
    // CloseProcess puts Pid back to -1.
    EXPECT_EQ(info.Pid, -1);
}

TEST(ProcessTest, ProcessRunningTellsARunningProcessFromAnEndedOne) {
    ProcessInfo info;
    ASSERT_TRUE(CreateProcess("\"" + SystemDirectory() + "\\cmd.exe\" /c exit 0", &info));
    // Here Pid holds the process handle's value; it is cast back to a HANDLE to ask for the
    // process id.
    const DWORD id = GetProcessId(reinterpret_cast<HANDLE>(info.Pid));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(WaitForProcess(info), 0u);
    CloseProcess(info);
    EXPECT_FALSE(ProcessRunning(id));
    EXPECT_TRUE(ProcessRunning(GetCurrentProcessId()));
    // Id 0 never counts as running.
    EXPECT_FALSE(ProcessRunning(0));
}

TEST(ProcessTest, ShellOpenOfAMissingDocumentFails) {
    TempFolder t;
    EXPECT_FALSE(ShellOpen(t / "Reason For Update.txt"));
    EXPECT_EQ(plat::GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The viewer of an opened document is up before ShellOpen returns, and the
// window the user worked in has the foreground again: what the program asks
// next comes up above the viewer, not behind it. The viewer is wine's notepad
// as the chosen opener (the test prefix associates no program with .txt).
TEST(ProcessTest, ShellOpenGivesTheForegroundBackOnceTheViewerIsUp) {
    TempFolder t;
    const std::string doc = t / "Reason For Update.txt";
    TempFolder::Write(doc, "why\r\n");
    // A visible top-level window that plays the program's window, to check the foreground against.
    HWND own = CreateWindowExW(0, L"STATIC", L"Updater", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(own, nullptr);
    // Dispatches every pending message, so that foreground changes take effect before they are
    // checked.
    auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    };
    const std::string notepad = WindowsDirectory() + "\\notepad.exe";
    // The test points UPDATER_OPENER at notepad as the program that opens the document.
    _putenv_s("UPDATER_OPENER", notepad.c_str());
    SetForegroundWindow(own);
    pump();
    ASSERT_EQ(GetForegroundWindow(), own);
    ASSERT_TRUE(ShellOpen(doc)) << plat::GetLastError();
    HWND viewer = FindWindowW(L"Notepad", nullptr);
    EXPECT_NE(viewer, nullptr) << "the viewer is not up yet";
    EXPECT_TRUE(viewer && IsWindowVisible(viewer)) << "the viewer's window is not shown yet";
    EXPECT_EQ(GetForegroundWindow(), own);
    // The program's window lies above the viewer's (the list runs from the top down).
    bool viewerBelow = false;
    // GW_HWNDNEXT walks the window list from the program's window downward, so meeting the viewer
    // means it lies below; with no viewer the loop does not run.
    for (HWND h = GetWindow(own, GW_HWNDNEXT); h && viewer; h = GetWindow(h, GW_HWNDNEXT))
        viewerBelow = viewerBelow || h == viewer;
    EXPECT_TRUE(viewerBelow) << "the viewer lies above the program's window";
    pump();
    EXPECT_EQ(GetForegroundWindow(), own);
    // Closed in any case, also when it came up late.
    for (int i = 0; !viewer && i < 100; ++i, Sleep(50)) viewer = FindWindowW(L"Notepad", nullptr);
    if (viewer) {
        DWORD pid = 0;
        GetWindowThreadProcessId(viewer, &pid);
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(p, 0);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }
    // Under the C runtime, an empty value removes the variable from the environment.
    _putenv_s("UPDATER_OPENER", "");  // removed
    DestroyWindow(own);
}

// ---- files ------------------------------------------------------------------

TEST(FilesTest, ShareModesAreTheSystems) {
    TempFolder t;
    const std::string name = t / "App.exe";
    TempFolder::Write(name, "content");
    FileService& f = Files();
    struct Case {
        const char* name;
        Share first;
        bool secondIsCreate;
        Share second;
        bool secondOpens;
    } cases[] = {
        {"readers share reading", Share::Read, false, Share::Read, true},
        {"a reader that lets others read refuses a writer", Share::Read, true, Share::Read, false},
        {"no sharing refuses every other open", Share::None, false, Share::ReadWrite, false},
        {"full sharing lets readers in", Share::ReadWrite, false, Share::ReadWrite, true},
        {"a writer shares with nobody, not even a reader with full sharing", Share::ReadWrite, true, Share::Read,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileHandle a = f.OpenRead(name, c.first);
        ASSERT_NE(a, kInvalidHandle);
        FileHandle b = c.secondIsCreate ? f.Create(name) : f.OpenRead(name, c.second);
        // The error is read at once, before the later calls can overwrite it.
        const uint32_t error = plat::GetLastError();
        EXPECT_EQ(b != kInvalidHandle, c.secondOpens);
        // An open that is refused must fail with a sharing violation and no other code.
        if (b == kInvalidHandle)
            EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
        else
            f.Close(b);
        f.Close(a);
    }
    // A file being written is shared with nobody.
    FileHandle w = f.Create(t / "New.bin");
    ASSERT_NE(w, kInvalidHandle);
    // A file opened by Create refuses even a reader that shares everything.
    EXPECT_EQ(f.OpenRead(t / "New.bin", Share::ReadWrite), kInvalidHandle);
    EXPECT_EQ(plat::GetLastError(), ERROR_SHARING_VIOLATION);
    f.Close(w);
}

TEST(FilesTest, WritesReadsTimesAndReplaces) {
    TempFolder t;
    FileService& f = Files();
    const std::string deep = t / "A\\B\\C";
    ASSERT_TRUE(f.ForceDirectories(deep));
    EXPECT_TRUE(f.DirectoryExists(deep));
    EXPECT_FALSE(f.FileExists(deep));

    const std::string tmp = deep + "\\App.exe.tmp", dest = deep + "\\App.exe";
    TempFolder::Write(dest, "old content");
    const std::string data(100'000, 'x');
    FileHandle h = f.CreateNew(tmp);
    ASSERT_NE(h, kInvalidHandle);
    // CreateNew fails for a name that already exists.
    EXPECT_EQ(f.CreateNew(tmp), kInvalidHandle);  // it exists now
    EXPECT_EQ(f.Write(h, data.data(), static_cast<int64_t>(data.size())), 100'000);
    EXPECT_TRUE(f.Flush(h));
    EXPECT_EQ(f.Size(h), 100'000);
    const FileTime when = FileTimeFromUnix(1'700'000'000, 0);
    EXPECT_TRUE(f.SetLastWriteTime(h, when));
    FileTime got;
    EXPECT_TRUE(f.GetLastWriteTime(h, got));
    // The time set on the handle reads back unchanged.
    EXPECT_EQ(got, when);
    EXPECT_TRUE(f.Close(h));
    // Closing the invalid handle fails and sets ERROR_INVALID_HANDLE.
    EXPECT_FALSE(f.Close(kInvalidHandle));
    EXPECT_EQ(plat::GetLastError(), ERROR_INVALID_HANDLE);

    ASSERT_TRUE(f.MoveReplace(tmp, dest));  // replaces the old file
    EXPECT_EQ(TempFolder::Read(dest), data);
    EXPECT_FALSE(f.FileExists(tmp));
    EXPECT_TRUE(f.GetLastWriteTime(dest, got));
    // MoveReplace keeps the write time of the moved file.
    EXPECT_EQ(got, when);
    EXPECT_EQ(f.FileNames(deep), std::vector<std::string>{"App.exe"});
    // The temporary folder holds only the folder A, so the list is empty.
    EXPECT_EQ(f.FileNames(t.Dir()), std::vector<std::string>{});  // folders are not listed

    // Read back in pieces, then the end.
    h = f.OpenRead(dest, Share::Read);
    char buf[70'000];
    // 100'000 bytes read with a 70'000-byte buffer give 70'000, then the other 30'000, then 0 at
    // the end.
    EXPECT_EQ(f.Read(h, buf, sizeof buf), 70'000);
    EXPECT_EQ(f.Read(h, buf, sizeof buf), 30'000);
    EXPECT_EQ(f.Read(h, buf, sizeof buf), 0);
    f.Close(h);

    EXPECT_TRUE(f.DeleteFile(dest));
    EXPECT_FALSE(f.DeleteFile(dest));
    EXPECT_EQ(plat::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(f.OpenRead(t / "Nowhere\\x.txt", Share::Read), kInvalidHandle);
    // A missing folder on the path gives ERROR_PATH_NOT_FOUND, where a missing file gives
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(plat::GetLastError(), ERROR_PATH_NOT_FOUND);
}

// The same cases as the POSIX build's test, with the system's own codes.
TEST(FilesTest, RemoveFolderRemovesOnlyAnEmptyFolder) {
    TempFolder t;
    FileService& f = Files();
    ASSERT_TRUE(f.ForceDirectories(t / "Made\\Deep"));
    TempFolder::Write(t / "Made\\Deep\\kept.txt", "x");
    EXPECT_FALSE(f.RemoveFolder(t / "Made\\Deep"));
    EXPECT_EQ(plat::GetLastError(), ERROR_DIR_NOT_EMPTY);
    // A trailing backslash is accepted; Made still holds Deep, so it is not empty.
    EXPECT_FALSE(f.RemoveFolder(t / "Made\\"));
    EXPECT_EQ(plat::GetLastError(), ERROR_DIR_NOT_EMPTY);
    ASSERT_TRUE(f.DeleteFile(t / "Made\\Deep\\kept.txt"));
    EXPECT_TRUE(f.RemoveFolder(t / "Made\\Deep\\"));
    EXPECT_TRUE(f.RemoveFolder(t / "Made"));
    EXPECT_FALSE(f.DirectoryExists(t / "Made"));
    EXPECT_FALSE(f.RemoveFolder(t / "Made"));
    EXPECT_EQ(plat::GetLastError(), ERROR_FILE_NOT_FOUND);
    TempFolder::Write(t / "file.txt", "x");
    EXPECT_FALSE(f.RemoveFolder(t / "file.txt"));
    // A file passed as a folder fails with ERROR_DIRECTORY and is left in place.
    EXPECT_EQ(plat::GetLastError(), ERROR_DIRECTORY);
    EXPECT_TRUE(f.FileExists(t / "file.txt"));
}

TEST(FilesTest, LocalDosDateTimesRoundTripInTwoSecondSteps) {
    // 1'700'000'001.5 seconds; DOS times count seconds in twos, so the round trip through local
    // time gives 1'700'000'000.
    const FileTime t = FileTimeFromUnix(1'700'000'001, 500'000'000);
    const uint32_t dos = FileTimeToLocalDosDateTime(t);
    ASSERT_NE(dos, 0u);
    EXPECT_EQ(UnixFromFileTime(LocalDosDateTimeToFileTime(dos)), 1'700'000'000);
    EXPECT_EQ(FileTimeToLocalDosDateTime(FileTimeFromUnix(0)), 0u);  // 1970 is before what DOS times hold
}

// ---- system folders -----------------------------------------------------------

TEST(FilesTest, AReadOnlyFileIsDeletedAsAnyOther) {
    TempFolder t;
    const std::string name = t / "from a CD.txt";
    TempFolder::Write(name, "old");
    // The file is made read-only before deleting; DeleteFile must still remove it.
    ASSERT_TRUE(SetFileAttributesW(win::Wide(name).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(Files().DeleteFile(name)) << plat::GetLastError();
    EXPECT_FALSE(Files().FileExists(name));

    // One that cannot go for another reason stays, read-only as it was.
    TempFolder::Write(name, "held");
    ASSERT_TRUE(SetFileAttributesW(win::Wide(name).c_str(), FILE_ATTRIBUTE_READONLY));
    // Open for reading with only read sharing, which blocks the delete.
    HANDLE held = CreateFileW(win::Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Files().DeleteFile(name));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    EXPECT_TRUE(Files().FileExists(name));
    // The read-only attribute is still set after the failed delete.
    EXPECT_NE(GetFileAttributesW(win::Wide(name).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Cleared again before the folder is removed.
    SetFileAttributesW(win::Wide(name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A running program (a copy of the system's command interpreter, kept waiting
// for input on a pipe) is in use, and named, until it ends.
TEST(SafeFilesTest, ARunningProgramIsInUseAndNamed) {
    TempFolder t;
    const std::string exe = t / "Holder.exe";
    const std::string idle = t / "idle.txt";
    // A copy of the command interpreter under another name, so that the program found is
    // Holder.exe; TRUE makes the copy fail if the name exists.
    ASSERT_TRUE(CopyFileW(win::Wide(SystemDirectory() + "\\cmd.exe").c_str(), win::Wide(exe).c_str(), TRUE));
    TempFolder::Write(idle, "not open");
    // Inheritable attributes, so that the child receives the pipe's read end and NUL as its
    // standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input = nullptr, feed = nullptr;
    ASSERT_TRUE(CreatePipe(&input, &feed, &inherit, 0));
    // The writing end is kept out of the child; otherwise the child would hold a writer of its
    // own, and closing feed here would not end its input.
    SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = input;
    si.hStdOutput = nul;
    si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    // /k keeps the interpreter running and reading commands from its input.
    std::wstring line = L"\"" + win::Wide(exe) + L"\" /q /k";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    // The child has its own copies now; closing ours leaves feed as the only writer.
    CloseHandle(input);
    CloseHandle(nul);

    std::vector<FileUser> users;
    // Polls up to 100 times, 100 ms apart, until the child shows up as a user of a file.
    for (int i = 0; i < 100 && users.empty(); ++i) {
        Sleep(100);
        users = FindFileUsers({idle, exe});
    }
    // Only the running program is in use; idle.txt, which no one holds open, is not reported.
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].File, exe);
    EXPECT_EQ(users[0].Program, "Holder.exe");
    EXPECT_EQ(users[0].ProcessId, pi.dwProcessId);

    CloseHandle(feed);  // the end of its input ends it
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Once the child has ended, neither file has a user.
    EXPECT_TRUE(FindFileUsers({idle, exe}).empty());
}

TEST(SystemTest, FoldersComeFromTheSystem) {
    // PrefixDir is empty here, and HostPath gives a Windows path back unchanged.
    EXPECT_EQ(PrefixDir(), "");
    const std::string sys = SystemDirectory(), windows = WindowsDirectory();
    // The system folder lies inside the Windows folder and has no trailing backslash.
    EXPECT_EQ(sys.rfind(windows + "\\", 0), 0u) << sys << " / " << windows;
    EXPECT_NE(sys.back(), '\\');
    EXPECT_TRUE(Files().DirectoryExists(sys));
    EXPECT_TRUE(Files().FileExists(ModuleFileName()));
    EXPECT_EQ(HostPath("C:\\x"), "C:\\x");
}

}  // namespace

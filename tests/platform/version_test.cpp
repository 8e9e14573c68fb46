// The version and icon reader against real PE files built by mingw-w64, the
// program's own ELF resource section, and damaged copies.
#include "platform/version.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "tests/common/tempprefix.h"

namespace {

// Builds the Windows-style path that the plat calls take from a fixture name; if the conversion
// fails the result is an empty string, and the tests pass that on as the path.
std::string Fixture(const std::string& name) {
    auto win = plat::WinPath(std::string(UPD_FIXTURES_DIR) + "/" + name);
    return win ? *win : std::string();
}

// Reads a host file whole in binary mode; a missing file yields an empty string, which the icon
// tests assert against before they compare bytes.
std::string ReadHost(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The version block of a file; empty when it has none.
std::vector<char> Block(const std::string& win) {
    // The handle starts at 99 so that the check below proves GetFileVersionInfoSize writes zero to
    // it rather than leaving it untouched.
    uint32_t handle = 99;
    uint32_t size = plat::GetFileVersionInfoSize(win, &handle);
    EXPECT_EQ(handle, 0u);
    // The buffer has exactly the reported size; a size of zero skips the second call and leaves
    // the vector empty, which callers read as no version block.
    std::vector<char> data(size);
    // A failed fill is also reported as empty, so callers cannot tell a file without a block from
    // one whose read failed.
    if (size && !plat::GetFileVersionInfo(win, handle, size, data.data())) data.clear();
    return data;
}

// A text value, or nullopt when the query fails.
std::optional<std::string> Text(const std::vector<char>& block, const std::string& path) {
    const void* p = nullptr;
    uint32_t len = 0;
    if (!plat::VerQueryValue(block.data(), path, &p, &len)) return std::nullopt;
    std::string s(static_cast<const char*>(p));
    // The value is read as a NUL-terminated string, and len must count that terminator: "1.2" must
    // come back with len 4.
    EXPECT_EQ(len, s.size() + 1) << path;
    return s;
}

// Each test gets a fresh TempPrefix; tests write files through it and build host paths from its
// DriveC.
class VersionTest : public ::testing::Test {
protected:
    TempPrefix prefix;
};

// One expected string: the fixture file, the translation table key, the value name and the text
// the query must return.
struct ValueCase {
    const char* file;
    const char* table;
    const char* name;
    const char* value;
};

// Each row queries "\StringFileInfo\<table>\<name>"; the table key is language then code page in
// hex, so 040904E4 is language 0x0409 with code page 0x04E4, the same pair FixedInfoAndTranslation
// reads from Translation.
TEST_F(VersionTest, ReadsEveryStringAsTheResourceSaysIt) {
    const ValueCase cases[] = {
        {"version_en64.exe", "040904E4", "CompanyName", "Acme Widgets"},
        {"version_en64.exe", "040904E4", "FileDescription", "Fixture application"},
        {"version_en64.exe", "040904E4", "FileVersion", "1.2.3.4"},
        {"version_en64.exe", "040904E4", "InternalName", "fixture"},
        {"version_en64.exe", "040904E4", "LegalCopyRight", "Copyright (c) 2024 Acme Widgets"},
        {"version_en64.exe", "040904E4", "OriginalFilename", "Fixture.exe"},
        {"version_en64.exe", "040904E4", "ProductName", "Acme Fixture"},
        {"version_en64.exe", "040904E4", "ProductVersion", "1.2"},
        {"version_en64.exe", "040904E4", "Comments", "First line, second part. Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC" "5"},
        {"version_en64.exe", "040904e4", "buildinfo", "nightly 42"},
        {"version_en32.exe", "040904E4", "FileVersion", "1.2.3.4"},
        {"version_en32.exe", "040904E4", "BuildInfo", "nightly 42"},
        {"version_de32.exe", "040704B0", "ProductName", "Pr\xC3\xBC" "fprogramm"},
        {"version_de32.exe", "040704B0", "LegalCopyright", "\xC2\xA9 Beispiel GmbH"},
        {"version_de32.exe", "040704B0", "FileVersion", "3.0.0.7"},
        {"nofileversion64.exe", "040904E4", "ProductName", "Unversioned"},
    };
    // The block is read again for every row, so each row exercises the whole path from file to
    // value by itself.
    for (const auto& c : cases) {
        auto block = Block(Fixture(c.file));
        ASSERT_FALSE(block.empty()) << c.file;
        EXPECT_EQ(Text(block, std::string("\\StringFileInfo\\") + c.table + "\\" + c.name), c.value)
            << c.file << " " << c.name;
    }
}

// This fixture has an English table with ProductName but no FileVersion; a missing value, a table
// for another translation and a name that only extends a present one must all fail.
TEST_F(VersionTest, MissingValuesAndTablesFailTheQuery) {
    auto block = Block(Fixture("nofileversion64.exe"));
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(Text(block, "\\StringFileInfo\\040904E4\\FileVersion"), std::nullopt);
    EXPECT_EQ(Text(block, "\\StringFileInfo\\040704B0\\ProductName"), std::nullopt);
    EXPECT_EQ(Text(block, "\\StringFileInfo\\040904E4\\ProductNameX"), std::nullopt);
}

TEST_F(VersionTest, FixedInfoAndTranslation) {
    struct {
        const char* file;
        uint32_t ms, ls;
        uint16_t lang, cp;
    } cases[] = {
        {"version_en64.exe", 0x00010002, 0x00030004, 0x0409, 0x04E4},
        {"version_en32.exe", 0x00010002, 0x00030004, 0x0409, 0x04E4},
        {"version_de32.exe", 0x00030000, 0x00000007, 0x0407, 0x04B0},
    };
    for (const auto& c : cases) {
        auto block = Block(Fixture(c.file));
        ASSERT_FALSE(block.empty()) << c.file;
        const void* p;
        uint32_t len;
        // The query "\" returns the fixed part, 52 bytes, which are the thirteen 32-bit fields
        // copied into fixed.
        ASSERT_TRUE(plat::VerQueryValue(block.data(), "\\", &p, &len));
        ASSERT_EQ(len, 52u);
        uint32_t fixed[13];
        std::memcpy(fixed, p, sizeof fixed);
        EXPECT_EQ(fixed[0], 0xFEEF04BDu);
        EXPECT_EQ(fixed[2], c.ms) << c.file;
        EXPECT_EQ(fixed[3], c.ls) << c.file;

        // Translation holds a single language and code page pair of two 16-bit values, 4 bytes in
        // all.
        ASSERT_TRUE(plat::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &len));
        ASSERT_EQ(len, 4u);
        uint16_t tr[2];
        std::memcpy(tr, p, 4);
        EXPECT_EQ(tr[0], c.lang);
        EXPECT_EQ(tr[1], c.cp);
    }
}

TEST_F(VersionTest, FilesWithoutVersionInformation) {
    // Neither fixture has a version resource; the size must be 0, and the handle, preset to 7,
    // must still be cleared.
    for (const char* f : {"noresources64.exe", "icons64.exe"}) {
        uint32_t h = 7;
        EXPECT_EQ(plat::GetFileVersionInfoSize(Fixture(f), &h), 0u) << f;
        EXPECT_EQ(h, 0u);
    }
    // The error code is reset first so that ERROR_FILE_NOT_FOUND can only come from this call; a
    // null handle pointer is accepted.
    plat::SetLastError(0);
    EXPECT_EQ(plat::GetFileVersionInfoSize("C:\\no\\such\\file.exe", nullptr), 0u);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
    // Not an executable at all.
    std::string text = prefix.WriteFile("C:\\readme.txt", "MZ but nothing else");
    // A file that starts with the two bytes MZ but holds nothing more must not be taken for an
    // executable.
    EXPECT_EQ(plat::GetFileVersionInfoSize("C:\\readme.txt", nullptr), 0u);
}

// What `read` gives, run in a child that an alarm ends after five seconds, so
// that a read which blocks fails the test instead of hanging it. -1: it hung.
int InChild(const std::function<int()>& read) {
    // The child runs read and exits with its result; if the alarm fires, the signal ends the
    // child, WIFEXITED is false, and the parent returns -1. Results here are only 0 or 1, so they
    // fit the exit status.
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(5);
        _exit(read());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only regular files are read: a FIFO (that no one writes), a folder, a device
// and a socket have no version information and no icon, and nothing waits on
// them. A link to a regular file is read as that file.
TEST_F(VersionTest, OnlyRegularFilesAreRead) {
    // Every kind is given a .exe name under C:\Kinds, so only the file type, never the name, can
    // decide the result.
    const std::string dir = prefix.DriveC() + "/Kinds";
    std::filesystem::create_directories(dir + "/Folder.exe");
    // Nobody opens the FIFO for writing, so opening it for reading would block; the child's alarm
    // turns such a hang into a failure.
    ASSERT_EQ(mkfifo((dir + "/Fifo.exe").c_str(), 0644), 0);
    // Both devices are reached through symlinks, so the type check has to follow links to see what
    // they point at.
    std::filesystem::create_symlink("/dev/zero", dir + "/Zero.exe");
    std::filesystem::create_symlink("/dev/tty", dir + "/Tty.exe");
    const std::string real = plat::HostPath(Fixture("version_en64.exe"));
    std::filesystem::create_symlink(real, dir + "/Link.exe");
    // Binding a Unix socket leaves a socket file at sockPath; the ASSERT_LT keeps the path and its
    // terminator within sun_path.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = dir + "/Socket.exe";
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    // Each of the three calls runs in its own child, so one that hangs or crashes does not hide
    // the others; every call must report nothing.
    for (const char* name : {"Fifo.exe", "Folder.exe", "Zero.exe", "Tty.exe", "Socket.exe"}) {
        const std::string win = std::string("C:\\Kinds\\") + name;
        EXPECT_EQ(InChild([&] { return plat::GetFileVersionInfoSize(win, nullptr) == 0 ? 0 : 1; }), 0) << name;
        EXPECT_EQ(InChild([&] {
                      char block[64];
                      return plat::GetFileVersionInfo(win, 0, sizeof block, block) ? 1 : 0;
                  }),
                  0)
            << name;
        EXPECT_EQ(InChild([&] { return plat::ExtractIcon(win, 0) ? 1 : 0; }), 0) << name;
    }
    // A link to a real fixture must still be followed and give a nonzero size.
    EXPECT_EQ(InChild([&] { return plat::GetFileVersionInfoSize("C:\\Kinds\\Link.exe", nullptr) > 0 ? 0 : 1; }), 0);
    close(sock);
}

TEST_F(VersionTest, ShortBufferIsRefusedAndNothingIsWrittenPastIt) {
    std::string win = Fixture("version_en64.exe");
    uint32_t size = plat::GetFileVersionInfoSize(win, nullptr);
    ASSERT_GT(size, 100u);
    // Every byte is set to a marker; with given at half the reported size, the call must fail and
    // every byte from given to the end must still hold the marker. The size above 100 keeps given
    // well above zero.
    std::vector<char> buf(size, '\x5a');
    uint32_t given = size / 2;
    EXPECT_FALSE(plat::GetFileVersionInfo(win, 0, given, buf.data()));
    for (size_t i = given; i < buf.size(); ++i) ASSERT_EQ(buf[i], '\x5a') << "written at " << i;
}

// The .ico file the icon group was built from: the rebuilt icon must match it byte for byte.
TEST_F(VersionTest, IconGroupsComeBackAsTheIcoFilesTheyWereMadeFrom) {
    // The expected icons are the .ico files read from the host's source and fixture directories.
    std::string updaterIco = ReadHost(std::string(UPDATER_SOURCE_DIR) + "/app/res/updater.ico");
    std::string secondIco = ReadHost(std::string(UPD_FIXTURES_DIR) + "/second.ico");
    ASSERT_FALSE(updaterIco.empty());
    ASSERT_FALSE(secondIco.empty());

    struct {
        const char* file;
        int index;
        const std::string* ico;
        int size;
    } cases[] = {
        {"icons64.exe", 0, &updaterIco, 32},  // named groups come before numbered ones
        {"icons64.exe", 1, &secondIco, 48},
        {"version_en64.exe", 0, &updaterIco, 32},
        {"version_en32.exe", 0, &updaterIco, 32},
    };
    // Width and Height must match the expected size, and Ico must equal the whole .ico file, byte
    // for byte.
    for (const auto& c : cases) {
        plat::HICON icon = plat::ExtractIcon(Fixture(c.file), c.index);
        ASSERT_TRUE(icon) << c.file << " #" << c.index;
        EXPECT_EQ(icon->Width, c.size);
        EXPECT_EQ(icon->Height, c.size);
        EXPECT_TRUE(icon->Ico == *c.ico) << c.file << " #" << c.index;
    }
    // Index 2 is past icons64.exe's two groups and -1 is not an index; the next two fixtures have
    // no icon group, and a missing file gives no icon either.
    EXPECT_FALSE(plat::ExtractIcon(Fixture("icons64.exe"), 2));
    EXPECT_FALSE(plat::ExtractIcon(Fixture("icons64.exe"), -1));
    EXPECT_FALSE(plat::ExtractIcon(Fixture("version_de32.exe"), 0));
    EXPECT_FALSE(plat::ExtractIcon(Fixture("noresources64.exe"), 0));
    EXPECT_FALSE(plat::ExtractIcon("C:\\missing.exe", 0));
}

TEST_F(VersionTest, DamagedFilesGiveNoInformationAndNeverCrash) {
    struct {
        const char* file;
        bool hasVersion;  // the damage spares the version resource
    } cases[] = {
        {"damaged/truncated.exe", false}, {"damaged/badoffset.exe", false}, {"damaged/badheader.exe", false},
        {"damaged/loop.exe", true},       {"damaged/hugecount.exe", true},
    };
    // When the damage spares the version resource, CompanyName must still read correctly, which
    // shows the parse did not stop short or misplace the block.
    for (const auto& c : cases) {
        auto block = Block(Fixture(c.file));
        EXPECT_EQ(!block.empty(), c.hasVersion) << c.file;
        if (!block.empty()) {
            EXPECT_EQ(Text(block, "\\StringFileInfo\\040904E4\\CompanyName"), "Acme Widgets");
        }
    }
    // The loop hides the icon images (RT_ICON is the looping type): no icon.
    EXPECT_FALSE(plat::ExtractIcon(Fixture("damaged/loop.exe"), 0));
    EXPECT_FALSE(plat::ExtractIcon(Fixture("damaged/truncated.exe"), 0));
    EXPECT_FALSE(plat::ExtractIcon(Fixture("damaged/badheader.exe"), 0));
}

// The group's header claims 65535 images, its directory holds two: the reader
// takes the two (run under the sanitizer build, a reader that trusts the header
// reads past the directory).
TEST_F(VersionTest, IconGroupCountIsBoundedByTheDirectorysSize) {
    plat::HICON icon = plat::ExtractIcon(Fixture("damaged/iconcount.exe"), 0);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Width, 32);
    // A byte-for-byte match with the two-image .ico shows exactly the two directory entries were
    // used.
    EXPECT_TRUE(icon->Ico == ReadHost(std::string(UPDATER_SOURCE_DIR) + "/app/res/updater.ico"));
}

TEST_F(VersionTest, DamagedBlockKeepsWhatIsSoundAndFailsTheRest) {
    auto block = Block(Fixture("damaged/badblock.exe"));
    ASSERT_FALSE(block.empty());
    const void* p;
    uint32_t len;
    // The fixed part still reads as its full 52 bytes, while the string lookup in the damaged part
    // fails.
    EXPECT_TRUE(plat::VerQueryValue(block.data(), "\\", &p, &len));
    EXPECT_EQ(len, 52u);
    EXPECT_EQ(Text(block, "\\StringFileInfo\\040904E4\\CompanyName"), std::nullopt);
}

TEST_F(VersionTest, TheProgramDescribesItself) {
    // The running test program is read as its own module; the expected strings come from
    // build-time macros, except InternalName and OriginalFilename, which must both be "updater".
    std::string self = plat::ModuleFileName();
    auto block = Block(self);
    ASSERT_FALSE(block.empty()) << self;
    struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"CompanyName", UPD_EXPECT_COMPANY},       {"ProductName", UPD_EXPECT_PRODUCT},
        {"FileDescription", UPD_EXPECT_PRODUCT},   {"FileVersion", UPD_EXPECT_FILEVERSION},
        {"ProductVersion", UPD_EXPECT_PRODUCTVERSION}, {"LegalCopyright", UPD_EXPECT_COPYRIGHT},
        {"Comments", UPD_EXPECT_COMMENTS},         {"BuildInfo", UPD_EXPECT_BUILDINFO},
        {"InternalName", "updater"},               {"OriginalFilename", "updater"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(block, std::string("\\StringFileInfo\\040904E4\\") + c.name), c.value) << c.name;

    std::string ico = ReadHost(std::string(UPDATER_SOURCE_DIR) + "/app/res/updater.ico");
    // Index 0 of the program's own icons must rebuild the app's updater.ico exactly.
    plat::HICON icon = plat::ExtractIcon(self, 0);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->Ico == ico);
    EXPECT_EQ(icon->Width, 32);
}

}  // namespace

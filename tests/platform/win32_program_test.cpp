// The program's classes over the Win32 services: version information of the PE
// fixtures, and the file copier in a temporary folder with a destination that
// another handle holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/applicationinfo.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/transfer/recorder.h"
#include "transfer/copyfile.h"

namespace fs = std::filesystem;

namespace {

// Builds the path of a PE fixture in the fixtures\pe folder beside the running test program. It
// cuts the module's file name after its last backslash; if the name had no backslash, find_last_of
// gives npos and substr keeps the whole name.
std::string Fixture(const std::string& name) {
    const std::string exe = plat::ModuleFileName();
    return exe.substr(0, exe.find_last_of('\\')) + "\\fixtures\\pe\\" + name;
}

// Converts through std::u8string, so the bytes are taken as UTF-8 and not in the narrow code page;
// this is what lets non-ASCII names reach the file system unchanged.
fs::path Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The reverse of Path: the path's UTF-8 form is copied byte for byte into a std::string.
std::string Utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// A folder of its own under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // The steady clock's tick count makes the folder name differ from run to run; two folders
        // made within one tick would share a name.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        FDir = Utf8(fs::temp_directory_path() / ("upd-program-test-" + std::to_string(stamp)));
        fs::create_directories(Path(FDir));
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(Path(FDir), ec);
    }
    // Joins with a backslash, so t / "" gives the folder with a trailing backslash, which is the
    // form the tests pass to FileNames.
    std::string operator/(const std::string& name) const { return FDir + "\\" + name; }
    // Binary mode writes the bytes as given, with no CR LF translation.
    static void Write(const std::string& name, const std::string& content) {
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    // A file that cannot be opened reads as an empty string, because the iterator starts at its
    // end.
    static std::string Read(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string FDir;
};

// One fixture's version fields must come through as text, and a file without resources must give
// Valid false with empty fields.
TEST(ApplicationInfoOnWindows, ReadsTheFixturesFields) {
    TApplicationInfo info(nullptr);
    info.set_Filename(Fixture("version_en64.exe"));
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.CompanyName, "Acme Widgets");
    EXPECT_EQ(info.ProductName, "Acme Fixture");
    EXPECT_EQ(info.VersionText, "Version: 1.2.3.4");
    EXPECT_EQ(info.LegalCopyRight, "Copyright (c) 2024 Acme Widgets");
    // The expected text is in UTF-8; the literal is split because a hex escape would otherwise
    // swallow the letters after it.
    EXPECT_EQ(info.Comments, "First line, second part. Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC" "5");
    // Only the part " nightly 42" is required; on failure the whole build text is printed.
    EXPECT_NE(info.BuildInfoText.find(" nightly 42"), std::string::npos) << info.BuildInfoText;

    TApplicationInfo none(nullptr);
    none.set_Filename(Fixture("noresources64.exe"));
    EXPECT_FALSE(none.Valid);
    EXPECT_EQ(none.CompanyName, "");
}

TEST(CopyFileOnWindows, AHeldDestinationKeepsItsContentUntilItIsFree) {
    TempFolder t;
    RecordingApp app;
    TCopyFile* copier = RunStyleCopier();
    const std::string source = t / "New.exe", dest = t / "App.exe";
    // 3 * 8192 + 17 = 24593 bytes, more than three whole 8192-byte blocks, so the content ends in
    // a partial block.
    const std::string content(3 * 8192 + 17, 'n');
    TempFolder::Write(source, content);
    TempFolder::Write(dest, "old");
    copier->CopyFrom = source;
    copier->CopyTo = dest;

    // Another program holds the installed file without sharing it.
    plat::FileHandle held = plat::Files().OpenRead(dest, plat::Share::None);
    // The copier is run only while this handle keeps the destination closed to every other open.
    ASSERT_NE(held, plat::kInvalidHandle);
    copier->Copynow();
    plat::Files().Close(held);
    ASSERT_FALSE(app.R->Log.empty());
    // rfind with position 0 is a starts-with test: the first log entry must be the start of the
    // warning.
    EXPECT_EQ(app.R->Log.front().rfind("msgbox \"Warning\" \"Cannot ", 0), 0u) << app.R->Log.front();
    EXPECT_NE(app.R->Log.front().find(dest), std::string::npos) << app.R->Log.front();
    EXPECT_EQ(TempFolder::Read(dest), "old");
    // No temporary file is left behind by the failed attempt: only the two files are in the
    // folder.
    EXPECT_EQ(plat::Files().FileNames(t / ""), (std::vector<std::string>{"App.exe", "New.exe"}));

    // Free again: the copy replaces it, with the source's time in two-second steps.
    app.R->Log.clear();
    copier->Copynow();
    // A successful copy records one progress entry at 100 and no message box.
    EXPECT_EQ(app.R->Log, (std::vector<std::string>{"progress \"\" \"\" 100"}));
    EXPECT_EQ(TempFolder::Read(dest), content);
    plat::FileTime from, to;
    ASSERT_TRUE(plat::Files().GetLastWriteTime(source, from));
    ASSERT_TRUE(plat::Files().GetLastWriteTime(dest, to));
    // Ticks count 100-nanosecond units, so 2 * 10'000'000 is two seconds: the copy's time is never
    // later than the source's and less than two seconds earlier.
    EXPECT_LE(to.Ticks, from.Ticks);
    EXPECT_LT(from.Ticks - to.Ticks, 2 * 10'000'000);
    EXPECT_EQ(plat::FileTimeToLocalDosDateTime(to), plat::FileTimeToLocalDosDateTime(from));
}


// Sources that are no file are refused with a warning naming them; long names
// are replaced through temporary names that fit; the carried time is the
// instant rounded down to two seconds.
TEST(CopyFileOnWindows, KindsLongNamesAndTimes) {
    TempFolder t;
    RecordingApp app;
    TCopyFile* copier = RunStyleCopier();
    // A folder with a program's extension, to be refused as a source.
    fs::create_directories(Path(t / "Folder.exe"));
    struct Kind {
        std::string from, reason;
    } kinds[] = {
        {t / "Folder.exe", "It is a folder, not a file."},
        {"NUL", "It is not a regular file (a device, a pipe or a socket)."},
    };
    for (const Kind& k : kinds) {
        app.R->Log.clear();
        copier->CopyFrom = k.from;
        copier->CopyTo = t / "Out.exe";
        const TCopyResult r = copier->Copynow();
        // The warning names the source, then two CRs and the reason, and is answered with OK.
        EXPECT_EQ(app.R->Log, (std::vector<std::string>{"msgbox \"Warning\" \"Cannot copy " + k.from + "\r\r" +
                                                          k.reason + "\" -> OK"}));
        EXPECT_EQ(r.Kind, TCopyResult::Failed);
    }

    const std::string source = t / "New.dll";
    TempFolder::Write(source, "new");
    // Reopened through the file service so that the write time can be set on a handle.
    plat::FileHandle h = plat::Files().Create(source);
    ASSERT_NE(h, plat::kInvalidHandle);
    ASSERT_EQ(plat::Files().Write(h, "new", 3), 3);
    // 1'729'992'633.7 seconds; in two-second steps this rounds down to 1'729'992'632, the time
    // expected on each copy.
    ASSERT_TRUE(plat::Files().SetLastWriteTime(h, plat::FileTimeFromUnix(1'729'992'633, 700'000'000)));
    plat::Files().Close(h);
    // n counts the whole file name: n - 4 letters plus the four of ".dll", so 241 gives 237
    // letters.
    for (size_t n : {200u, 241u, 250u}) {
        const std::string name = std::string(n - 4, 'w') + ".dll";
        TempFolder::Write(t / name, "old");
        app.R->Log.clear();
        copier->CopyFrom = source;
        copier->CopyTo = t / name;
        copier->Copynow();
        EXPECT_EQ(app.R->Log, (std::vector<std::string>{"progress \"\" \"\" 100"})) << n;
        EXPECT_EQ(TempFolder::Read(t / name), "new") << n;
        plat::FileTime got;
        ASSERT_TRUE(plat::Files().GetLastWriteTime(t / name, got));
        EXPECT_EQ(got, plat::FileTimeFromUnix(1'729'992'632)) << n;
        std::vector<std::string> names = plat::Files().FileNames(t / "");
        // Sorted before comparing, so the check does not rest on the order FileNames returns.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"New.dll", name})) << n;  // no temporary file stays
        // Removed so that the next round's listing holds only New.dll and its own name.
        fs::remove(Path(t / name));
    }
}

}  // namespace

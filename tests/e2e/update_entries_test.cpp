// What real description files hold: entries written with forward slashes, and
// files saved in the Windows code page rather than UTF-8.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"
#include "tests/e2e/update_helpers.h"

namespace fs = std::filesystem;

namespace {

std::string FileText(const std::string& host) { return TempPrefix::ReadHostFile(host).value_or("<missing>"); }

class UpdateEntriesTest : public ::testing::Test {
protected:
    TempPrefix P;
    std::string Install = P.Host("C:\\Program Files\\Demo");

    void SetUp() override { updtest::InstallOldDemo(P, UPD_APP_FIXTURES_DIR "/Demo_old.exe"); }
    std::string Source(const std::string& description, const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::pair<std::string, std::string>> all = files;
        all.push_back({"Update.ini", description});
        const std::string source = MakeSourceFolder(P.DriveC() + "/Source", all);
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", source + "/Demo.exe");
        return source;
    }
};

// A slash separates folders as a backslash does: into the folder that is there,
// and a missing folder asked for by its name with a backslash.
TEST_F(UpdateEntriesTest, ForwardSlashesSeparateFolders) {
    const std::string source =
        Source("[Startup]\nAppName=Demo\n" + IniListSection("Program Files", {"Help/Demo.hlp", "Docs/Guide.txt"}),
               {{"Help/Demo.hlp", "new help"}, {"Docs/Guide.txt", "guide"}});
    const ProgramResult r = RunUpdater(source, {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "yes; no"}});
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    const auto asked = r.LinesStartingWith("msgbox \"Confirm\"");
    ASSERT_EQ(asked.size(), 1u) << r.Describe();
    EXPECT_NE(asked[0].find("Destination Directory C:\\Program Files\\Demo\\Docs\\ doesn't exists"), std::string::npos)
        << asked[0];
    EXPECT_EQ(FileText(Install + "/Help/Demo.hlp"), "new help");
    EXPECT_EQ(FileText(Install + "/Docs/Guide.txt"), "guide");
    EXPECT_TRUE(updtest::UpdaterLeftovers(P.DriveC()).empty()) << updtest::UpdaterLeftovers(P.DriveC())[0];
}

// Saved as Notepad's "ANSI" (cp1252 for a German user): the listed file is
// updated, not skipped.
TEST_F(UpdateEntriesTest, ADescriptionInTheWindowsCodePageNamesItsFiles) {
    const std::string umlaut = "Gr\xC3\xB6\xC3\x9F" "e.txt";  // in UTF-8, as the files are named
    P.WriteFile("C:\\Program Files\\Demo\\" + umlaut, "old size");
    const std::string source =
        Source("[Startup]\r\nAppName=Demo\r\n[Program Files]\r\nQty=1\r\n0=Gr\xF6\xDF" "e.txt\r\n", {{umlaut, "new size"}});
    const ProgramResult r =
        RunUpdater(source, {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "no"}, {"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_EQ(FileText(Install + "/" + umlaut), "new size") << r.Describe();
}

}  // namespace


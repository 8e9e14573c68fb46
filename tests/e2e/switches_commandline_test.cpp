// The command-line switches of the whole program, headless. The arguments go
// through the program entry's argument text and the comma-text split, so a
// folder with blanks must arrive as one argument.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"

namespace fs = std::filesystem;

namespace {

const std::string kHelpBox =
    "msgbox \"Help\" \"/go/path=/restart/[no-]backup/[H]elp<TAB><TAB>-'this box'\" [OK] -> OK (script ended)";

class SwitchesTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix.WriteSystemReg(AppPathsRegistry("Demo.exe", "C:\\Program Files\\Demo"));
        installed = prefix.DriveC() + "/Program Files/Demo";
        fs::create_directories(installed);
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", installed + "/Demo.exe");
        source = MakeSourceFolder(prefix.DriveC() + "/Source",
                                  {{"Update.ini", "[Startup]\nAppName=Demo\n" + IniListSection("Program Files", {"Readme.txt"})},
                                   {"Readme.txt", "new readme\n"},
                                   {"Reason For Update.txt", "Because.\n"}});
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", source + "/Demo.exe");
    }
    ProgramResult Run(const std::vector<std::string>& args, const std::string& script = "", int code = 0) {
        // The reason document "opens" in a viewer that does nothing.
        ProgramResult r = RunUpdater(source, args, {{"UPDATER_SCRIPT", script}, {"UPDATER_OPENER", "/bin/true"}});
        EXPECT_EQ(r.ExitCode, code) << r.Describe();
        return r;
    }
    static std::string Join(const std::vector<std::string>& args) {
        std::string s;
        for (const auto& a : args) s += "[" + a + "]";
        return s;
    }

    TempPrefix prefix;
    std::string installed, source;
};

TEST_F(SwitchesTest, PathAndBackupSwitchesSetTheWindowBeforeItShows) {
    const struct {
        std::vector<std::string> args;
        std::string appPath;
        std::string backup;
    } cases[] = {
        {{}, "C:\\Program Files\\Demo", "checked"},
        {{"/no-backup"}, "C:\\Program Files\\Demo", "unchecked"},
        {{"/NO-BACKUP"}, "C:\\Program Files\\Demo", "unchecked"},
        {{"/no-backup", "/backup"}, "C:\\Program Files\\Demo", "checked"},
        {{"/backup", "/no-backup"}, "C:\\Program Files\\Demo", "unchecked"},
        {{"/path=C:\\Tools\\App"}, "c:\\tools\\app", "checked"},
        {{"/PATH=C:\\Tools\\App"}, "c:\\tools\\app", "checked"},
        // A folder with blanks given as one argument stays one element...
        {{"/path=C:\\Program Files\\App"}, "c:\\program files\\app", "checked"},
        // ...given as two, the element ends at the blank.
        {{"/path=C:\\Program", "Files\\App"}, "c:\\program", "checked"},
        {{"/path=C:\\A", "/path=D:\\B"}, "d:\\b", "checked"},
        {{"/path="}, "", "checked"},
        // A comma ends an element too; a quoted argument with quotes is one element.
        {{"/path=C:\\X,/no-backup"}, "c:\\x", "unchecked"},
        {{"say \"hi\" /path=C:\\Quoted", "/no-backup"}, "c:\\quoted", "unchecked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Join(c.args));
        ProgramResult r = Run(c.args);
        const auto shows = r.LinesStartingWith("show frmMain ");
        ASSERT_EQ(shows.size(), 1u) << r.Describe();
        EXPECT_EQ(TranscriptControl(shows[0], "edAppPath"), TranscriptQuote(c.appPath));
        EXPECT_EQ(TranscriptControl(shows[0], "cbBackup"), c.backup);
        EXPECT_TRUE(r.LinesStartingWith("msgbox ").empty()) << r.Describe();
    }
}

TEST_F(SwitchesTest, APathSwitchMovesTheOldSideOfTheDisplay) {
    fs::create_directories(prefix.DriveC() + "/Tools/App");
    fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", prefix.DriveC() + "/Tools/App/Demo.exe");
    ProgramResult r = Run({"/path=C:\\Tools\\App"});
    const auto shows = r.LinesStartingWith("show frmMain ");
    ASSERT_EQ(shows.size(), 1u) << r.Describe();
    // Found through the lower-cased folder (names resolve without regard to case).
    EXPECT_EQ(TranscriptControl(shows[0], "lblOldFileVersion"), TranscriptQuote("Version: 2.0.0.0"));

    ProgramResult missing = Run({"/path=C:\\Nowhere"});
    const auto shows2 = missing.LinesStartingWith("show frmMain ");
    ASSERT_EQ(shows2.size(), 1u) << missing.Describe();
    EXPECT_EQ(TranscriptControl(shows2[0], "lblOldFileVersion"), TranscriptQuote("c:\\nowhere\\Demo.exe"));
    EXPECT_EQ(TranscriptControl(shows2[0], "lblOldBuildInfo"), TranscriptQuote(" is not available."));
}

TEST_F(SwitchesTest, AnElementHoldingSlashHShowsHelpAndEndsWithoutUpdate) {
    const std::vector<std::string> cases[] = {
        {"/h"}, {"/H"}, {"/help"}, {"/path=c:/home"}, {"/h", "/go"}, {"/go", "/h"}, {"/no-backup", "/h"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(Join(args));
        ProgramResult r = Run(args);
        // Nothing but the help box: no window, no reason document, no question.
        EXPECT_EQ(r.Lines(), std::vector<std::string>{kHelpBox}) << r.Describe();
    }
    EXPECT_FALSE(fs::exists(installed + "/Readme.txt"));
}

TEST_F(SwitchesTest, GoInAnyFormStartsTheUpdateBeforeTheWindowShows) {
    // Declining the reason question under "/go" ends the program: nothing is
    // copied and the window never shows.
    const std::vector<std::string> cases[] = {{"/go"}, {"/GO"}, {"/golden"}, {"/no-backup", "/go,/restart"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(Join(args));
        ProgramResult r = Run(args, "no", 4);   // declined
        EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                                 "note open \"C:\\Source\\Reason For Update.txt\"",
                                 "step no",
                                 "msgbox \"Update\" \"Do you still want to do the update?\" [Yes|No] -> No",
                             }));
    }
    EXPECT_FALSE(fs::exists(installed + "/Readme.txt"));
}

}  // namespace

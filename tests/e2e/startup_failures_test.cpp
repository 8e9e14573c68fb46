// The whole program's start-up, headless: which description file it reads,
// the executable name it derives, and every start-up failure with its message.
// A failed start-up shows one box and ends with code 0; the window never shows.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"

namespace fs = std::filesystem;

namespace {

// Appended straight after "not installed." only when the source folder holds a Setup.ini. That box
// then asks Yes/No instead of showing only OK.
const std::string kNotInstalledSetup = "  Do you want to run the Setup program.";

// Every Run of a test must end with expectedCode and must not time out. Tests that expect the
// window set the code to 0 before their first Run.
class StartupTest : public ::testing::Test {
protected:
    // The source folder C:\Source holding the given files.
    std::string Source(const std::vector<std::pair<std::string, std::string>>& files,
                       const std::string& folder = "Source") {
        // Each call replaces `source`, so Run always starts the updater on the folder made last.
        source = MakeSourceFolder(prefix.DriveC() + "/" + folder, files);
        return source;
    }
    // Uses EXPECT, not ASSERT, so a wrong exit code still returns the result for the test's own
    // checks. The script reaches the program through UPDATER_SCRIPT.
    ProgramResult Run(const std::string& script, const std::vector<std::string>& args = {}) {
        ProgramResult r = RunUpdater(source, args, {{"UPDATER_SCRIPT", script}});
        EXPECT_EQ(r.ExitCode, expectedCode) << r.Describe();
        EXPECT_FALSE(r.TimedOut);
        return r;
    }
    // Registers Demo.exe under App Paths with a Path value and puts the old fixture there; that is
    // what makes Demo count as installed.
    void InstallDemo() {
        prefix.WriteSystemReg(AppPathsRegistry("Demo.exe", "C:\\Program Files\\Demo"));
        fs::create_directories(prefix.DriveC() + "/Program Files/Demo");
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", prefix.DriveC() + "/Program Files/Demo/Demo.exe");
    }

    TempPrefix prefix;
    std::string source;
    // A start-up failure ends with 3.
    int expectedCode = 3;
};

// Neither Update.ini nor Setup.ini is present, so the box names Setup.ini. The script step "ok"
// answers the box, so "step ok" comes before it and the box line has no "(script ended)".
TEST_F(StartupTest, WithoutADescriptionFileItSaysSoAndEnds) {
    Source({{"Readme.txt", "not a description"}});
    ProgramResult r = Run("ok");
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                             "step ok",
                             "msgbox \"Startup Error\" \"Setup.ini is not available!\" [OK] -> OK",
                         }));
}

// With the script "", the box is answered OK on its own and marked "(script ended)". The last case
// shows that section and key names match in any case, and that a value of blanks counts as empty.
TEST_F(StartupTest, AMissingOrEmptyApplicationNameEndsTheProgram) {
    const char* const descriptions[] = {
        "[Other]\nAppName=Demo\n",           // no [Startup] section
        "[Startup]\nName=Demo\n",            // no AppName key
        "[Startup]\nAppName=\n",             // empty
        "[startup]\nAPPNAME=   \n",          // blanks only (names match in any case)
    };
    for (const char* ini : descriptions) {
        SCOPED_TRACE(ini);
        Source({{"Update.ini", ini}});
        ProgramResult r = Run("");
        EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                                 "msgbox \"Startup Error\" \"Application is not available!\" [OK] -> OK (script ended)",
                             }));
    }
}

// The name is taken after the last backslash, with quotes removed and the last dot's part replaced
// by ".exe". For example, "bin\MyTool.dat" gives "MyTool.dat", then "MyTool.exe"; "My.Tool" gives
// "My.exe".
TEST_F(StartupTest, TheExecutableNameIsTheNamePartWithExe) {
    const struct {
        const char* appName;
        const char* exeName;
    } cases[] = {
        {"MyTool", "MyTool.exe"},
        {"bin\\MyTool.dat", "MyTool.exe"},
        {"My.Tool", "My.exe"},
        {"C:\\Apps\\Tool.EXE", "Tool.exe"},
        {"\"Quoted Name\"", "Quoted Name.exe"},
    };
    // No registry entry is written and there is no Setup.ini, so every case ends in the plain
    // not-installed box that names the derived executable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appName);
        Source({{"Update.ini", std::string("[Startup]\nAppName=") + c.appName + "\n"}});
        ProgramResult r = Run("");
        EXPECT_EQ(r.LinesStartingWith("msgbox "),
                  std::vector<std::string>{"msgbox \"Update Error\" " +
                                           TranscriptQuote(std::string("Application (") + c.exeName +
                                                           ") not installed.") +
                                           " [OK] -> OK (script ended)"});
    }
}

TEST_F(StartupTest, UpdateIniWinsOverSetupIni) {
    // Not installed, so the message names the executable the description chose.
    const struct {
        std::vector<std::pair<std::string, std::string>> files;
        std::string message;
    } cases[] = {
        {{{"Update.ini", "[Startup]\nAppName=Alpha\n"}, {"Setup.ini", "[Startup]\nAppName=Beta\n"}},
         "Application (Alpha.exe) not installed." + kNotInstalledSetup},
        {{{"Setup.ini", "[Startup]\nAppName=Beta\n"}}, "Application (Beta.exe) not installed." + kNotInstalledSetup},
        {{{"Update.ini", "[Startup]\nAppName=Alpha\n"}}, "Application (Alpha.exe) not installed."},
    };
    // Each case gets a folder of its own (Source0 to Source2), so no file of an earlier case lies
    // in the folder the updater reads.
    int n = 0;
    for (const auto& c : cases) {
        Source(c.files, "Source" + std::to_string(n++));
        ProgramResult r = Run("no");
        ASSERT_EQ(r.LinesStartingWith("msgbox ").size(), 1u) << r.Describe();
        // TranscriptQuote adds the closing quote, so the search also proves that nothing follows
        // the message. In the third case, that means the Setup question is absent.
        EXPECT_NE(r.LinesStartingWith("msgbox ")[0].find(TranscriptQuote(c.message)), std::string::npos)
            << r.Describe();
        // No case shows the window.
        EXPECT_TRUE(r.LinesStartingWith("show ").empty());
    }
}

TEST_F(StartupTest, AnInstalledApplicationShowsTheWindowWithItsFolder) {
    // Set before Run, which checks this code.
    expectedCode = 0;
    InstallDemo();
    // The derived name "Demo.exe" matches the registered App Paths key, so the start-up goes on to
    // the window.
    Source({{"Setup.ini", "[Startup]\nAppName=Demo.exe\n"}});
    fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", source + "/Demo.exe");
    ProgramResult r = Run("");
    const auto shows = r.LinesStartingWith("show frmMain \"Update\": ");
    ASSERT_EQ(shows.size(), 1u) << r.Describe();
    EXPECT_EQ(TranscriptControl(shows[0], "edAppPath"), TranscriptQuote("C:\\Program Files\\Demo"));
    EXPECT_TRUE(r.LinesStartingWith("msgbox ").empty());
}

TEST_F(StartupTest, AnEmptyOrMissingPathValueMeansNotInstalled) {
    // The doubled backslashes are the escaping of the registry text.
    const std::string key = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Demo.exe] 1\n";
    // The three cases are an empty Path, only a default value holding the full executable path,
    // and no key at all. The default value does not stand in for a missing Path.
    const std::string registries[] = {
        key + "\"Path\"=\"\"\n",
        key + "@=\"C:\\\\Program Files\\\\Demo\\\\Demo.exe\"\n",
        "",
    };
    for (const std::string& reg : registries) {
        SCOPED_TRACE(reg);
        // The same prefix serves all three cases; each writes its own system registry text before
        // the run.
        prefix.WriteSystemReg(reg);
        Source({{"Update.ini", "[Startup]\nAppName=Demo\n"}});
        ProgramResult r = Run("");
        EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                                 "msgbox \"Update Error\" \"Application (Demo.exe) not installed.\" [OK] -> OK "
                                 "(script ended)",
                             }));
    }
}

TEST_F(StartupTest, APathValueThatIsNoTextGoesToTheExceptionDisplay) {
    // A DWORD Path ends in the exception display rather than a message box; Run still expects the
    // start-up failure code.
    prefix.WriteSystemReg(
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Demo.exe] 1\n\"Path\"=dword:00000001\n");
    Source({{"Update.ini", "[Startup]\nAppName=Demo\n"}});
    ProgramResult r = Run("");
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{"exception \"Updater\" \"Invalid data type for 'Path'\""}));
}

TEST_F(StartupTest, NoToTheSetupQuestionStartsNothing) {
    // Setup.exe is a shell script that leaves a marker file if it is ever started.
    Source({{"Setup.ini", "[Startup]\nAppName=Demo\n"},
            {"Setup.exe", "#!/bin/sh\ntouch \"$(dirname \"$0\")/setup-ran\"\n"}});
    // The script can only run, and so leave its marker, if it is executable on the host.
    fs::permissions(source + "/Setup.exe", fs::perms::owner_all);
    ProgramResult r = Run("no");
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{
                  "step no",
                  "msgbox \"Update Error\" " + TranscriptQuote("Application (Demo.exe) not installed." + kNotInstalledSetup) +
                      " [Yes|No] -> No",
              }));
    EXPECT_FALSE(fs::exists(source + "/setup-ran"));
}

// Update.ini names the application, yet the mere presence of Setup.ini adds the Setup question.
// The marker records the argument count ($#).
TEST_F(StartupTest, YesRunsSetupExeOfTheSourceFolderQuotedThenEnds) {
    // A folder with a blank: unquoted, "C:\My Source\Setup.exe" would start C:\My.
    Source({{"Update.ini", "[Startup]\nAppName=Demo\n"},
            {"Setup.ini", "[Setup]\n"},
            {"Setup.exe", "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/setup-ran\"\n"}},
           "My Source");
    fs::permissions(source + "/Setup.exe", fs::perms::owner_all);
    fs::create_directories(prefix.DriveC() + "/My");
    ProgramResult r = Run("yes");
    EXPECT_EQ(r.Lines(),
              (std::vector<std::string>{
                  "step yes",
                  "msgbox \"Update Error\" " + TranscriptQuote("Application (Demo.exe) not installed." + kNotInstalledSetup) +
                      " [Yes|No] -> Yes",
                  "note run \"C:\\My Source\\Setup.exe\"",
              }));
    // Setup.exe started, with no arguments; the description file was not "run".
    EXPECT_EQ(TempPrefix::ReadHostFile(source + "/setup-ran"), "0\n");
}

// Answering yes with no Setup.exe in the folder goes to the exception display with an error
// number, and the window never shows.
TEST_F(StartupTest, AMissingSetupProgramIsReportedAndTheProgramEnds) {
    Source({{"Setup.ini", "[Startup]\nAppName=Demo\n"}});
    ProgramResult r = Run("yes");
    const auto exceptions = r.LinesStartingWith("exception ");
    ASSERT_EQ(exceptions.size(), 1u) << r.Describe();
    EXPECT_EQ(exceptions[0].rfind("exception \"Updater\" ", 0), 0u) << exceptions[0];
    EXPECT_NE(exceptions[0].find(". Error #: 2\""), std::string::npos) << exceptions[0];
    EXPECT_TRUE(r.LinesStartingWith("show ").empty());
}

TEST_F(StartupTest, WithoutADisplayAndWithoutHeadlessModeItSaysHowAndExitsWith2) {
    Source({{"Update.ini", "[Startup]\nAppName=Demo\n"}});
    // std::nullopt removes each variable from the environment, so neither headless mode nor any
    // display is open to the program. Run is not used because it expects 3.
    ProgramResult r = RunUpdater(source, {},
                                 {{"UPDATER_UI", std::nullopt},
                                  {"DISPLAY", std::nullopt},
                                  {"WAYLAND_DISPLAY", std::nullopt},
                                  {"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_EQ(r.ExitCode, 2) << r.Describe();
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("UPDATER_UI=headless"), std::string::npos) << r.Err;
}

}  // namespace

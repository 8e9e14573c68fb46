// The update run of the whole program, headless: an installed application in a
// throw-away prefix, a source folder with the new files, real PE files with
// version resources; the script plays the user.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"
#include "tests/e2e/update_helpers.h"

namespace fs = std::filesystem;

namespace {

// Runs the whole updater headless against an old Demo installation that SetUp builds in a
// throw-away prefix, with the user's answers given as a script in UPDATER_SCRIPT. Each test checks
// the transcript the run prints (msgbox, progress, show, note and close lines) and the files at
// their host paths. Run sets the script and a default document opener, then checks the exit code
// against ExpectedCode, which a test must set before calling it. AllNew and AllOld compare every
// destination with the new or the old contents. The opener and the fake wine are shell scripts
// that write their first argument to a file, which WaitForFile polls for.
const std::string kOld = UPD_APP_FIXTURES_DIR "/Demo_old.exe";   // FileVersion 1.0.0.0
const std::string kNew = UPD_APP_FIXTURES_DIR "/Demo_new.exe";   // FileVersion 2.0.0.0

// An absent file reads as "<missing>", so a failed comparison prints a readable value instead of
// needing an optional.
std::string FileText(const std::string& host) { return TempPrefix::ReadHostFile(host).value_or("<missing>"); }

const char kInstall[] = "C:\\Program Files\\Demo";

// The description every run here uses: program files with a sub-folder and a
// file the update adds, a system file, a group in the Windows folder, a group
// elsewhere, and the (empty) plain group.
std::string DescriptionFile(const std::vector<std::string>& programFiles) {
    // The DestPath line is passed as the group's extra text; the first test shows the
    // Windows-folder group backed up under the installation's Backup\Version folder and the
    // C:\Shared group under C:\Shared's own Backup folder.
    return "[Startup]\nAppName=Demo\n" + IniListSection("Program Files", programFiles) +
           IniListSection("System Files", {"demo.dll"}) +
           IniListSection("Other Files0", {"demo.fon"}, "DestPath=C:\\windows\\Fonts\n") +
           IniListSection("Other Files1", {"shared.dat"}, "DestPath=C:\\Shared\n");
}

// The member order matters: P must stay declared before Opened and Started, because their
// initialisers call P.Root().
class UpdateRunTest : public ::testing::Test {
protected:
    TempPrefix P;
    // Filled in by SetUp; a test that renames the source folder must reassign it, because Run
    // passes it to the updater.
    std::string Source;
    std::string Opened = P.Root() + "/opened.txt";     // what the document opener was given
    std::string Started = P.Root() + "/started.txt";   // what a started "new version" wrote

    // The font is written here, beside what InstallOldDemo sets up, so that AllOld's "old font"
    // holds before any run.
    void SetUp() override {
        updtest::InstallOldDemo(P, kOld);
        P.WriteFile("C:\\windows\\Fonts\\demo.fon", "old font");
        Source = MakeSourceFolder(P.DriveC() + "/Source",
                                  {{"Update.ini", DescriptionFile({"Help\\Demo.hlp", "added.txt"})},
                                   {"Help/Demo.hlp", "new help"},
                                   {"added.txt", "added"},
                                   {"demo.dll", "new dll"},
                                   {"demo.fon", "new font"},
                                   {"shared.dat", "new shared"}});
        fs::copy_file(kNew, Source + "/Demo.exe");
        // The document opener: a program of the test's own that notes its argument.
        WriteScript(P.Root() + "/opener", "printf '%s' \"$1\" > '" + Opened + "'\n");
    }

    // The execute bit is needed for the updater to start the script; a script without it fails to
    // run.
    static void WriteScript(const std::string& host, const std::string& body) {
        TempPrefix::WriteHostFile(host, "#!/bin/sh\n" + body);
        chmod(host.c_str(), 0755);
    }
    // Windows programs start through `wine`: a stand-in of the test's own on
    // PATH notes which program it was asked to run.
    EnvChanges FakeWine() {
        // The test's bin folder goes first on PATH, so this wine is found before any installed
        // one; when PATH is unset, the usual system folders stay searchable.
        WriteScript(P.Root() + "/bin/wine", "printf '%s' \"$1\" > '" + Started + "'\n");
        const char* path = std::getenv("PATH");
        return {{"PATH", P.Root() + "/bin:" + (path ? path : "/usr/bin:/bin")}};
    }
    // Polls up to 100 times 50 ms, about five seconds; the last 50 ms sleep leaves the writer time
    // to finish after creating the file. A file that never appears gives "<missing>".
    std::string WaitForFile(const std::string& host) {
        for (int i = 0; i < 100 && !fs::exists(host); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return FileText(host);
    }

    // The opener defaults only when the caller set no UPDATER_OPENER, so cases that pass an empty
    // or absent opener keep it.
    ProgramResult Run(const std::string& script, const std::vector<std::string>& args = {}, EnvChanges env = {}) {
        env["UPDATER_SCRIPT"] = script;
        if (!env.count("UPDATER_OPENER")) env["UPDATER_OPENER"] = P.Root() + "/opener";
        ProgramResult r = RunUpdater(Source, args, env);
        EXPECT_EQ(r.ExitCode, ExpectedCode) << r.Describe();
        return r;
    }
    // Takes a Windows path, reads it through the prefix's host mapping.
    std::string Installed(const std::string& win) { return FileText(P.Host(win)); }
    // Covers all six destinations, added.txt included, which exists only after the update.
    bool AllNew() {
        return Installed("C:\\Program Files\\Demo\\Demo.exe") == FileText(kNew) &&
               Installed("C:\\Program Files\\Demo\\Help\\Demo.hlp") == "new help" &&
               Installed("C:\\Program Files\\Demo\\added.txt") == "added" &&
               Installed("C:\\windows\\system32\\demo.dll") == "new dll" &&
               Installed("C:\\windows\\Fonts\\demo.fon") == "new font" && Installed("C:\\Shared\\shared.dat") == "new shared";
    }
    // The old state has no added.txt at all, so its presence alone makes this false.
    bool AllOld() {
        return Installed("C:\\Program Files\\Demo\\Demo.exe") == FileText(kOld) &&
               Installed("C:\\Program Files\\Demo\\Help\\Demo.hlp") == "old help" &&
               !fs::exists(P.Host("C:\\Program Files\\Demo\\added.txt")) &&
               Installed("C:\\windows\\system32\\demo.dll") == "old dll" &&
               Installed("C:\\windows\\Fonts\\demo.fon") == "old font" && Installed("C:\\Shared\\shared.dat") == "old shared";
    }
    int ExpectedCode = 0;
    // The message boxes in the order they were answered, each with its chosen button.
    static std::vector<std::string> Boxes(const ProgramResult& r) { return r.LinesStartingWith("msgbox "); }
    // The folder-missing confirmation exactly as the program words it, answered Yes; a test that
    // answers No cuts off the last three characters and appends "No".
    static std::string Question(const std::string& folder) {
        return "msgbox \"Confirm\" " +
               TranscriptQuote("Destination Directory " + folder +
                               " doesn't exists...\r\rDo you want to create the directory ?") +
               " [Yes|No] -> Yes";
    }
    static const std::string kLaunchNo;
};
const std::string UpdateRunTest::kLaunchNo =
    "msgbox \"Launch New Version\" \"Do you want to launch the new Version?\" [Yes|No] -> No";

// The five yes answers confirm the five backup folders that do not exist yet; the final no
// declines launching the new version.
TEST_F(UpdateRunTest, GoWithBackupKeepsTheInstalledCopiesInTheVersionFolder) {
    const ProgramResult r = Run("click btnGo; yes; yes; yes; yes; yes; no");
    const std::string b = "C:\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\";
    EXPECT_EQ(Boxes(r), (std::vector<std::string>{Question(b), Question(b + "Help\\"), Question(b + "System\\"),
                                                  Question(b + "Windows\\"),
                                                  Question("C:\\Shared\\Backup\\Version 1.0.0.0\\"), kLaunchNo}))
        << r.Describe();
    EXPECT_TRUE(AllNew()) << r.Describe();
    struct Backup { std::string win, content; };
    for (const Backup& k : {Backup{b + "Demo.exe", FileText(kOld)}, Backup{b + "Help\\Demo.hlp", "old help"},
                            Backup{b + "System\\demo.dll", "old dll"}, Backup{b + "Windows\\demo.fon", "old font"},
                            Backup{"C:\\Shared\\Backup\\Version 1.0.0.0\\shared.dat", "old shared"}})
        EXPECT_EQ(Installed(k.win), k.content) << k.win;
    EXPECT_FALSE(fs::exists(P.Host(b + "added.txt")));   // not installed before: nothing to back up
    // Five backups: Demo.exe, Demo.hlp, demo.dll, demo.fon and shared.dat; added.txt had nothing
    // to back up.
    EXPECT_EQ(r.LinesStartingWith("progress \" Backing up \" \"\" 100").size(), 5u);
    // Six updates: the five backed-up files plus added.txt.
    EXPECT_EQ(r.LinesStartingWith("progress \" Updating \" \"\" 100").size(), 6u);
    // The window stays open and shows the new installed version.
    const auto closes = r.LinesStartingWith("close frmMain ");
    ASSERT_EQ(closes.size(), 1u) << r.Describe();
    // After the run the label shows the version read from the newly installed Demo.exe, not the
    // old 1.0.0.0.
    EXPECT_EQ(TranscriptControl(closes[0], "lblOldFileVersion"), "\"Version: 2.0.0.0\"");
}

// The second Go is answered only with no, which fits a run that asks nothing but the launch
// question.
TEST_F(UpdateRunTest, TwoRunsInOneProgramLife) {
    const ProgramResult r =
        Run("click btnGo; yes; yes; yes; yes; yes; no; click btnGo; no");
    // The second run finds every file in place: no folder to make, nothing
    // backed up or staged, only the launch question.
    EXPECT_EQ(Boxes(r).size(), 7u) << r.Describe();
    EXPECT_EQ(Boxes(r).back(), kLaunchNo) << r.Describe();
    // The counts equal those of one run, so the second run neither backed up nor updated anything.
    EXPECT_EQ(r.LinesStartingWith("progress \" Backing up \" \"\" 100").size(), 5u) << r.Describe();
    EXPECT_EQ(r.LinesStartingWith("progress \" Updating \" \"\" 100").size(), 6u) << r.Describe();
    EXPECT_FALSE(fs::exists(P.Host("C:\\Program Files\\Demo\\Backup\\Version 2.0.0.0")));
    EXPECT_EQ(Installed("C:\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\Demo.exe"), FileText(kOld));
    EXPECT_TRUE(AllNew());
}

// With /go and /no-backup the only box left is the launch question, so "no" is the whole script.
TEST_F(UpdateRunTest, GoSwitchWithoutBackupRunsBeforeTheWindowShows) {
    const ProgramResult r = Run("no", {"/go", "/no-backup"});
    EXPECT_TRUE(AllNew()) << r.Describe();
    EXPECT_FALSE(fs::exists(P.Host("C:\\Program Files\\Demo\\Backup")));
    EXPECT_FALSE(fs::exists(P.Host("C:\\Shared\\Backup")));
    EXPECT_EQ(Boxes(r), (std::vector<std::string>{kLaunchNo})) << r.Describe();
    const auto lines = r.Lines();
    const auto show = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("show frmMain", 0) == 0; });
    const auto progress = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("progress", 0) == 0; });
    ASSERT_NE(show, lines.end()) << r.Describe();
    // Without any progress line, progress equals lines.end() and this comparison fails, since show
    // was found.
    EXPECT_LT(progress, show);
    EXPECT_EQ(TranscriptControl(*show, "lblOldFileVersion"), "\"Version: 2.0.0.0\"");
}

// The reason for the update: shown through the opener, then the question.
TEST_F(UpdateRunTest, ReasonDocument) {
    TempPrefix::WriteHostFile(Source + "/Reason For Update.txt", "because");
    const std::string note = "note open \"C:\\Source\\Reason For Update.txt\"";
    const std::string ask = "msgbox \"Update\" \"Do you still want to do the update?\" [Yes|No] -> ";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string script;
        bool copied, windowShown;
    };
    // Declining ends with 4 (the window left open or not), accepting with 0.
    for (const Case& c : {Case{"declined interactively", {}, "click btnGo; no", false, true},
                          Case{"declined under /go", {"/go"}, "no", false, false},
                          Case{"accepted", {"/no-backup"}, "click btnGo; yes; no", true, true}}) {
        // The cases share one prefix; the accepted case comes last because it leaves every file
        // new, while the declined cases check AllOld. Removing the file keeps WaitForFile from
        // reading the previous case's output.
        fs::remove(Opened);
        ExpectedCode = c.copied ? 0 : 4;
        const ProgramResult r = Run(c.script, c.args);
        EXPECT_EQ(r.LinesStartingWith(note).size(), 1u) << c.name << r.Describe();
        // The opener is given the host path, while the note shows the Windows path C:\Source.
        EXPECT_EQ(WaitForFile(Opened), P.DriveC() + "/Source/Reason For Update.txt") << c.name;
        ASSERT_FALSE(Boxes(r).empty()) << c.name;
        EXPECT_EQ(Boxes(r)[0], ask + (c.copied ? "Yes" : "No")) << c.name;
        EXPECT_EQ(c.copied ? AllNew() : AllOld(), true) << c.name << r.Describe();
        EXPECT_EQ(r.LinesStartingWith("show frmMain").size(), c.windowShown ? 1u : 0u) << c.name << r.Describe();
        // Accepting copies all six files; declining copies none, so no progress line appears.
        EXPECT_TRUE(r.LinesStartingWith("progress").size() == (c.copied ? 6u : 0u)) << c.name;
    }
}

// Without a program to open it with, the reason is shown in the program's own
// text window; the question follows and the update runs.
TEST_F(UpdateRunTest, ReasonDocumentWithoutAnOpenerShowsInTheProgramsOwnWindow) {
    // The CRLF line ends split the viewer's text into two entries, the trailing one giving no
    // empty entry; the inner quotes come out doubled, as every transcript text.
    TempPrefix::WriteHostFile(Source + "/Reason For Update.txt", "because\r\nof \"this\"\r\n");
    WriteScript(P.Root() + "/failing-opener", "exit 3\n");
    fs::create_directories(P.Root() + "/empty-bin");
    struct Case {
        const char* name;
        EnvChanges env;
    };
    // Three ways to have no working opener: none found on PATH, a configured one that does not
    // exist, and one that exits with 3.
    for (const Case& c : {Case{"no xdg-open on PATH", {{"UPDATER_OPENER", ""}, {"PATH", P.Root() + "/empty-bin"}}},
                          Case{"configured opener missing", {{"UPDATER_OPENER", P.Root() + "/no-such-opener"}}},
                          Case{"opener exits non-zero", {{"UPDATER_OPENER", P.Root() + "/failing-opener"}}}}) {
        SCOPED_TRACE(c.name);
        // The old installation again.
        fs::copy_file(kOld, P.Host("C:\\Program Files\\Demo\\Demo.exe"), fs::copy_options::overwrite_existing);
        fs::remove(P.Host("C:\\Program Files\\Demo\\added.txt"));
        P.WriteFile("C:\\Program Files\\Demo\\Help\\Demo.hlp", "old help");
        P.WriteFile("C:\\windows\\system32\\demo.dll", "old dll");
        P.WriteFile("C:\\windows\\Fonts\\demo.fon", "old font");
        P.WriteFile("C:\\Shared\\shared.dat", "old shared");
        ASSERT_TRUE(AllOld());
        // With /no-backup there are no folder questions: Go, yes to the reason question, no to the
        // launch question.
        const ProgramResult r = Run("click btnGo; yes; no", {"/no-backup"}, c.env);
        const std::vector<std::string> lines = r.Lines();
        const auto at = [&](const std::string& start) {
            return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        };
        const auto note = at("note open \"C:\\Source\\Reason For Update.txt\"");
        const auto shown = at("show frmTextViewer ");
        const auto ask = at("msgbox \"Update\" \"Do you still want to do the update?\" [Yes|No] -> Yes");
        ASSERT_NE(shown, lines.end()) << r.Describe();
        EXPECT_EQ(*shown, "show frmTextViewer \"Reason For Update.txt\": memText=[\"because\", \"of \"\"this\"\"\"]; "
                          "btnClose=button \"Close\"");
        // The note comes first, then the viewer, then the question; ask != end rules out a
        // question that never came.
        EXPECT_TRUE(note < shown && shown < ask && ask != lines.end()) << r.Describe();
        EXPECT_TRUE(r.LinesStartingWith("exception").empty()) << r.Describe();
        EXPECT_TRUE(AllNew()) << r.Describe();
    }
}

// A document the viewer cannot read either (a FIFO: never waited on) still
// ends the run before any copy, with the system's reason on the exception display.
TEST_F(UpdateRunTest, ReasonDocumentThatCanBeNeitherOpenedNorReadEndsTheRunBeforeAnyCopy) {
    // A FIFO can be neither opened by the missing opener nor read by the viewer without blocking.
    ASSERT_EQ(mkfifo((Source + "/Reason For Update.txt").c_str(), 0644), 0);
    ExpectedCode = 5;   // the exception display was reached
    const ProgramResult r = Run("click btnGo", {}, {{"UPDATER_OPENER", P.Root() + "/no-such-opener"}});
    EXPECT_EQ(r.LinesStartingWith("exception \"Updater\" \"No application is associated").size(), 1u) << r.Describe();
    EXPECT_TRUE(r.LinesStartingWith("show frmTextViewer").empty()) << r.Describe();
    // Not even the reason question is asked, so the run ends before any file is touched.
    EXPECT_TRUE(r.LinesStartingWith("msgbox").empty()) << r.Describe();
    EXPECT_TRUE(AllOld());
}

TEST_F(UpdateRunTest, RestartStartsTheNewVersionByItsQuotedPathAndEnds) {
    // Unquoted, the command line would start C:\Program instead.
    WriteScript(P.Host("C:\\Program"), "printf wrong > '" + Started + "'\n");
    // The switch in any letter case.
    for (const char* restart : {"/restart", "/RESTART"}) {
        // Each letter case runs on the same prefix; Started is removed so WaitForFile sees this
        // run's start only.
        SCOPED_TRACE(restart);
        fs::remove(Started);
        // The empty script answers nothing; with /go and /restart the run shows no box and no
        // window at all.
        const ProgramResult r = Run("", {"/go", restart, "/no-backup"}, FakeWine());
        EXPECT_TRUE(Boxes(r).empty()) << r.Describe();
        EXPECT_EQ(r.LinesStartingWith("note run \"C:\\Program Files\\Demo\\Demo.exe\"").size(), 1u) << r.Describe();
        EXPECT_TRUE(r.LinesStartingWith("show frmMain").empty()) << r.Describe();
        // The fake wine receives the host path of the installed program.
        EXPECT_EQ(WaitForFile(Started), P.DriveC() + "/Program Files/Demo/Demo.exe") << r.Describe();
    }
}

// Notes write their texts as every transcript text: in double quotes, with a
// double quote inside doubled (Linux folder names may hold one).
TEST_F(UpdateRunTest, NotesDoubleTheQuotesOfTheirPaths) {
    const std::string quoted = P.DriveC() + "/Src \"Q\"";
    fs::rename(Source, quoted);
    // Run passes Source to the updater, so it must follow the rename.
    Source = quoted;
    TempPrefix::WriteHostFile(Source + "/Reason For Update.txt", "because");
    // The destination must exist, so its folder-missing question is not asked.
    P.MakeDir("C:\\Apps\\De\"mo");
    ExpectedCode = 5;   // the failed start of the program that was not copied reaches the exception display
    const ProgramResult r = Run("yes", {"/go", "/restart", "/no-backup", "/path=C:\\Apps\\De\"mo"}, FakeWine());
    // Exactly two notes: opening the reason document and running the new version.
    EXPECT_EQ(r.LinesStartingWith("note ").size(), 2u) << r.Describe();
    EXPECT_EQ(r.LinesStartingWith("note open \"C:\\Src \"\"Q\"\"\\Reason For Update.txt\"").size(), 1u)
        << r.Describe();
    // The transcript shows the /path value lower-cased, while the program's own file name keeps
    // its case.
    EXPECT_EQ(r.LinesStartingWith("note run \"c:\\apps\\de\"\"mo\\Demo.exe\"").size(), 1u) << r.Describe();
}

TEST_F(UpdateRunTest, EmptyApplicationPathCopiesToBareNamesAndLaunchesTheBareName) {
    // With the backup unchecked no folder questions come, so the one yes answers the launch
    // question, and the fake wine records the start.
    const ProgramResult r = Run("set edAppPath=; uncheck cbBackup; click btnGo; yes", {}, FakeWine());
    // The program files land on their bare names in the current folder, the
    // source folder itself: copied onto themselves, intact.
    EXPECT_EQ(FileText(Source + "/Demo.exe"), FileText(kNew));
    EXPECT_EQ(FileText(Source + "/Help/Demo.hlp"), "new help");
    // The installed help stays old, as the program files went to bare names in the source folder.
    EXPECT_EQ(Installed("C:\\Program Files\\Demo\\Help\\Demo.hlp"), "old help");
    // System files still go to their own folder, whatever the application path.
    EXPECT_EQ(Installed("C:\\windows\\system32\\demo.dll"), "new dll");
    EXPECT_EQ(r.LinesStartingWith("note run \"Demo.exe\"").size(), 1u) << r.Describe();
    EXPECT_EQ(WaitForFile(Started), Source + "/Demo.exe") << r.Describe();
    // No staged ".upd-tmp-" file may be left in the folder that was copied onto itself.
    for (const auto& e : fs::recursive_directory_iterator(Source))
        EXPECT_EQ(e.path().filename().string().find(".upd-tmp-"), std::string::npos) << e.path();
}

TEST_F(UpdateRunTest, MissingFolderAnsweredNoThenYes) {
    fs::remove_all(P.Host("C:\\Program Files\\Demo\\Help"));
    TempPrefix::WriteHostFile(Source + "/Help/Second.hlp", "second");
    TempPrefix::WriteHostFile(Source + "/Update.ini", DescriptionFile({"Help\\Demo.hlp", "Help\\Second.hlp"}));
    // Go, No to the missing Help folder, OK on the abort warning, Yes when the same folder is
    // asked about again for Second.hlp, then no to launching.
    const ProgramResult r = Run("click btnGo; no; ok; yes; no", {"/no-backup"});
    const std::string q = Question("C:\\Program Files\\Demo\\Help\\");
    // The first box is the same question answered No instead of Yes.
    EXPECT_EQ(Boxes(r), (std::vector<std::string>{q.substr(0, q.size() - 3) + "No",
                                                  "msgbox \"Warning\" \"Process Aborted\" [OK] -> OK", q, kLaunchNo}))
        << r.Describe();
    // Declining the folder skips this file, but the batch goes on with the next one.
    EXPECT_FALSE(fs::exists(P.Host("C:\\Program Files\\Demo\\Help\\Demo.hlp")));
    EXPECT_EQ(Installed("C:\\Program Files\\Demo\\Help\\Second.hlp"), "second");
    EXPECT_EQ(Installed("C:\\windows\\system32\\demo.dll"), "new dll");   // the batch went on
}

// The source times are chosen with odd seconds and fractions: 1623752431.7, 1700000000.0 and
// 1500000001.000000001.
TEST_F(UpdateRunTest, LastWriteTimesArriveAtTwoSecondStepsOfLocalTime) {
    struct Stamp { const char* source; const char* installed; int64_t sec; long nsec; };
    const Stamp stamps[] = {{"demo.dll", "C:\\windows\\system32\\demo.dll", 1623752431, 700000000},
                            {"shared.dat", "C:\\Shared\\shared.dat", 1700000000, 0},
                            {"Help/Demo.hlp", "C:\\Program Files\\Demo\\Help\\Demo.hlp", 1500000001, 1}};
    for (const Stamp& s : stamps) {
        // Sets both access and modification time to the stamp.
        const timespec t[2] = {{s.sec, s.nsec}, {s.sec, s.nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, (Source + "/" + s.source).c_str(), t, 0), 0);
    }
    Run("no", {"/go", "/no-backup"});
    for (const Stamp& s : stamps) {
        struct stat st{};
        ASSERT_EQ(stat(P.Host(s.installed).c_str(), &st), 0) << s.installed;
        // The expected time goes through a local DOS date and time and back, which keeps only even
        // seconds and drops fractions; it is compared, not derived from the installed file.
        const plat::FileTime want = plat::LocalDosDateTimeToFileTime(
            plat::FileTimeToLocalDosDateTime(plat::FileTimeFromUnix(s.sec, static_cast<int32_t>(s.nsec))));
        EXPECT_EQ(plat::FileTimeFromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec)), want)
            << s.installed;
        // A DOS time has no fraction, so nanoseconds must be zero.
        EXPECT_EQ(st.st_mtim.tv_nsec, 0) << s.installed;
        // The installed time may lie at most one second before the source's, the loss of a
        // two-second step.
        EXPECT_LE(s.sec - st.st_mtim.tv_sec, 1) << s.installed;
    }
}

}  // namespace

// The version display of the whole program, headless: the installed copy
// (the registry's folder) beside the new copy (the source folder), with real
// PE files of the demo application.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"

namespace fs = std::filesystem;

namespace {

const std::string kOld = UPD_APP_FIXTURES_DIR "/Demo_old.exe";
const std::string kNew = UPD_APP_FIXTURES_DIR "/Demo_new.exe";
const std::string kNoVersion = UPD_APP_FIXTURES_DIR "/Demo_noversion.exe";

class DisplayTest : public ::testing::Test {
protected:
    // Installs `oldExe` (none when empty) under C:\Program Files\Demo, registered
    // with the Path value `pathValue`, and puts `newExe` (none when empty) into
    // the source folder C:\Source.
    void Setup(const std::string& oldExe, const std::string& newExe,
               const std::string& pathValue = "C:\\Program Files\\Demo") {
        prefix_->WriteSystemReg(AppPathsRegistry("Demo.exe", pathValue));
        fs::create_directories(prefix_->DriveC() + "/Program Files/Demo");
        if (!oldExe.empty()) fs::copy_file(oldExe, prefix_->DriveC() + "/Program Files/Demo/Demo.exe");
        source = MakeSourceFolder(prefix_->DriveC() + "/Source", {{"Update.ini", "[Startup]\nAppName=Demo\n"}});
        if (!newExe.empty()) fs::copy_file(newExe, source + "/Demo.exe");
    }
    ProgramResult Run(const std::string& script, const std::vector<std::string>& args = {}) {
        ProgramResult r = RunUpdater(source, args, {{"UPDATER_SCRIPT", script}});
        EXPECT_EQ(r.ExitCode, 0) << r.Describe();
        return r;
    }
    // The one "show frmMain" line of a run.
    static std::string Shown(const ProgramResult& r) {
        const auto shows = r.LinesStartingWith("show frmMain \"Update\": ");
        EXPECT_EQ(shows.size(), 1u) << r.Describe();
        return shows.empty() ? std::string() : shows[0];
    }
    static std::string Q(const std::string& text) { return TranscriptQuote(text); }

    // A fresh prefix for the next case (the old one goes first: each restores
    // WINEPREFIX as it found it).
    void FreshPrefix() {
        prefix_.reset();
        prefix_ = std::make_unique<TempPrefix>();
    }

    std::unique_ptr<TempPrefix> prefix_ = std::make_unique<TempPrefix>();
    std::string source;
};

TEST_F(DisplayTest, BothCopiesPresentShowVersionBuildInfoAndIcon) {
    Setup(kOld, kNew);
    const std::string line = Shown(Run(""));
    // Every showing control, in creation order (the hidden "..." is not listed).
    std::vector<std::string> names;
    for (const char* n : {"Label1", "iOldFile", "lblOldFileVersion", "lblOldBuildInfo", "Label2", "iNewFile",
                          "lblNewFileVersion", "lblNewBuildInfo", "cbBackup", "lblAppPath", "edAppPath", "btnBrowse",
                          "btnClose", "btnGo"})
        if (TranscriptControl(line, n)) names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"Label1", "iOldFile", "lblOldFileVersion", "lblOldBuildInfo", "Label2",
                                               "iNewFile", "lblNewFileVersion", "lblNewBuildInfo", "cbBackup",
                                               "lblAppPath", "edAppPath", "btnClose", "btnGo"}));

    EXPECT_EQ(TranscriptControl(line, "Label1"), Q("Old Application information"));
    EXPECT_EQ(TranscriptControl(line, "Label2"), Q("New Application information"));
    EXPECT_EQ(TranscriptControl(line, "lblAppPath"), Q("Applicaiton Path"));
    EXPECT_EQ(TranscriptControl(line, "iOldFile"), "icon");
    EXPECT_EQ(TranscriptControl(line, "lblOldFileVersion"), Q("Version: 1.0.0.0"));
    EXPECT_EQ(TranscriptControl(line, "iNewFile"), "icon");
    EXPECT_EQ(TranscriptControl(line, "lblNewFileVersion"), Q("Version: 2.0.0.0"));
    const std::string oldInfo = TranscriptControl(line, "lblOldBuildInfo").value_or("");
    const std::string newInfo = TranscriptControl(line, "lblNewBuildInfo").value_or("");
    EXPECT_EQ(oldInfo.rfind("\"Build Info: ", 0), 0u) << oldInfo;
    EXPECT_TRUE(oldInfo.ends_with(" old build\"")) << oldInfo;
    EXPECT_EQ(newInfo.rfind("\"Build Info: ", 0), 0u) << newInfo;
    EXPECT_TRUE(newInfo.ends_with(" new build\"")) << newInfo;
    EXPECT_EQ(TranscriptControl(line, "cbBackup"), "checked");
    EXPECT_EQ(TranscriptControl(line, "edAppPath"), Q("C:\\Program Files\\Demo"));
    EXPECT_EQ(TranscriptControl(line, "btnClose"), "button \"Close\"");
    EXPECT_EQ(TranscriptControl(line, "btnGo"), "button \"Go\"");
}

TEST_F(DisplayTest, AMissingCopyShowsItsFullPathAndIsNotAvailable) {
    const struct {
        const char* what;
        std::string oldExe, newExe, pathValue;
        std::string oldVersion, oldInfo, oldIcon, newVersion, newInfo, newIcon;
    } cases[] = {
        // A Path value with its trailing backslash joins without a second one.
        {"old missing", "", kNew, "C:\\Program Files\\Demo\\", Q("C:\\Program Files\\Demo\\Demo.exe"),
         Q(" is not available."), "empty", Q("Version: 2.0.0.0"), "", "icon"},
        {"new missing", kOld, "", "C:\\Program Files\\Demo", Q("Version: 1.0.0.0"), "", "icon",
         Q("C:\\Source\\Demo.exe"), Q(" is not available."), "empty"},
        {"both missing", "", "", "C:\\Program Files\\Demo", Q("C:\\Program Files\\Demo\\Demo.exe"),
         Q(" is not available."), "empty", Q("C:\\Source\\Demo.exe"), Q(" is not available."), "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshPrefix();   // each case in a prefix of its own
        Setup(c.oldExe, c.newExe, c.pathValue);
        const std::string line = Shown(Run(""));
        EXPECT_EQ(TranscriptControl(line, "lblOldFileVersion"), c.oldVersion);
        if (!c.oldInfo.empty()) { EXPECT_EQ(TranscriptControl(line, "lblOldBuildInfo"), c.oldInfo); }
        EXPECT_EQ(TranscriptControl(line, "iOldFile"), c.oldIcon);
        EXPECT_EQ(TranscriptControl(line, "lblNewFileVersion"), c.newVersion);
        if (!c.newInfo.empty()) { EXPECT_EQ(TranscriptControl(line, "lblNewBuildInfo"), c.newInfo); }
        EXPECT_EQ(TranscriptControl(line, "iNewFile"), c.newIcon);
    }
}

TEST_F(DisplayTest, ACopyWithoutVersionInformationSaysSoInsteadOfAnotherFilesVersion) {
    // The reader keeps the values of the file it read before (the updater
    // itself, or the other side); the display must not show those as this
    // file's version.
    Setup(kNoVersion, kNew);
    const std::string line = Shown(Run(""));
    EXPECT_EQ(TranscriptControl(line, "lblOldFileVersion"), Q("C:\\Program Files\\Demo\\Demo.exe"));
    EXPECT_EQ(TranscriptControl(line, "lblOldBuildInfo"), Q(" has no version information."));
    EXPECT_EQ(TranscriptControl(line, "iOldFile"), "empty");   // the file holds no icon
    EXPECT_EQ(TranscriptControl(line, "lblNewFileVersion"), Q("Version: 2.0.0.0"));

    // The other way round: the new side does not take the installed copy's values.
    FreshPrefix();
    Setup(kOld, kNoVersion);
    const std::string line2 = Shown(Run(""));
    EXPECT_EQ(TranscriptControl(line2, "lblOldFileVersion"), Q("Version: 1.0.0.0"));
    EXPECT_EQ(TranscriptControl(line2, "lblNewFileVersion"), Q("C:\\Source\\Demo.exe"));
    EXPECT_EQ(TranscriptControl(line2, "lblNewBuildInfo"), Q(" has no version information."));
}

// An installed or new executable that is not a regular file shows as a copy
// without version information (a folder as one that is not there); nothing
// waits on a FIFO that no one writes. The run's time limit fails a hang.
TEST_F(DisplayTest, AnExecutableThatIsNoRegularFileHasNoVersionInformation) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string info;
    } kinds[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0755), 0); }, " has no version information."},
        {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         " has no version information."},
        {"folder", [](const std::string& p) { fs::create_directory(p); }, " is not available."},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        FreshPrefix();
        Setup("", "");
        k.make(prefix_->DriveC() + "/Program Files/Demo/Demo.exe");
        k.make(source + "/Demo.exe");
        const ProgramResult r = RunUpdater(source, {}, {{"UPDATER_SCRIPT", ""}}, 20);
        ASSERT_FALSE(r.TimedOut) << r.Describe();
        const std::string line = Shown(r);
        EXPECT_EQ(TranscriptControl(line, "lblOldFileVersion"), Q("C:\\Program Files\\Demo\\Demo.exe"));
        EXPECT_EQ(TranscriptControl(line, "lblOldBuildInfo"), Q(k.info));
        EXPECT_EQ(TranscriptControl(line, "iOldFile"), "empty");
        EXPECT_EQ(TranscriptControl(line, "lblNewFileVersion"), Q("C:\\Source\\Demo.exe"));
        EXPECT_EQ(TranscriptControl(line, "lblNewBuildInfo"), Q(k.info));
    }
}

TEST_F(DisplayTest, DoubleClickOnEitherImageShowsTheAboutBox) {
    Setup(kOld, kNew);
    for (const char* image : {"iOldFile", "iNewFile"}) {
        SCOPED_TRACE(image);
        ProgramResult r = Run(std::string("dblclick ") + image + "; key Esc");
        const auto about = r.LinesStartingWith("show modal frmAboutBox \"About Updater\": ");
        ASSERT_EQ(about.size(), 1u) << r.Describe();
        EXPECT_EQ(TranscriptControl(about[0], "lblProductName"), Q("Updater"));
        EXPECT_EQ(TranscriptControl(about[0], "ProgramIcon"), "icon");
        EXPECT_EQ(TranscriptControl(about[0], "lblVersion").value_or("").rfind("\"Version: ", 0), 0u);
        EXPECT_EQ(TranscriptControl(about[0], "btnMore"), std::nullopt);   // never offered here
        EXPECT_EQ(r.LinesStartingWith("close frmAboutBox ").size(), 1u);
        // Esc closed the about box, not the main window: the script ran out and closed that.
        EXPECT_EQ(r.Lines().back().rfind("close frmMain ", 0), 0u);
    }
}

TEST_F(DisplayTest, EscTheCloseButtonAndTheCloseBoxEachEndTheProgram) {
    Setup(kOld, kNew);
    for (const char* script : {"key Esc", "click btnClose", "close"}) {
        SCOPED_TRACE(script);
        ProgramResult r = Run(std::string(script) + "; dblclick iNewFile");
        const auto lines = r.Lines();
        ASSERT_EQ(lines.size(), 3u) << r.Describe();
        EXPECT_EQ(lines[0].rfind("show frmMain ", 0), 0u);
        EXPECT_EQ(lines[1], std::string("step ") + script);
        EXPECT_EQ(lines[2].rfind("close frmMain ", 0), 0u);
    }
}

TEST_F(DisplayTest, TypingAFolderDoesNotRefreshTheDisplay) {
    Setup(kOld, kNew);
    ProgramResult r = Run("set edAppPath=C:\\Elsewhere; close");
    const auto closes = r.LinesStartingWith("close frmMain ");
    ASSERT_EQ(closes.size(), 1u) << r.Describe();
    EXPECT_EQ(TranscriptControl(closes[0], "edAppPath"), Q("C:\\Elsewhere"));
    EXPECT_EQ(TranscriptControl(closes[0], "lblOldFileVersion"), Q("Version: 1.0.0.0"));
}

}  // namespace

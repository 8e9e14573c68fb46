// Unattended and administrator use of the whole program: exit codes, the run
// log read back line by line, the silent run without display or script, the
// dry run (nothing changes, and it lists what the real run then does) and the
// rollback of an update from its backup.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"
#include "tests/e2e/update_helpers.h"

namespace fs = std::filesystem;

namespace {

// Both fixtures are compared byte for byte with what ends up installed: kOld is the Demo.exe of
// the old installation and kNew is the one the update brings.
const std::string kOld = UPD_APP_FIXTURES_DIR "/Demo_old.exe";   // FileVersion 1.0.0.0
const std::string kNew = UPD_APP_FIXTURES_DIR "/Demo_new.exe";   // FileVersion 2.0.0.0
const char kInstall[] = "C:\\Program Files\\Demo";

// A file that does not exist reads as "<missing>", so comparing it with expected content fails the
// expectation instead of throwing.
std::string FileText(const std::string& host) { return TempPrefix::ReadHostFile(host).value_or("<missing>"); }

// getline drops each '\n', so a final newline adds no empty line, while a blank line in the middle
// gives an empty element; empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Every file under a folder: its content and last-write time.
struct Entry {
    std::string Content;
    fs::file_time_type Time;
    // Content and time must both match, so a file rewritten with the same bytes still counts as
    // different.
    bool operator==(const Entry& o) const { return Content == o.Content && Time == o.Time; }
};
// The names whose entry differs between two snapshots.
std::string Differences(const std::map<std::string, Entry>& a, const std::map<std::string, Entry>& b) {
    // Names that changed or are gone from b come first, in map order, then names only in b with "
    // (new)"; for example a = {x}, b = {x changed, y} gives "x\ny (new)\n". An empty result means
    // the snapshots are equal.
    std::string out;
    for (const auto& [name, e] : a)
        if (!b.count(name) || !(b.at(name) == e)) out += name + "\n";
    for (const auto& [name, e] : b)
        if (!a.count(name)) out += name + " (new)\n";
    return out;
}
// Keys are full host paths. A folder is keyed with a trailing '/' and a default Entry, so only its
// existence counts. Entries that are neither regular files nor folders are left out.
std::map<std::string, Entry> Snapshot(const std::string& dir) {
    std::map<std::string, Entry> all;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) all[e.path().string()] = {FileText(e.path().string()), fs::last_write_time(e.path())};
        else if (e.is_directory()) all[e.path().string() + "/"] = {};
    return all;
}

// Log, Opened and Started are built from P.Root() in their initializers, so they must stay
// declared after P.
class AdminTest : public ::testing::Test {
protected:
    TempPrefix P;
    std::string Source;
    std::string Log = P.Root() + "/logs/run.log";
    // The fake opener script writes its first argument here, so this file exists only if a
    // document was opened.
    std::string Opened = P.Root() + "/opened.txt";
    // The fake wine script writes its first argument here, so this file exists only if the new
    // version was started.
    std::string Started = P.Root() + "/started.txt";

    // ExitCodes calls this again after deleting drive C and the logs folder, so it has to rebuild
    // everything from that state.
    void SetUp() override {
        updtest::InstallOldDemo(P, kOld);
        // Whole seconds, even: the copier keeps times at two-second steps.
        const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
        const auto even = std::chrono::floor<std::chrono::seconds>(when);
        // This takes a time 48 hours ago, floors it to whole seconds and, if the count is odd,
        // subtracts one second; for example a count of 1700000001 becomes 1700000000.
        const auto stamp = even - std::chrono::seconds(even.time_since_epoch().count() % 2);
        // All four files the update replaces get the same even stamp, so the rollback test can
        // compare their restored times exactly.
        for (const char* f : {"Demo.exe", "Help\\Demo.hlp"})
            fs::last_write_time(P.Host(std::string(kInstall) + "\\" + f), stamp);
        fs::last_write_time(P.Host("C:\\windows\\system32\\demo.dll"), stamp);
        fs::last_write_time(P.Host("C:\\Shared\\shared.dat"), stamp);
        // The source holds five files: Help\Demo.hlp, added.txt, demo.dll (a system file),
        // shared.dat (sent to C:\Shared by DestPath), and Demo.exe, which is copied in below. The
        // tests count five plans and five copies from this list.
        Source = MakeSourceFolder(
            P.DriveC() + "/Source",
            {{"Update.ini", "[Startup]\nAppName=Demo\n" + IniListSection("Program Files", {"Help\\Demo.hlp", "added.txt"}) +
                                IniListSection("System Files", {"demo.dll"}) +
                                IniListSection("Other Files0", {"shared.dat"}, "DestPath=C:\\Shared\n")},
             {"Help/Demo.hlp", "new help"},
             {"added.txt", "added"},
             {"demo.dll", "new dll"},
             {"shared.dat", "new shared"}});
        // Demo.exe is copied from the fixture rather than written as text, because the tests
        // expect it to carry FileVersion 2.0.0.0.
        fs::copy_file(kNew, Source + "/Demo.exe");
        InstallUpdater(Source);
        fs::create_directories(P.Root() + "/logs");
        // printf '%s' writes the argument exactly, with no trailing newline.
        TempPrefix::WriteHostFile(P.Root() + "/opener", "#!/bin/sh\nprintf '%s' \"$1\" > '" + Opened + "'\n");
        chmod((P.Root() + "/opener").c_str(), 0755);
        // Env puts P.Root()/bin first on PATH, so any call to wine reaches this script and only
        // records the program it was given.
        TempPrefix::WriteHostFile(P.Root() + "/bin/wine", "#!/bin/sh\nprintf '%s' \"$1\" > '" + Started + "'\n");
        chmod((P.Root() + "/bin/wine").c_str(), 0755);
    }

    EnvChanges Env(const std::string& script) {
        // If PATH is unset, the run falls back to "/usr/bin:/bin" after the fake bin folder.
        const char* path = std::getenv("PATH");
        return {{"UPDATER_SCRIPT", script},
                {"UPDATER_OPENER", P.Root() + "/opener"},
                {"PATH", P.Root() + "/bin:" + (path ? path : "/usr/bin:/bin")}};
    }
    // A silent run: no display, no renderer chosen, no script.
    ProgramResult Silent(std::vector<std::string> args) {
        // Each variable is set to std::nullopt, so the run gets none of them, not even the empty
        // script Env just set.
        EnvChanges env = Env("");
        for (const char* v : {"UPDATER_UI", "UPDATER_SCRIPT", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env[v] = std::nullopt;
        // "/silent" always comes before the caller's arguments.
        args.insert(args.begin(), "/silent");
        return RunUpdater(Source, args, env);
    }
    std::string Installed(const std::string& win) { return FileText(P.Host(win)); }
    // True only when all five destinations hold the new content. A missing file reads as
    // "<missing>" and makes it false.
    bool AllNew() {
        return Installed("C:\\Program Files\\Demo\\Demo.exe") == FileText(kNew) &&
               Installed("C:\\Program Files\\Demo\\Help\\Demo.hlp") == "new help" &&
               Installed("C:\\Program Files\\Demo\\added.txt") == "added" &&
               Installed("C:\\windows\\system32\\demo.dll") == "new dll" && Installed("C:\\Shared\\shared.dat") == "new shared";
    }
    // The log's lines without their time stamps; each must have one.
    std::vector<std::string> LogLines() {
        std::vector<std::string> out;
        // The regex is static, so it is compiled once. It takes "YYYY-MM-DD HH:MM:SS " off the
        // front of a line and captures the rest.
        static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
        for (const std::string& l : SplitLines(FileText(Log))) {
            std::smatch m;
            // A line without a stamp fails the test but is still kept whole: the failed match
            // leaves m empty, so the fallback uses l.
            EXPECT_TRUE(std::regex_match(l, m, stamp)) << l;
            out.push_back(m.size() > 1 ? m[1].str() : l);
        }
        return out;
    }
    static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }
    // Makes the copy of shared.dat fail: its destination folder is a file.
    void BreakSharedDestination() {
        // Removing the folder and writing a file at its path leaves shared.dat a destination
        // folder that is a file.
        fs::remove_all(P.Host("C:\\Shared"));
        TempPrefix::WriteHostFile(P.Host("C:\\Shared"), "a file");
    }
};

TEST_F(AdminTest, ExitCodes) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> args;
        std::string script;
        // The exit code the run must end with.
        int code;
    };
    // The table covers each exit code: 0 for applied or closed, 1 for a failed update, 3 for a
    // start-up failure (no Update.ini, or a log that cannot be written) and 4 for a declined
    // update.
    const std::vector<Case> cases = {
        {"applied", [] {}, {"/go", "/no-backup"}, "no", 0},
        {"closed without update", [] {}, {}, "click btnClose", 0},
        {"update failed", [this] { BreakSharedDestination(); }, {"/go", "/no-backup"}, "yes; ok; ok", 1},
        {"start-up failure", [this] { fs::remove(Source + "/Update.ini"); }, {}, "ok", 3},
        {"log cannot be written", [] {}, {"/log=/no/such/folder/x.log"}, "ok", 3},
        {"declined", [this] { TempPrefix::WriteHostFile(Source + "/Reason For Update.txt", "why"); }, {"/go"}, "no", 4},
    };
    for (const Case& c : cases) {
        // A fresh installation and source folder for each case.
        fs::remove_all(P.DriveC());
        // The logs folder goes too, so no case sees an earlier case's log.
        fs::remove_all(P.Root() + "/logs");
        // P and the fixture members are kept; only the files are rebuilt.
        SetUp();
        // prepare runs after SetUp, so it damages the fresh state rather than the previous case's.
        c.prepare();
        const ProgramResult r = RunUpdater(Source, c.args, Env(c.script));
        EXPECT_EQ(r.ExitCode, c.code) << c.name << "\n" << r.Describe();
    }
}

TEST_F(AdminTest, LogOfAWholeRun) {
    // The log checked below shows four "Confirm" boxes and one "Launch New Version" box answered
    // No for this run.
    const ProgramResult r = RunUpdater(Source, {"/go", "/backup", "/LOG=" + Log}, Env("yes; yes; yes; yes; no"));
    ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    const std::vector<std::string> lines = LogLines();
    // At least four lines are required, so the fixed indexes 0 to 2 and back() below are valid.
    ASSERT_GE(lines.size(), 4u) << FileText(Log);
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // "start: Updater ".
    EXPECT_EQ(lines[0].rfind("start: Updater ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("arguments: /go /backup /LOG=" + Log), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "source folder: C:\\Source\\");
    EXPECT_EQ(lines[2], "installed folder: C:\\Program Files\\Demo");
    EXPECT_EQ(Starting(lines, "plan ").size(), 5u);
    // The backup folder is named after the installed version, 1.0.0.0.
    const std::string b = "C:\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\";
    EXPECT_EQ(Starting(lines, "backup "),
              (std::vector<std::string>{
                  "backup C:\\Program Files\\Demo\\Demo.exe -> " + b + "Demo.exe (" +
                      std::to_string(fs::file_size(kOld)) + " bytes)",
                  "backup C:\\Program Files\\Demo\\Help\\Demo.hlp -> " + b + "Help\\Demo.hlp (8 bytes)",
                  "backup C:\\windows\\system32\\demo.dll -> " + b + "System\\demo.dll (7 bytes)",
                  "backup C:\\Shared\\shared.dat -> C:\\Shared\\Backup\\Version 1.0.0.0\\shared.dat (10 bytes)"}));
    const auto copies = Starting(lines, "copy ");
    EXPECT_EQ(copies.size(), 5u);
    EXPECT_NE(std::find(copies.begin(), copies.end(),
                        "copy C:\\Source\\added.txt -> C:\\Program Files\\Demo\\added.txt (5 bytes, added)"),
              copies.end());
    EXPECT_NE(std::find(copies.begin(), copies.end(),
                        "copy C:\\Source\\demo.dll -> C:\\windows\\system32\\demo.dll (7 bytes, replaced)"),
              copies.end());
    EXPECT_EQ(Starting(lines, "box \"Confirm\": Destination Directory ").size(), 4u);
    EXPECT_EQ(Starting(lines, "box \"Launch New Version\": Do you want to launch the new Version? -> No").size(), 1u);
    EXPECT_EQ(lines.back(), "end: nothing failed, exit code 0");
    // A second run appends.
    RunUpdater(Source, {"/log=" + Log}, Env("click btnClose"));
    // The second run, closed at once, adds exactly four lines after the first run's lines, which
    // shows the file is appended to, not rewritten.
    EXPECT_EQ(LogLines().size(), lines.size() + 4) << FileText(Log);
}

TEST_F(AdminTest, LogOfAFailedAndOfADeclinedRun) {
    BreakSharedDestination();
    const ProgramResult failed = RunUpdater(Source, {"/go", "/no-backup", "/log=" + Log}, Env("yes; ok; ok"));
    EXPECT_EQ(failed.ExitCode, 1) << failed.Describe();
    std::vector<std::string> lines = LogLines();
    // No copy lines at all: the run stops before copying anything, and the old Demo.exe is still
    // checked below.
    EXPECT_EQ(Starting(lines, "copy ").size(), 0u);
    EXPECT_EQ(Starting(lines, "box \"Warning\": The update has not been applied: the installation was left unchanged. -> OK")
                  .size(), 1u) << FileText(Log);
    EXPECT_GE(Starting(lines, "box \"Warning\": Cannot ").size(), 1u) << FileText(Log);
    EXPECT_EQ(lines.back(), "end: failed, the installation was left unchanged, exit code 1");
    EXPECT_EQ(Installed("C:\\Program Files\\Demo\\Demo.exe"), FileText(kOld));

    // The log is removed so that the declined run's lines stand alone and back() is that run's end
    // line.
    fs::remove(Log);
    // A "Reason For Update.txt" in the source makes the run open it and ask; answering "no"
    // declines with code 4.
    TempPrefix::WriteHostFile(Source + "/Reason For Update.txt", "why");
    const ProgramResult declined = RunUpdater(Source, {"/go", "/log=" + Log}, Env("no"));
    EXPECT_EQ(declined.ExitCode, 4) << declined.Describe();
    lines = LogLines();
    EXPECT_EQ(Starting(lines, "open \"C:\\Source\\Reason For Update.txt\"").size(), 1u) << FileText(Log);
    EXPECT_EQ(Starting(lines, "box \"Update\": Do you still want to do the update? -> No").size(), 1u) << FileText(Log);
    EXPECT_EQ(lines.back(), "end: declined, exit code 4");
}

TEST_F(AdminTest, SilentRunNeedsNoDisplayAndNobody) {
    TempPrefix::WriteHostFile(Source + "/Reason For Update.txt", "why");
    const ProgramResult r = Silent({"/backup", "/log=" + Log});
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    // The run did not time out, so nothing waited for an answer it could not get.
    EXPECT_FALSE(r.TimedOut);
    EXPECT_TRUE(AllNew()) << r.Describe();
    EXPECT_EQ(r.Out, "");
    // Missing folders are created; the document is not opened; the new version is not started.
    EXPECT_NE(r.Err.find("Confirm: Destination Directory C:\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\ doesn't "
                         "exists... | Do you want to create the directory ? -> Yes"),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(Opened));
    EXPECT_FALSE(fs::exists(Started));
    const auto lines = LogLines();
    // The reason file is logged as "not opened" instead of being passed to the opener.
    EXPECT_EQ(Starting(lines, "reason for the update: C:\\Source\\Reason For Update.txt (not opened)").size(), 1u);
    EXPECT_EQ(lines.back(), "end: nothing failed, exit code 0");
}

TEST_F(AdminTest, SilentRunThatFailsAndOneThatRestarts) {
    BreakSharedDestination();
    const ProgramResult failed = Silent({"/no-backup"});
    EXPECT_EQ(failed.ExitCode, 1) << failed.Describe();
    EXPECT_NE(failed.Err.find("Warning: The update has not been applied"), std::string::npos) << failed.Err;
    // Removing the file leaves no C:\Shared at all, and the silent run creates it.
    fs::remove(P.Host("C:\\Shared"));
    const ProgramResult restarted = Silent({"/no-backup", "/restart"});
    EXPECT_EQ(restarted.ExitCode, 0) << restarted.Describe();
    EXPECT_TRUE(AllNew());
    // Started may appear only after the updater has returned, so this polls up to 100 times 50 ms,
    // which is 5 seconds.
    for (int i = 0; i < 100 && !fs::exists(Started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(Started));
}

// The new switches are whole arguments: what they carry is not read as another switch.
TEST_F(AdminTest, LogArgumentIsNotReadAsAnotherSwitch) {
    // The log name contains "help" and "go"; if the value were read as a switch, a Help box or a
    // progress line would appear.
    const std::string log = P.Root() + "/logs/help-go.log";
    const ProgramResult r = RunUpdater(Source, {"/Log=" + log}, Env("click btnClose"));
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_TRUE(r.LinesStartingWith("msgbox \"Help\"").empty()) << r.Describe();
    EXPECT_TRUE(r.LinesStartingWith("progress").empty()) << r.Describe();
    EXPECT_TRUE(fs::exists(log));
    // The old switches keep their substring rules.
    const ProgramResult help = RunUpdater(Source, {"x/helpx"}, Env("ok"));
    EXPECT_EQ(help.LinesStartingWith("msgbox \"Help\"").size(), 1u) << help.Describe();
}

TEST_F(AdminTest, DryRunChangesNothingAndListsWhatTheRealRunDoes) {
    // The snapshot covers the whole prefix, so any written, created or retimed file shows up as a
    // difference.
    const auto before = Snapshot(P.Dir());
    const ProgramResult dry = RunUpdater(Source, {"/dry-run", "/backup"}, Env(""));
    EXPECT_EQ(dry.ExitCode, 0) << dry.Describe();
    EXPECT_EQ(Differences(before, Snapshot(P.Dir())), "");
    const auto notes = dry.LinesStartingWith("note dry run: ");
    ASSERT_FALSE(notes.empty()) << dry.Describe();
    EXPECT_EQ(notes.back(), "note dry run: The update would go through.");
    std::vector<std::string> dryCopies, dryBackups, folders;
    for (const std::string& n : notes) {
        // 14 is the length of "note dry run: ".
        std::string l = n.substr(14);
        // The real run's log gives no versions.
        for (const char* v : {", version ", ", no version information"})
            if (l.find(v) != std::string::npos) l = l.substr(0, l.find(v)) + ")";
        if (l.rfind("copy ", 0) == 0) dryCopies.push_back(l);
        // The dry run writes "back up " (8 characters) where the log writes "backup ", so the
        // wording is changed to match.
        if (l.rfind("back up ", 0) == 0) dryBackups.push_back("backup " + l.substr(8));
        // The part after "create folder " (14 characters) is the Windows folder name.
        if (l.rfind("create folder ", 0) == 0) folders.push_back(l.substr(14));
    }
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "note dry run: copy C:\\Source\\Demo.exe -> C:\\Program Files\\Demo\\Demo.exe (" +
                            std::to_string(fs::file_size(kNew)) + " bytes, replaced, version Version: 2.0.0.0)"),
              notes.end()) << dry.Describe();

    const ProgramResult real = Silent({"/backup", "/log=" + Log});
    ASSERT_EQ(real.ExitCode, 0) << real.Describe();
    const auto lines = LogLines();
    // The real run's copy and backup lines must equal the dry run's notes, in the same order.
    EXPECT_EQ(Starting(lines, "copy "), dryCopies);
    EXPECT_EQ(Starting(lines, "backup "), dryBackups);
    for (const std::string& f : folders) EXPECT_TRUE(fs::is_directory(P.Host(f))) << f;
    EXPECT_EQ(folders.size(), 6u);
}

TEST_F(AdminTest, DryRunFindsTheProblemsOfTheRealRun) {
    // With demo.dll gone from the source, the dry run has to report the one problem the real run
    // would meet.
    fs::remove(Source + "/demo.dll");
    const ProgramResult dry = Silent({"/dry-run"});
    EXPECT_EQ(dry.ExitCode, 1) << dry.Describe();
    const auto out = SplitLines(dry.Out);
    EXPECT_NE(std::find(out.begin(), out.end(),
                        "problem: missing source C:\\Source\\demo.dll (the update passes C:\\windows\\system32\\demo.dll over)"),
              out.end()) << dry.Out;
    EXPECT_EQ(out.back(), "The update would not go through: 1 problem.");
    // The dry run left the old system file in place.
    EXPECT_EQ(Installed("C:\\windows\\system32\\demo.dll"), "old dll");
}

TEST_F(AdminTest, RollbackPutsTheOldFilesBackWithTheirTimes) {
    const std::vector<std::string> names = {"C:\\Program Files\\Demo\\Demo.exe", "C:\\Program Files\\Demo\\Help\\Demo.hlp",
                                            "C:\\windows\\system32\\demo.dll", "C:\\Shared\\shared.dat"};
    std::map<std::string, Entry> old;
    // The old content and times are recorded before the update, to compare with what the rollback
    // puts back.
    for (const std::string& n : names) old[n] = {Installed(n), fs::last_write_time(P.Host(n))};
    ASSERT_EQ(Silent({"/backup"}).ExitCode, 0);
    ASSERT_TRUE(AllNew());

    // Declining the rollback ends with 4, and the new files stay, as AllNew shows below.
    const ProgramResult declined = RunUpdater(Source, {"/rollback", "/log=" + Log}, Env("no"));
    EXPECT_EQ(declined.ExitCode, 4) << declined.Describe();
    EXPECT_EQ(declined.LinesStartingWith("msgbox \"Rollback\" \"Do you want to put back Version 1.0.0.0 from the backup of "
                                         "C:\\Program Files\\Demo\\?")
                  .size(), 1u) << declined.Describe();
    EXPECT_TRUE(AllNew());

    const ProgramResult r = RunUpdater(Source, {"/rollback", "/log=" + Log}, Env("yes; ok"));
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    for (const std::string& n : names) {
        EXPECT_EQ(Installed(n), old[n].Content) << n;
        // Times are compared exactly, which relies on the even-second stamps set in SetUp.
        EXPECT_TRUE(fs::last_write_time(P.Host(n)) == old[n].Time) << n;
    }
    // added.txt has no backup, so the rollback removes it and logs the removal.
    EXPECT_FALSE(fs::exists(P.Host("C:\\Program Files\\Demo\\added.txt")));
    EXPECT_EQ(Starting(LogLines(), "removed C:\\Program Files\\Demo\\added.txt").size(), 1u) << FileText(Log);
}

TEST_F(AdminTest, RollbackWithoutBackupRefuses) {
    const auto before = Snapshot(P.Dir());
    const ProgramResult r = RunUpdater(Source, {"/rollback"}, Env("ok"));
    EXPECT_EQ(r.ExitCode, 1) << r.Describe();
    EXPECT_EQ(r.LinesStartingWith("msgbox \"Rollback\" \"There is no backup of C:\\Program Files\\Demo\\ to put back").size(),
              1u) << r.Describe();
    EXPECT_EQ(Differences(before, Snapshot(P.Dir())), "");
    // An update without a backup leaves nothing to roll back either.
    ASSERT_EQ(Silent({"/no-backup"}).ExitCode, 0);
    EXPECT_EQ(Silent({"/rollback"}).ExitCode, 1);
    EXPECT_TRUE(AllNew());
}

// A user who may not write the installed folder: the updater says which file
// it cannot write and why, changes nothing and ends with 1.
TEST_F(AdminTest, UserWhoMayNotWriteTheInstalledFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a case as another user";
    // Everything readable by everyone; only the installed folder is closed to writes.
    for (const auto& e : fs::recursive_directory_iterator(P.Root()))
        fs::permissions(e.path(), fs::perms::others_read | (e.is_directory() ? fs::perms::others_exec : fs::perms::none),
                        fs::perm_options::add);
    fs::permissions(P.Root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // perms::all replaces the logs folder's mode with 0777, so the other user can write the log
    // there.
    fs::permissions(P.Root() + "/logs", fs::perms::all);
    const std::string updater = Source + "/updater";
    EnvChanges env = Env("");
    for (const char* v : {"UPDATER_UI", "UPDATER_SCRIPT", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env[v] = std::nullopt;
    // The other user gets a HOME and the test's WINEPREFIX in place of root's.
    env["HOME"] = P.Root();
    env["WINEPREFIX"] = P.Dir();
    // setpriv runs the updater as uid and gid 65534 with no supplementary groups, with Source as
    // its working folder.
    const ProgramResult r = RunProcess("/usr/bin/setpriv",
                                       {"--reuid=65534", "--regid=65534", "--clear-groups", updater, "/silent",
                                        "/no-backup", "/log=" + Log},
                                       env, Source);
    EXPECT_EQ(r.ExitCode, 8) << r.Describe();  // access denied
    // The failure is expected on the journal file inside the installed folder.
    EXPECT_NE(r.Err.find("Warning: Cannot write C:\\Program Files\\Demo\\~update.journal | Access is denied."),
              std::string::npos)
        << r.Describe();
    EXPECT_EQ(Installed("C:\\Program Files\\Demo\\Demo.exe"), FileText(kOld));
    EXPECT_EQ(LogLines().back(), "end: failed: access was denied, the installation was left unchanged, exit code 8");
}

}  // namespace

namespace {

// A member of the report's top level as its text stands ("\"updated\"", "0", "null").
std::string Member(const std::string& doc, const std::string& name) {
    // The key needs a newline and two spaces of indentation, so only top-level members match.
    // Members nested deeper are not found.
    const std::string key = "\n  \"" + name + "\": ";
    const size_t at = doc.find(key);
    if (at == std::string::npos) return "<none>";
    const size_t from = at + key.size();
    // Everything up to the end of the line is taken, and a trailing comma is dropped; for example
    // "\n  \"exit_code\": 0,\n" gives "0". If no newline follows, the rest of the document is
    // taken.
    size_t end = doc.find('\n', from);
    std::string v = doc.substr(from, end - from);
    if (!v.empty() && v.back() == ',') v.pop_back();
    return v;
}
// The action the report gives the file installed as `destination` (a Windows name).
std::string ActionOf(const std::string& doc, const std::string& destination) {
    std::string escaped;
    // Backslashes are doubled as the JSON text writes them, so C:\A becomes C:\\A.
    for (char c : destination) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // This only matches when "action" follows "destination" on the next line, indented six spaces.
    const std::string key = "\"destination\": \"" + escaped + "\",\n      \"action\": \"";
    const size_t at = doc.find(key);
    if (at == std::string::npos) return "<none>";
    // The value runs up to the next double quote.
    return doc.substr(at + key.size(), doc.find('"', at + key.size()) - at - key.size());
}

}  // namespace

// The report of each outcome, field by field, against what is on the disk.
TEST_F(AdminTest, ReportOfEachOutcome) {
    const std::string report = "C:\\Reports\\run.json";
    P.MakeDir("C:\\Reports");
    // doc reads the file again on each call, so it always shows the latest run's report.
    auto doc = [&] { return Installed(report); };
    const std::string exe = "C:\\Program Files\\Demo\\Demo.exe", added = "C:\\Program Files\\Demo\\added.txt";

    ProgramResult r = Silent({"/backup", "/report=" + report});
    ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    ASSERT_TRUE(AllNew());
    EXPECT_EQ(Member(doc(), "outcome"), "\"updated\"") << doc();
    EXPECT_EQ(Member(doc(), "exit_code"), "0");
    EXPECT_EQ(Member(doc(), "mode"), "\"update\"");
    EXPECT_EQ(Member(doc(), "version_before"), "\"1.0.0.0\"");
    EXPECT_EQ(Member(doc(), "version_after"), "\"2.0.0.0\"");
    // The expected value is in JSON form, with each backslash doubled.
    EXPECT_EQ(Member(doc(), "installed_folder"), "\"C:\\\\Program Files\\\\Demo\\\\\"");
    EXPECT_EQ(Member(doc(), "failure"), "null");
    EXPECT_EQ(Member(doc(), "files_changed"), "5");
    EXPECT_EQ(ActionOf(doc(), exe), "replaced");
    EXPECT_EQ(ActionOf(doc(), added), "added");
    EXPECT_NE(doc().find("\"backup\": \"C:\\\\Program Files\\\\Demo\\\\Backup\\\\Version 1.0.0.0\\\\Demo.exe\""),
              std::string::npos) << doc();
    EXPECT_TRUE(fs::exists(P.Host("C:\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\Demo.exe")));

    // The same update again: every file is in place, nothing at all is written.
    const auto before = Snapshot(P.DriveC() + "/Program Files");
    const auto beforeShared = Snapshot(P.DriveC() + "/Shared");
    r = Silent({"/backup", "/report=" + report, "/log=" + Log});
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_EQ(Differences(before, Snapshot(P.DriveC() + "/Program Files")), "");
    EXPECT_EQ(Differences(beforeShared, Snapshot(P.DriveC() + "/Shared")), "");
    EXPECT_EQ(Member(doc(), "outcome"), "\"unchanged\"") << doc();
    EXPECT_EQ(Member(doc(), "files_changed"), "0");
    EXPECT_EQ(ActionOf(doc(), exe), "unchanged");
    EXPECT_EQ(ActionOf(doc(), added), "unchanged");
    EXPECT_EQ(Starting(LogLines(), "files to change: 0 of 5 (5 already in place)").size(), 1u) << FileText(Log);

    // A file that another program holds: exit code 6 and the file named.
    pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(P.Host(exe).c_str(), O_RDONLY);
        (void)fd;
        pause();
        _exit(0);
    }
    // Moving the source Demo.exe an hour later means it is no longer counted as in place, so the
    // run tries to replace the held file.
    fs::last_write_time(Source + "/Demo.exe", fs::last_write_time(Source + "/Demo.exe") + std::chrono::hours(1));
    // The pause gives the child time to open the file before the run starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    r = Silent({"/report=" + report});
    kill(holder, SIGKILL);
    // The child is killed and waited for, so no process keeps the file open or is left unreaped.
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(r.ExitCode, 6) << r.Describe();
    EXPECT_EQ(Member(doc(), "outcome"), "\"failed\"") << doc();
    EXPECT_NE(doc().find("\"code\": \"in-use\""), std::string::npos) << doc();
    EXPECT_NE(doc().find("\"file\": \"C:\\\\Program Files\\\\Demo\\\\Demo.exe\""), std::string::npos) << doc();
    EXPECT_EQ(ActionOf(doc(), exe), "skipped");
    EXPECT_EQ(Member(doc(), "version_after"), "\"2.0.0.0\"");

    // The rollback: declined, then done.
    r = RunUpdater(Source, {"/rollback", "/report=" + report}, Env("no"));
    EXPECT_EQ(r.ExitCode, 4) << r.Describe();
    EXPECT_EQ(Member(doc(), "outcome"), "\"declined\"") << doc();
    r = RunUpdater(Source, {"/rollback", "/report=" + report}, Env("yes; ok"));
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_EQ(Installed(exe), FileText(kOld));
    EXPECT_EQ(Member(doc(), "outcome"), "\"rolled-back\"") << doc();
    EXPECT_EQ(Member(doc(), "mode"), "\"rollback\"");
    EXPECT_EQ(Member(doc(), "version_after"), "\"1.0.0.0\"");
    // The rollback's report gives added.txt the action "removed".
    EXPECT_EQ(ActionOf(doc(), added), "removed");
    EXPECT_FALSE(fs::exists(P.Host(added)));

    // A start-up failure has a report too.
    TempPrefix::WriteHostFile(Source + "/Update.ini", "[Startup]\n");
    r = Silent({"/report=" + report});
    EXPECT_EQ(r.ExitCode, 3) << r.Describe();
    EXPECT_EQ(Member(doc(), "outcome"), "\"failed\"") << doc();
    EXPECT_NE(doc().find("\"code\": \"startup\""), std::string::npos) << doc();
    EXPECT_EQ(Member(doc(), "installed_folder"), "null");
}

// Per-machine names in the log's and the report's names; a report that
// cannot be written is a start-up failure, as a log is.
TEST_F(AdminTest, PerMachineNamesAndAReportThatCannotBeWritten) {
    P.MakeDir("C:\\Reports");
    // %COMPUTERNAME%, %date% and %UserName% must be expanded in both file names; the checks below
    // find no '%' left.
    ProgramResult r = Silent({"/report=C:\\Reports\\%COMPUTERNAME%-%date%.json",
                              "/log=" + P.Root() + "/logs/%UserName%.log"});
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    std::vector<std::string> reports;
    for (const auto& e : fs::directory_iterator(P.Host("C:\\Reports"))) reports.push_back(e.path().filename());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].find('%'), std::string::npos) << reports[0];
    // The computer name part is limited to capitals, digits, '_' and '-', followed by a date in
    // the form dddd-dd-dd.
    EXPECT_TRUE(std::regex_match(reports[0], std::regex(R"([A-Z0-9_-]+-\d{4}-\d\d-\d\d\.json)"))) << reports[0];
    std::vector<std::string> logs;
    for (const auto& e : fs::directory_iterator(P.Root() + "/logs")) logs.push_back(e.path().filename());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].find('%'), std::string::npos) << logs[0];

    // A report folder that does not exist is a start-up failure with code 3, as an unwritable log
    // is.
    r = Silent({"/report=C:\\No Such Folder\\r.json"});
    EXPECT_EQ(r.ExitCode, 3) << r.Describe();
    EXPECT_NE(r.Err.find("Cannot write the report file C:\\No Such Folder\\r.json"), std::string::npos) << r.Err;
}

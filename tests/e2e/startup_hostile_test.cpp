// The whole program's start-up against hostile description files: list entries
// that leave their destination folder, and counts that the file does not hold.
#include <fcntl.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kOld = UPD_APP_FIXTURES_DIR "/Demo_old.exe";
const std::string kNew = UPD_APP_FIXTURES_DIR "/Demo_new.exe";
const char kInstall[] = "C:\\Apps\\Demo";

// Every file under a host folder with its content: what a run changed shows as
// a difference.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied)) {
        if (e.is_symlink()) continue;
        files[e.path().string()] = e.is_regular_file() ? TempPrefix::ReadHostFile(e.path()).value_or("?") : "<dir>";
    }
    return files;
}

class StartupHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        P.WriteSystemReg(AppPathsRegistry("Demo.exe", kInstall));
        P.MakeDir(kInstall);
        fs::copy_file(kOld, P.Host("C:\\Apps\\Demo\\Demo.exe"));
        P.WriteFile("C:\\Apps\\Demo\\x.txt", "the application's own file");
        P.MakeDir("C:\\Apps\\Demo\\sub");
    }
    // A source folder C:\Src\Up with the new Demo.exe, the description and the given files.
    void MakeSource(const std::string& description, std::vector<std::pair<std::string, std::string>> files = {}) {
        files.push_back({"Update.ini", "[Startup]\nAppName=Demo\n" + description});
        Source = MakeSourceFolder(P.DriveC() + "/Src/Up", files);
        fs::copy_file(kNew, Source + "/Demo.exe", fs::copy_options::overwrite_existing);
        InstallUpdater(Source);
    }

    TempPrefix P;
    std::string Source;
};

// With "/go" a start-up that let the entry through would run the whole update
// (Demo.exe replaced, backups made); the check must stop it before anything is
// written anywhere on drive C.
TEST_F(StartupHostileTest, AnEntryThatLeavesItsFolderIsRefusedAndNothingIsCopied) {
    const struct {
        const char* section;
        const char* entry;
    } cases[] = {
        {"Program Files", "..\\..\\x.txt"},
        {"Program Files", "a\\..\\..\\x.txt"},
        {"Program Files", "../x.txt"},
        {"Program Files", "sub/..\\..\\x.txt"},
        {"Program Files", "...\\x.txt"},
        {"Program Files", "C:x.txt"},
        {"Program Files", "C:\\x.txt"},
        {"Program Files", "\\x.txt"},
        {"Program Files", "\\\\host\\share\\x.txt"},
        {"Program Files", "/etc/hostname"},
        {"System Files", "..\\..\\y.dll"},
        {"Other Files0", "..\\x.txt"},
        {"Other Files", "..\\..\\x.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.entry);
        std::string description = IniListSection("Program Files", {"Readme.txt"});
        const std::string section = c.section;
        if (section == "Program Files")
            description = IniListSection("Program Files", {"Readme.txt", c.entry});
        else if (section == "Other Files")
            description += IniListSection("Other Files", {"ok.txt", c.entry}, "DestPath=C:\\Elsewhere\n");
        else
            description += IniListSection(section, {c.entry});
        MakeSource(description, {{"Readme.txt", "new readme"}, {"ok.txt", "ok"}});
        const auto before = Snapshot(P.DriveC());
        const ProgramResult r = RunUpdater(Source, {"/go", "/restart"}, {{"UPDATER_SCRIPT", "ok"}}, 30);
        EXPECT_EQ(r.ExitCode, 3) << r.Describe();  // a start-up failure
        const std::vector<std::string> boxes = r.LinesStartingWith("msgbox ");
        ASSERT_EQ(boxes.size(), 1u) << r.Describe();
        EXPECT_EQ(boxes[0].rfind("msgbox \"Startup Error\" ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find("[" + section + "]"), std::string::npos) << boxes[0];
        // Named as read: a forward slash is a backslash.
        std::string shown = c.entry;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        EXPECT_NE(boxes[0].find(TranscriptQuote(shown)), std::string::npos) << boxes[0];
        EXPECT_TRUE(r.LinesStartingWith("show").empty()) << r.Describe();
        EXPECT_EQ(Snapshot(P.DriveC()), before);
        fs::remove_all(P.DriveC() + "/Src");
    }
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\Apps\\Demo\\x.txt")), "the application's own file");
}

// A group's destination written out as a folder is the design; ".." that stays
// inside the destination and other odd but inside names are copied.
TEST_F(StartupHostileTest, EntriesThatStayInsideAreCopied) {
    MakeSource(IniListSection("Program Files", {"sub\\..\\in1.txt", "sub\\.\\in2.txt", "..in3.txt", "x..txt"}) +
                   IniListSection("Other Files0", {"a\\b\\..\\..\\far.txt"}, "DestPath=C:\\Elsewhere\\Deep\n"),
               {{"sub/keep.txt", ""},
                {"in1.txt", "one"},
                {"sub/in2.txt", "two"},
                {"..in3.txt", "three"},
                {"x..txt", "four"},
                {"a/b/keep.txt", ""},
                {"far.txt", "far"}});
    P.MakeDir("C:\\Elsewhere\\Deep\\a\\b");
    const ProgramResult r = RunUpdater(Source, {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "no"}}, 30);
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_EQ(r.LinesStartingWith("msgbox "),
              std::vector<std::string>{
                  "msgbox \"Launch New Version\" \"Do you want to launch the new Version?\" [Yes|No] -> No"})
        << r.Describe();
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\Apps\\Demo\\in1.txt")), "one");
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\Apps\\Demo\\sub\\in2.txt")), "two");
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\Apps\\Demo\\..in3.txt")), "three");
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\Apps\\Demo\\x..txt")), "four");
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\Elsewhere\\Deep\\far.txt")), "far");
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\Apps\\Demo\\Demo.exe")), TempPrefix::ReadHostFile(kNew));
}

struct Measured {
    bool TimedOut = false;
    int Status = -1;
    long PeakKiB = 0;  // the child's own peak resident size
    std::string Out;
};

// Runs the installed updater headless with the script "" (the window is shown,
// then closed), waiting with wait4 for the child's own peak memory; killed after
// `timeoutSeconds`.
Measured RunMeasured(const std::string& source, int timeoutSeconds) {
    const std::string exe = source + "/updater";
    const std::string out = source + "/../transcript.txt";
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("UPDATER_UI=", 0) && v.rfind("UPDATER_SCRIPT=", 0)) envText.push_back(v);
    }
    envText.push_back("UPDATER_UI=headless");
    envText.push_back("UPDATER_SCRIPT=");
    std::vector<char*> envp;
    for (std::string& v : envText) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = -1;
    Measured m;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) return m;
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            m.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m.Status = status;
    m.PeakKiB = usage.ru_maxrss;
    m.Out = TempPrefix::ReadHostFile(out).value_or("");
    return m;
}

// Counts that the description file does not hold: each run shows the window as
// usual (no box, no exception) within a time and a memory bound that follow the
// file's size. A list made to the claimed count would take minutes and
// gigabytes, or end in an allocation failure.
TEST_F(StartupHostileTest, ACountTheFileDoesNotHoldCostsWhatTheFileHolds) {
    MakeSource(IniListSection("Program Files", {"a.txt"}));
    const Measured reference = RunMeasured(Source, 60);
    ASSERT_FALSE(reference.TimedOut);
    ASSERT_NE(reference.Out.find("show frmMain"), std::string::npos) << reference.Out;

    const char* const counts[] = {"40000000", "2000000000", "0x7fffffff", "2147483647", "$7FFFFFFF",
                                  "-1", "-2147483648", "4294967296", "0x100000000", "99999999999999999999"};
    const char* const sections[] = {"Program Files", "System Files", "Other Files0", "Other Files"};
    for (const char* count : counts) {
        for (const char* section : sections) {
            // The claimed count as "Qty", or as "count" behind a zero "Qty"; no keys at all.
            const std::string form = section[0] == 'S' ? "Qty=0\ncount=" : "Qty=";
            SCOPED_TRACE(std::string(section) + " " + form + count);
            fs::remove(Source + "/Update.ini");
            MakeSource(std::string("[") + section + "]\n" + form + count + "\n");
            const auto fileSize = static_cast<long>(fs::file_size(Source + "/Update.ini"));
            const Measured m = RunMeasured(Source, 30);
            EXPECT_FALSE(m.TimedOut);
            EXPECT_TRUE(WIFEXITED(m.Status)) << m.Status;
            EXPECT_NE(m.Out.find("show frmMain"), std::string::npos) << m.Out;
            EXPECT_EQ(m.Out.find("msgbox"), std::string::npos) << m.Out;
            EXPECT_EQ(m.Out.find("exception"), std::string::npos) << m.Out;
            // Generous: 1 KiB per byte of the file and 32 MiB of slack; the
            // claimed counts would need from 1 GiB up.
            EXPECT_LE(m.PeakKiB, reference.PeakKiB + fileSize + 32 * 1024) << "file of " << fileSize << " bytes";
        }
    }
}

}  // namespace

// Command lines, started programs and the shell's "open", with real processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/process.h"
#include "tests/common/tempprefix.h"

namespace fs = std::filesystem;
using namespace plat;
using Args = std::vector<std::string>;

namespace {

// Prepends a "#!/bin/sh" line to the body, writes it to the host path and sets its mode. The
// default 0755 makes it executable, and 0644 gives a file without execute bits. The path is
// returned so a caller can write and use the script in one expression.
std::string WriteScript(const std::string& host, const std::string& body, mode_t mode = 0755) {
    TempPrefix::WriteHostFile(host, "#!/bin/sh\n" + body);
    chmod(host.c_str(), mode);
    return host;
}

// Waits (up to ten seconds) for a file that a background process writes.
std::optional<std::string> AwaitFile(const std::string& host) {
    // Polls 1000 times, 10 ms apart. A read counts only once the content is non-empty and ends in
    // '\n', so a line that a still-running script has only partly written is not taken as the
    // result.
    for (int i = 0; i < 1000; ++i) {
        if (auto s = TempPrefix::ReadHostFile(host); s && !s->empty() && s->back() == '\n') return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Polls for /proc/<pid> up to 1000 times, 10 ms apart. A zombie keeps its /proc entry, so true
// means the process has also been reaped, not just ended.
bool ProcessGone(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        if (!fs::exists("/proc/" + std::to_string(pid))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Our child processes, zombies included, from /proc.
int ChildrenOfOurs() {
    // Entries that are not processes have no "stat" file, so getline fails and the loop skips
    // them.
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name sits in parentheses and may itself hold spaces or ')', so the last ')'
        // is used. Two characters after it comes the state letter, then the parent pid. For
        // example, "123 (a b) Z 456 ..." gives state 'Z' and ppid 456.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        long ppid;
        // The state is read but not checked, so zombies ('Z') are counted like running children.
        if (rest >> state >> ppid && ppid == getpid()) ++count;
    }
    return count;
}

}  // namespace

// The table covers how a Windows-style command line is split: blanks and tabs separate words,
// quotes group them, backslashes matter only before a quote, and a doubled quote inside quotes is
// kept. Each expectation is the full argument vector, program name included.
TEST(SplitCommandLineTest, FollowsTheCRuntimeRules) {
    struct Case {
        const char* line;
        Args args;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"App.exe", {"App.exe"}},
        {"  App.exe  /go\t/path=C:\\x  ", {"App.exe", "/go", "/path=C:\\x"}},
        {"\"C:\\Program Files\\App\\App.exe\" /go", {"C:\\Program Files\\App\\App.exe", "/go"}},
        // the program name takes no backslash escapes
        {"\"C:\\dir\\\"x y", {"C:\\dir\\x", "y"}},
        {"C:\\Program\" \"Files\\a.exe z", {"C:\\Program Files\\a.exe", "z"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \"\"", {"p", ""}},
        {"p \"unterminated arg", {"p", "unterminated arg"}},
        // backslashes are literal unless a quote follows them
        {"p a\\\\b C:\\dir\\", {"p", "a\\\\b", "C:\\dir\\"}},
        {"p a\\\"b", {"p", "a\"b"}},            // 1 backslash + quote: literal quote
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},    // 2 backslashes + quote: one backslash, quote delimits
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},      // 3: one backslash and a literal quote
        {"p \"C:\\dir\\\\\" x", {"p", "C:\\dir\\", "x"}},
        // "" inside quotes is one literal quote and stays quoted
        {"p \"a\"\"b c\"", {"p", "a\"b c"}},
        {"p \"\"\"\"", {"p", "\""}},
        {"p \"\"\"a b", {"p", "\"a b"}},
    };
    // The input line is streamed into the failure message, so a failing case names itself.
    for (const auto& k : cases) EXPECT_EQ(SplitCommandLine(k.line), k.args) << k.line;
}

// Each test gets a fresh TempPrefix. Out is a host file in its root that the test scripts write
// through $OUT.
class ProcessTest : public ::testing::Test {
protected:
    TempPrefix P;
    std::string Out = P.Root() + "/out.txt";
};

TEST_F(ProcessTest, StartsAProgramThroughThePrefixWithItsArguments) {
    // Each argument is printed followed by '|', then a newline, so argument boundaries and the
    // exit code 7 can both be checked.
    WriteScript(P.Host("C:\\Apps\\Run Me.sh"), "printf '%s|' \"$@\" > \"$OUT\"; echo >> \"$OUT\"; exit 7\n");
    ScopedEnv out("OUT", Out.c_str());
    ProcessInfo pi;
    // The path differs in case from the created "C:\Apps\Run Me.sh", so name lookup through the
    // prefix ignores case. The escaped a\"b arrives as a"b.
    ASSERT_TRUE(CreateProcess("\"c:\\APPS\\run me.SH\" \"one two\" three a\\\"b", &pi));
    EXPECT_GT(pi.Pid, 0);
    EXPECT_EQ(WaitForProcess(pi), 7u);
    EXPECT_EQ(TempPrefix::ReadHostFile(Out), "one two|three|a\"b|\n");
    // CloseProcess resets Pid to -1.
    CloseProcess(pi);
    EXPECT_EQ(pi.Pid, -1);
}

TEST_F(ProcessTest, FindsBareNamesAndAddsExe) {
    // The file name ends in .exe, but the command line below names it without an extension.
    WriteScript(P.Host("C:\\Apps\\tool.exe"), "echo tool > \"$OUT\"\n");
    WriteScript(P.Host("C:\\windows\\system32\\sysprog"), "echo sys > \"$OUT\"\n");
    ScopedEnv out("OUT", Out.c_str());
    struct Case {
        const char* line;
        const char* expect;
    } cases[] = {
        {"C:\\Apps\\tool", "tool\n"},  // no extension: tried with .exe
        {"SYSPROG", "sys\n"},          // the system folder
    };
    // Out is removed before each case so the output check cannot pass on what an earlier case
    // left.
    for (const auto& k : cases) {
        fs::remove(Out);
        ProcessInfo pi;
        ASSERT_TRUE(CreateProcess(k.line, &pi)) << k.line;
        EXPECT_EQ(WaitForProcess(pi), 0u);
        EXPECT_EQ(TempPrefix::ReadHostFile(Out), k.expect) << k.line;
    }
    ProcessInfo pi;
    // "false" exists neither in the prefix nor in system32, so it is found on the host PATH, and
    // its exit status 1 comes back unchanged.
    ASSERT_TRUE(CreateProcess("false", &pi));  // the host's PATH
    EXPECT_EQ(WaitForProcess(pi), 1u);
}

// Every case must return false, set the listed last-error code and leave Pid at -1.
TEST_F(ProcessTest, FailuresCarryTheWin32Code) {
    WriteScript(P.Host("C:\\Apps\\noexec.sh"), "exit 0\n", 0644);
    TempPrefix::WriteHostFile(P.Host("C:\\Apps\\garbage.bin"), "neither ELF nor script\n");
    chmod(P.Host("C:\\Apps\\garbage.bin").c_str(), 0755);
    // WriteScript makes the file with mode 0755. The next line replaces its content with a shebang
    // naming an interpreter that does not exist, which the table expects to fail with
    // ERROR_FILE_NOT_FOUND.
    WriteScript(P.Host("C:\\Apps\\nointerp.sh"), "");
    TempPrefix::WriteHostFile(P.Host("C:\\Apps\\nointerp.sh"), "#!/no/such/interpreter\n");
    P.MakeDir("C:\\Apps\\Folder");
    struct Case {
        const char* line;
        uint32_t code;
    } cases[] = {
        {"", ERROR_FILE_NOT_FOUND},
        {"\"\" x", ERROR_FILE_NOT_FOUND},
        {"C:\\Apps\\missing.exe /go", ERROR_FILE_NOT_FOUND},
        {"C:\\NoFolder\\App.exe", ERROR_FILE_NOT_FOUND},
        {"Q:\\App.exe", ERROR_FILE_NOT_FOUND},
        {"C:\\Apps\\Folder", ERROR_ACCESS_DENIED},
        {"C:\\Apps\\garbage.bin", ERROR_BAD_EXE_FORMAT},
        {"C:\\Apps\\nointerp.sh", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& k : cases) {
        // The last error is cleared first, so a code left by an earlier case cannot satisfy the
        // check.
        SetLastError(0);
        ProcessInfo pi;
        EXPECT_FALSE(CreateProcess(k.line, &pi)) << k.line;
        EXPECT_EQ(GetLastError(), k.code) << k.line;
        EXPECT_EQ(pi.Pid, -1) << k.line;
    }
    if (geteuid() != 0) {  // root may run anything
        ProcessInfo pi;
        // The file has mode 0644 and no execute bit, which maps to ERROR_ACCESS_DENIED.
        EXPECT_FALSE(CreateProcess("C:\\Apps\\noexec.sh", &pi));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

TEST_F(ProcessTest, WindowsProgramsRunThroughWineOnlyWhenItIsThere) {
    const std::string exe = P.Host("C:\\Apps\\App.exe");
    // The file holds just eight bytes beginning with "MZ", which is enough for it to count as a
    // Windows program.
    TempPrefix::WriteHostFile(exe, std::string("MZ\x90\0\3\0\0\0", 8));
    const std::string bin = P.Root() + "/bin";
    ScopedEnv out("OUT", Out.c_str());
    {
        fs::create_directories(bin);
        // PATH holds only the empty bin folder, so no wine is found and the start fails with
        // ERROR_BAD_EXE_FORMAT.
        ScopedEnv path("PATH", bin.c_str());  // no wine here
        ProcessInfo pi;
        EXPECT_FALSE(CreateProcess("C:\\Apps\\App.exe /go", &pi));
        EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    }
    // A stand-in for wine that records what it was given.
    WriteScript(bin + "/wine", "printf '%s|' \"$@\" > \"$OUT\"; echo >> \"$OUT\"\n");
    // The bin folder comes first so the script named wine is the one found. /usr/bin and /bin stay
    // so that /bin/sh and printf are still available.
    const std::string path = bin + ":/usr/bin:/bin";
    ScopedEnv pathEnv("PATH", path.c_str());
    ProcessInfo pi;
    ASSERT_TRUE(CreateProcess("\"C:\\apps\\app.exe\" /go \"/path=C:\\My Apps\"", &pi));
    EXPECT_EQ(WaitForProcess(pi), 0u);
    // Wine gets the host path of the program, not its Windows name, followed by the remaining
    // arguments as split by the Windows rules.
    EXPECT_EQ(TempPrefix::ReadHostFile(Out), exe + "|/go|/path=C:\\My Apps|\n");
}

TEST_F(ProcessTest, ExitBySignalAndOutputKeptApart) {
    // The script writes to stdout and then kills itself with SIGKILL.
    WriteScript(P.Host("C:\\Apps\\loud.sh"), "echo LEAKED-TO-STDOUT; kill -9 $$\n");
    testing::internal::CaptureStdout();
    ProcessInfo pi;
    ASSERT_TRUE(CreateProcess("C:\\Apps\\loud.sh", &pi));
    const uint32_t code = WaitForProcess(pi);
    const std::string captured = testing::internal::GetCapturedStdout();
    // Death by a signal maps to 128 plus the signal number, as a shell reports it.
    EXPECT_EQ(code, 128u + SIGKILL);
    // Because the test's stdout is captured, this shows that the child's output does not reach the
    // parent's stdout.
    EXPECT_EQ(captured.find("LEAKED"), std::string::npos);
    // A second wait has nothing left to collect.
    EXPECT_EQ(WaitForProcess(pi), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ProcessTest, ClosedProcessesLeaveNoZombie) {
    WriteScript(P.Host("C:\\Apps\\quick.sh"), "exit 0\n");
    ProcessInfo pi;
    ASSERT_TRUE(CreateProcess("C:\\Apps\\quick.sh", &pi));
    // The pid is saved because CloseProcess sets pi.Pid to -1.
    const pid_t pid = static_cast<pid_t>(pi.Pid);
    CloseProcess(pi);  // not waited for
    EXPECT_TRUE(ProcessGone(pid));
    // With nullptr no ProcessInfo is returned, so nothing can wait for this child.
    ASSERT_TRUE(CreateProcess("C:\\Apps\\quick.sh", nullptr));  // nobody keeps it at all
    // Once it has ended, no child of ours stays behind as a zombie.
    bool none = false;
    // Polls up to 1000 times, 10 ms apart. `none` keeps the last result, which is true once no
    // process lists us as its parent.
    for (int i = 0; i < 1000 && !(none = ChildrenOfOurs() == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(none);
}

TEST_F(ProcessTest, ProcessRunningTellsARunningProcessFromAnEndedOne) {
    WriteScript(P.Host("C:\\Apps\\quick.sh"), "exit 0\n");
    ProcessInfo pi;
    ASSERT_TRUE(CreateProcess("C:\\Apps\\quick.sh", &pi));
    const auto pid = static_cast<uint32_t>(pi.Pid);
    // The child is waited for first, so its pid is already gone when the check below runs.
    WaitForProcess(pi);
    EXPECT_FALSE(ProcessRunning(pid));
    EXPECT_TRUE(ProcessRunning(static_cast<uint32_t>(getpid())));
    EXPECT_FALSE(ProcessRunning(0));
    EXPECT_FALSE(ProcessRunning(UINT32_MAX));
}

TEST_F(ProcessTest, ShellOpenHandsTheHostPathToTheOpener) {
    const std::string doc = P.WriteFile("C:\\Src\\Reason For Update.txt", "why");
    // The opener prints its argument count and first argument, so the check shows it gets exactly
    // one argument, the host path.
    const std::string opener = WriteScript(P.Root() + "/opener", "echo \"$#:$1\" > \"$OUT\"\n");
    ScopedEnv out("OUT", Out.c_str());
    ScopedEnv env("UPDATER_OPENER", opener.c_str());
    SetLastError(1234);
    // The Windows name differs in case from the stored file and still resolves to it.
    EXPECT_TRUE(ShellOpen("c:\\SRC\\reason for update.TXT"));
    // ShellOpen does not wait for the opener, so the result is polled.
    EXPECT_EQ(AwaitFile(Out), "1:" + doc + "\n");

    EXPECT_FALSE(ShellOpen("C:\\Src\\Missing.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(ShellOpen("Q:\\x.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ProcessTest, ShellOpenWithoutAnOpenerHasNoAssociation) {
    P.WriteFile("C:\\doc.txt", "x");
    const std::string bin = P.Root() + "/bin";
    fs::create_directories(bin);
    // PATH holds only an empty folder, so no host xdg-open can be found.
    ScopedEnv path("PATH", bin.c_str());
    {
        ScopedEnv env("UPDATER_OPENER", (P.Root() + "/no-such-opener").c_str());
        // An opener path that does not exist gives ERROR_NO_ASSOCIATION, just as no opener at all
        // does below.
        EXPECT_FALSE(ShellOpen("C:\\doc.txt"));
        EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
    }
    ScopedEnv env("UPDATER_OPENER", nullptr);
    EXPECT_FALSE(ShellOpen("C:\\doc.txt"));  // no xdg-open on PATH
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);

    // Once an xdg-open script is on PATH it is used, and it gets the host path under drive C.
    WriteScript(bin + "/xdg-open", "echo \"$1\" > \"$OUT\"\n");
    ScopedEnv out("OUT", Out.c_str());
    EXPECT_TRUE(ShellOpen("C:\\doc.txt"));
    EXPECT_EQ(AwaitFile(Out), P.DriveC() + "/doc.txt\n");
}

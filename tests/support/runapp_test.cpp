// The process launcher and its error reports, with real processes in a prefix.
#include "support/runapp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/errors.h"
#include "tests/common/tempprefix.h"
#include "toolkit/application.h"

// Report catches ZuErrorMessage by its own type and returns a copy, so it needs no std::exception
// base but must be copyable.
static_assert(!std::is_base_of_v<std::exception, ZuErrorMessage>);
static_assert(std::is_copy_constructible_v<ZuErrorMessage>);

namespace {

class RunAppTest : public ::testing::Test {
protected:
    // Error reports take the application's title, so it is set for every test.
    RunAppTest() { App.Title = "Updater"; }

    // Writes a shell script at a Windows path in the prefix and makes it executable; returns the
    // host path.
    std::string Script(const std::string& win, const std::string& body) {
        const std::string host = P.WriteFile(win, "#!/bin/sh\n" + body);
        chmod(host.c_str(), 0755);
        return host;
    }

    // Runs `action`, which must throw a ZuErrorMessage, and returns the report.
    template <class F>
    ZuErrorMessage Report(F action) {
        try {
            action();
        } catch (const ZuErrorMessage& e) {
            return e;
        }
        // Without a throw the test fails, and an empty report is returned so the caller's checks
        // fail instead of crashing.
        ADD_FAILURE() << "no report thrown";
        return ZuErrorMessage("", "%s", "");
    }

    TApplication App;
    TempPrefix P;
    // Host file the scripts write to through $OUT.
    std::string Out = P.Root() + "/out.txt";
};

}  // namespace

TEST_F(RunAppTest, Defaults) {
    TRunApp r;
    EXPECT_EQ(r.Title, "");
    EXPECT_EQ(r.ErrorClass, 0);
    EXPECT_FALSE(r.WaitForExit);
    EXPECT_TRUE(r.ReportErrors);
    EXPECT_EQ(r.LastError, 0u);
}

// The script sleeps 0.3 s before writing, so reading Out right after Run passes only if Run
// waited; an empty Title takes the application's, a set one is kept.
TEST_F(RunAppTest, RunStartsTheProgramAndTakesTheApplicationTitle) {
    Script("C:\\New\\App.sh", "sleep 0.3; echo \"$1\" > \"$OUT\"\n");
    ScopedEnv out("OUT", Out.c_str());
    TRunApp r;
    r.WaitForExit = true;
    r.Run("\"C:\\New\\App.sh\" \"with blank\"");
    EXPECT_EQ(r.Title, "Updater");
    // Waited for: the program's work is done when Run returns.
    EXPECT_EQ(TempPrefix::ReadHostFile(Out), "with blank\n");

    TRunApp own;
    own.Title = "Console";
    own.WaitForExit = true;
    own.Run("\"C:\\New\\App.sh\" x");
    EXPECT_EQ(own.Title, "Console");
}

// Error codes map to classes: 2 gives class 2, 5 on a folder gives 7; 193's system text inserts
// the program path.
TEST_F(RunAppTest, FailedStartIsReportedWithTheSystemText) {
    TRunApp r;
    r.Title = "Console";
    ZuErrorMessage e = Report([&] { r.Run("\"C:\\Missing\\App.exe\" /go"); });
    EXPECT_EQ(e.Code, 0);
    EXPECT_EQ(e.Title, "Updater");  // the application's title, not the launcher's
    EXPECT_EQ(e.Message, "The system cannot find the file specified.\r\n. Error #: 2");
    EXPECT_EQ(r.ErrorClass, 2);  // left as the report set them
    EXPECT_EQ(r.LastError, 2u);

    // The next start clears them again.
    Script("C:\\ok.sh", "exit 0\n");
    r.Run("C:\\ok.sh");
    EXPECT_EQ(r.ErrorClass, 0);
    EXPECT_EQ(r.LastError, 0u);

    P.MakeDir("C:\\Folder");
    e = Report([&] { r.Run("C:\\Folder"); });
    EXPECT_EQ(e.Message, "Access is denied.\r\n. Error #: 5");
    EXPECT_EQ(r.ErrorClass, 7);
    // A file that is no program: the system's text names it, no raw insert.
    const std::string junk = P.WriteFile("C:\\My Apps\\junk.exe", "neither a program nor a script\n");
    chmod(junk.c_str(), 0755);
    e = Report([&] { r.Run("\"C:\\My Apps\\junk.exe\" /go"); });
    EXPECT_EQ(e.Message, "C:\\My Apps\\junk.exe is not a valid Win32 application.\r\n. Error #: 193");
}

// With reports off, a failed start or an empty command throws nothing and both error fields stay
// 0.
TEST_F(RunAppTest, FailedStartIsQuietWhenReportsAreOff) {
    TRunApp r;
    r.ReportErrors = false;
    r.WaitForExit = true;  // nothing was started, so nothing is waited for
    EXPECT_NO_THROW(r.Run("C:\\Missing\\App.exe"));
    EXPECT_NO_THROW(r.Run(""));
    EXPECT_EQ(r.ErrorClass, 0);
    EXPECT_EQ(r.LastError, 0u);
}

TEST_F(RunAppTest, ShellOpen) {
    const std::string doc = P.WriteFile("C:\\Src\\Reason For Update.txt", "why");
    const std::string opener = P.Root() + "/opener";
    TempPrefix::WriteHostFile(opener, "#!/bin/sh\necho \"$1\" > \"$OUT\"\n");
    chmod(opener.c_str(), 0755);
    ScopedEnv out("OUT", Out.c_str());
    ScopedEnv env("UPDATER_OPENER", opener.c_str());

    TRunApp r;
    // A stale last error must not turn a successful ShellOpen into a report.
    plat::SetLastError(87);  // whatever the last error holds, success is success
    EXPECT_NO_THROW(r.ShellOpen("C:\\Src\\Reason For Update.txt"));
    std::optional<std::string> got;
    // The opener runs unwaited, so Out is polled up to 1000 times 10 ms until it ends with a
    // newline.
    for (int i = 0; i < 1000 && !((got = TempPrefix::ReadHostFile(Out)) && !got->empty() && got->back() == '\n'); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(got, doc + "\n");

    r.ReportErrors = false;  // not consulted by ShellOpen
    ZuErrorMessage e = Report([&] { r.ShellOpen("C:\\Src\\Missing.txt"); });
    EXPECT_EQ(e.Title, "Updater");
    EXPECT_EQ(e.Message, "The system cannot find the file specified.\r\n. Error #: 2");
    EXPECT_EQ(r.ErrorClass, 2);

    // An opener path that does not exist gives code 1155 and class 9.
    ScopedEnv none("UPDATER_OPENER", (P.Root() + "/no-opener").c_str());
    e = Report([&] { r.ShellOpen("C:\\Src\\Reason For Update.txt"); });
    EXPECT_EQ(e.Message, "No application is associated with the specified file for this operation.\r\n. Error #: 1155");
    EXPECT_EQ(r.ErrorClass, 9);
}

TEST_F(RunAppTest, ReportLastErrorClassesEveryCode) {
    struct Case {
        uint32_t code;
        uint8_t cls;
    } cases[] = {
        {1, 2},  {2, 2},  {3, 3},  {4, 8},  {5, 7},  {6, 1},  {14, 1},  {15, 8},  {31, 8},   {32, 7},
        {36, 7}, {37, 9}, {38, 8}, {52, 8}, {53, 7}, {55, 7}, {56, 9},  {193, 9}, {1155, 9}, {0xFFFFFFFFu, 9},
    };
    for (const auto& k : cases) {
        TRunApp r;
        plat::SetLastError(k.code);
        ZuErrorMessage e = Report([&] { r.ReportLastError(); });
        EXPECT_EQ(r.ErrorClass, k.cls) << k.code;
        EXPECT_EQ(r.LastError, k.code) << k.code;
        // Codes are printed as int: 0xFFFFFFFF gives the tail ". Error #: -1".
        const std::string tail = ". Error #: " + std::to_string(static_cast<int>(k.code));
        ASSERT_GE(e.Message.size(), tail.size());
        EXPECT_EQ(e.Message.substr(e.Message.size() - tail.size()), tail) << k.code;
    }
    // A code without a system text gives an empty text before the code.
    TRunApp r;
    // Code 37 has no system text, so the message starts with the separator.
    plat::SetLastError(37);
    EXPECT_EQ(Report([&] { r.ReportLastError(); }).Message, ". Error #: 37");
}

// Code 0 throws nothing and resets ErrorClass and LastError to 0.
TEST_F(RunAppTest, ReportLastErrorReturnsForCodeZero) {
    TRunApp r;
    r.ErrorClass = 5;
    r.LastError = 7;
    plat::SetLastError(0);
    EXPECT_NO_THROW(r.ReportLastError());
    EXPECT_EQ(r.ErrorClass, 0);
    EXPECT_EQ(r.LastError, 0u);
}

// The result has exactly the formatted length; the 100000-character argument checks long output is
// not cut.
TEST(FormatTextTest, ResultHasExactlyTheFormattedLength) {
    const std::string x = FormatText("%s. Error #: %d", "x", 5);
    EXPECT_EQ(x, "x. Error #: 5");
    EXPECT_EQ(x.size(), 13u);
    EXPECT_EQ(FormatText("%s", ""), "");
    // %05.1f turns 2.25 into "002.2", and %-3s pads "ab" to "ab ".
    EXPECT_EQ(FormatText("%05.1f|%-3s|%c", 2.25, "ab", 'z'), "002.2|ab |z");
    const std::string big(100000, 'q');
    const std::string long_ = FormatText("<%s>", big.c_str());
    EXPECT_EQ(long_.size(), big.size() + 2);
    EXPECT_EQ(long_, "<" + big + ">");
}

// Code starts at 0; a copy keeps Code, Title and Message.
TEST(ZuErrorMessageTest, FormatsAndCopies) {
    ZuErrorMessage e("Title", "%s #%d", "text", 42);
    EXPECT_EQ(e.Code, 0);
    EXPECT_EQ(e.Title, "Title");
    EXPECT_EQ(e.Message, "text #42");
    e.Code = 3;
    ZuErrorMessage copy = e;
    EXPECT_EQ(copy.Code, 3);
    EXPECT_EQ(copy.Title, "Title");
    EXPECT_EQ(copy.Message, "text #42");
}

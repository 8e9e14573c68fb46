// The run log on real files: a line that cannot be written (the full device)
// is reported once on standard error with the system's reason.
#include "app/runlog.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/tempprefix.h"

namespace {

TEST(RunLog, AFullDiskIsReportedOnceWithItsReason) {
    TRunLog log;
    std::string reason;
    ASSERT_TRUE(log.Open("/dev/full", reason)) << reason;
    testing::internal::CaptureStderr();
    const bool first = log.Line("start: Updater");
    const bool second = log.Line("end: nothing failed");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(err, "updater: cannot write the log file /dev/full: No space left on device "
                   "(its lines from here on may be lost)\n");
    EXPECT_EQ(log.WriteError(), "No space left on device");
}

TEST(RunLog, LinesGoOutWhole) {
    TempPrefix p;
    const std::string name = p.Root() + "/run.log";
    TRunLog log;
    std::string reason;
    ASSERT_TRUE(log.Open(name, reason)) << reason;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(log.Line("one\r\ntwo"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string text = TempPrefix::ReadHostFile(name).value_or("");
    ASSERT_GE(text.size(), 20u);
    EXPECT_EQ(text.substr(20), "one | two\n");
    EXPECT_TRUE(log.WriteError().empty());
}

}  // namespace

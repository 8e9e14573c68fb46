// The default application key, from the program's own version resource, and
// the settings store that opens it under HKEY_CURRENT_CONFIG.
#include "support/defaultkey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry.h"
#include "support/zusregistry.h"
#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"
#include "toolkit/application.h"

namespace {

const std::string kOwnKey = "\\Software\\" UPD_EXPECT_COMPANY "\\Updater\\Version: " UPD_EXPECT_FILEVERSION;

class DefaultKeyTest : public ::testing::Test {
protected:
    void SetUp() override { app.Title = "Updater"; }
    TempPrefix prefix;
    TApplication app;
};

TEST_F(DefaultKeyTest, NamesCompanyTitleAndVersionText) {
    EXPECT_EQ(DefaultApplicationKey(), kOwnKey);
    app.Title = "Other Title";
    EXPECT_EQ(DefaultApplicationKey(), "\\Software\\" UPD_EXPECT_COMPANY "\\Other Title\\Version: " UPD_EXPECT_FILEVERSION);
    // The reader is gone once the key is built: nothing piles up on the application.
    EXPECT_EQ(app.ComponentCount(), 0);
}

TEST_F(DefaultKeyTest, SettingsStoreOpensItUnderCurrentConfig) {
    // HKEY_CURRENT_CONFIG is System\CurrentControlSet\Hardware Profiles\Current of the machine hive.
    prefix.WriteSystemReg(
        "[System\\\\CurrentControlSet\\\\Hardware Profiles\\\\Current\\\\Software\\\\" UPD_EXPECT_COMPANY
        "\\\\Updater\\\\Version: " UPD_EXPECT_FILEVERSION "] 1700000000\n"
        "\"Path\"=\"C:\\\\Apps\\\\Demo\"\n");
    ZusRegistry reg(plat::HKEY_CURRENT_CONFIG, "", false);
    EXPECT_EQ(reg.KeyPath, kOwnKey + "\\");
    EXPECT_EQ(reg.ReadStringDefault("Path", "none"), "C:\\Apps\\Demo");

    // Other roots take the empty key as the root itself.
    ZusRegistry user(plat::HKEY_CURRENT_USER, "", false);
    EXPECT_EQ(user.KeyPath, "\\");
}

// The test below runs a copy of this program without its resource section with
// UPD_PRINT_DEFAULT_KEY set: that copy prints the default key and ends before
// any test runs (so this is no test of its own, and never shows as skipped).
class PrintKeyEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("UPD_PRINT_DEFAULT_KEY")) return;
        TApplication app;
        app.Title = "Updater";
        std::printf("KEY=[%s]\n", DefaultApplicationKey().c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
};
[[maybe_unused]] ::testing::Environment* const kPrintKey =
    ::testing::AddGlobalTestEnvironment(new PrintKeyEnvironment);

TEST_F(DefaultKeyTest, ProgramWithoutVersionInformation) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string bare = prefix.Root() + "/bare_test";
    ProgramResult strip = RunProcess("/usr/bin/objcopy", {"--remove-section=.upd_res", self, bare}, {});
    ASSERT_EQ(strip.ExitCode, 0) << strip.Describe();
    ProgramResult r = RunProcess(bare, {}, {{"UPD_PRINT_DEFAULT_KEY", "1"}});
    ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    auto lines = r.LinesStartingWith("KEY=");
    ASSERT_EQ(lines.size(), 1u) << r.Describe();
    EXPECT_EQ(lines[0], "KEY=[\\Software\\\\Updater\\]");
}

}  // namespace

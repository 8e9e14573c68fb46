// ZusRegistry over the prefix registry (hand-written hives).
#include "support/zusregistry.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/defaultkey.h"
#include "tests/common/tempprefix.h"
#include "toolkit/exception.h"

using namespace plat;

namespace {

// The App Paths key that SetUp writes into the machine hive. KeyPath is compared against it with
// one backslash appended.
const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Demo.exe";

// Each test gets a fresh prefix whose system hive holds two keys. Demo.exe has one value for each
// case the string reader must handle or reject. NoPath.exe holds only a default value.
class ZusRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hive text is written before any ZusRegistry opens a key. Backslashes in key names
        // are doubled twice: once for C++ and once for the hive text. Exp, Nul and ZeroSize are
        // values the reader returns as text. Dw, Multi and Bin are the ones it rejects, as
        // ValuesThatAreNotTextThrow checks.
        prefix.WriteSystemReg(
            "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Demo.exe] 1700000000\n"
            "@=\"C:\\\\Apps\\\\Demo\\\\Demo.exe\"\n"
            "\"Path\"=\"C:\\\\Apps\\\\Demo\"\n"
            "\"Exp\"=str(2):\"%ProgramFiles%\\\\Demo\"\n"
            "\"Nul\"=hex(1):41,00,00,00,42,00,00,00\n"
            "\"ZeroSize\"=hex(4):\n"
            "\"Dw\"=dword:00000001\n"
            "\"Multi\"=str(7):\"a\\0b\\0\"\n"
            "\"Bin\"=hex:01\n"
            "\n"
            "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\NoPath.exe] 1700000000\n"
            "@=\"x\"\n");
    }
    // As a fixture member the prefix is built fresh for each test, so hives written or keys
    // created in one test are gone in the next.
    TempPrefix prefix;
};

}  // namespace

TEST_F(ZusRegistryTest, ReadsTheApplicationPath) {
    // The last argument false opens the key read-only, without creating it.
    ZusRegistry reg(HKEY_LOCAL_MACHINE, kAppPaths, false);
    EXPECT_NE(reg.CurrentKey(), 0u);
    EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
    // KeyPath keeps the path as passed plus a trailing backslash, while CurrentPath gives it
    // without one.
    EXPECT_EQ(reg.KeyPath, std::string(kAppPaths) + "\\");
    EXPECT_EQ(reg.CurrentPath(), kAppPaths);
    EXPECT_EQ(reg.ReadStringDefault("Path", ""), "C:\\Apps\\Demo");
    // Value names match without regard to case: "path" finds "Path", so the default is not used.
    EXPECT_EQ(reg.ReadStringDefault("path", "dflt"), "C:\\Apps\\Demo");
    EXPECT_EQ(reg.ReadStringDefault("", "dflt"), "C:\\Apps\\Demo\\Demo.exe");       // the default value
    EXPECT_EQ(reg.ReadStringDefault("Exp", ""), "%ProgramFiles%\\Demo");           // not expanded
    EXPECT_EQ(reg.ReadStringDefault("Nul", "dflt"), "A");                          // cut at the first NUL
    EXPECT_EQ(reg.ReadStringDefault("ZeroSize", "dflt"), "");                      // zero size, any type
    EXPECT_EQ(reg.ReadStringDefault("Missing", "dflt"), "dflt");
}

// Each name must make ReadStringDefault throw ERegistryException, with a message that quotes the
// value's name. The default argument is never returned for these.
TEST_F(ZusRegistryTest, ValuesThatAreNotTextThrow) {
    ZusRegistry reg(HKEY_LOCAL_MACHINE, kAppPaths, false);
    for (const char* name : {"Dw", "Multi", "Bin"}) {
        try {
            reg.ReadStringDefault(name, "dflt");
            // Reached only when the read returned instead of throwing.
            ADD_FAILURE() << name << " did not throw";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), std::string("Invalid data type for '") + name + "'");
        }
    }
}

TEST_F(ZusRegistryTest, MissingKeysGiveTheDefault) {
    // NoPath.exe exists, so CurrentKey is set, but it has no Path value; reads fall back to
    // whatever default is passed, even an empty one.
    ZusRegistry noPath(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\NoPath.exe", false);
    EXPECT_NE(noPath.CurrentKey(), 0u);
    EXPECT_EQ(noPath.ReadStringDefault("Path", ""), "");
    EXPECT_EQ(noPath.ReadStringDefault("Path", "dflt"), "dflt");

    // A key that does not exist, opened without create, leaves CurrentKey at 0 but still records
    // KeyPath. Reads then give the default, and ValueExists gives false.
    ZusRegistry missing(HKEY_LOCAL_MACHINE, "Software\\Nobody\\Home", false);
    EXPECT_EQ(missing.CurrentKey(), 0u);
    EXPECT_EQ(missing.KeyPath, "Software\\Nobody\\Home\\");
    EXPECT_EQ(missing.ReadStringDefault("Path", "dflt"), "dflt");
    EXPECT_FALSE(missing.ValueExists("Path"));
    // Nothing was created by a read-only open.
    HKEY h = 0;
    // Checks the parent, so not even the first missing level was made by the open.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Nobody", &h), ERROR_FILE_NOT_FOUND);

    // The machine key is not under the current user.
    ZusRegistry user(HKEY_CURRENT_USER, kAppPaths, false);
    // The same path under HKEY_CURRENT_USER names a different key, which the fixture never wrote.
    EXPECT_EQ(user.ReadStringDefault("Path", "dflt"), "dflt");
}

TEST_F(ZusRegistryTest, LeadingBackslashAndEmptyKey) {
    // A leading backslash still reaches the same key, and KeyPath keeps that backslash.
    ZusRegistry rooted(HKEY_LOCAL_MACHINE, std::string("\\") + kAppPaths, false);
    EXPECT_EQ(rooted.ReadStringDefault("Path", ""), "C:\\Apps\\Demo");
    EXPECT_EQ(rooted.KeyPath, std::string("\\") + kAppPaths + "\\");

    // An empty key under any root but HKEY_CURRENT_CONFIG opens the root itself.
    ZusRegistry root(HKEY_LOCAL_MACHINE, "", false);
    EXPECT_NE(root.CurrentKey(), 0u);
    EXPECT_EQ(root.KeyPath, "\\");
    // OpenKey from the open root takes a path below it, the same as the constructor would.
    ASSERT_TRUE(root.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion", false));
    ASSERT_TRUE(root.OpenKey("App Paths\\Demo.exe", false));  // relative to the open key
    EXPECT_EQ(root.ReadString("Path"), "C:\\Apps\\Demo");
    EXPECT_FALSE(root.OpenKey("Nothing", false));              // a failed open keeps the open key
    EXPECT_EQ(root.ReadString("Path"), "C:\\Apps\\Demo");
}

TEST_F(ZusRegistryTest, CanCreateMakesTheKey) {
    {
        // With the last argument true the missing key is created, so CurrentKey is nonzero even
        // though the new key has no values.
        ZusRegistry reg(HKEY_CURRENT_USER, "Software\\Acme\\Demo", true);
        EXPECT_NE(reg.CurrentKey(), 0u);
        EXPECT_EQ(reg.ReadStringDefault("Anything", "dflt"), "dflt");
    }
    // The inner block has already destroyed reg, so this shows the created key outlives the
    // ZusRegistry that made it.
    HKEY h = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Acme\\Demo", &h), ERROR_SUCCESS);
    RegCloseKey(h);
}

TEST_F(ZusRegistryTest, EmptyKeyUnderCurrentConfigUsesTheDefaultApplicationKey) {
    // The assertion pins the leading "\Software\" because the machine-hive path below is built by
    // appending this string directly, with no separator added.
    const std::string key = DefaultApplicationKey();
    ASSERT_EQ(key.rfind("\\Software\\", 0), 0u);
    {
        ZusRegistry reg(HKEY_CURRENT_CONFIG, "", false);
        EXPECT_EQ(reg.KeyPath, key + "\\");
        EXPECT_EQ(reg.CurrentKey(), 0u);  // not there, and not created
    }
    {
        ZusRegistry reg(HKEY_CURRENT_CONFIG, "", true);
        EXPECT_EQ(reg.KeyPath, key + "\\");
        EXPECT_NE(reg.CurrentKey(), 0u);
    }
    // HKEY_CURRENT_CONFIG lives in the machine hive.
    HKEY h = 0;
    // The current-config key is reached here through System\CurrentControlSet\Hardware
    // Profiles\Current in the machine hive. The default key path supplies its own leading
    // backslash when appended.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                           "System\\CurrentControlSet\\Hardware Profiles\\Current" + key, &h),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

// A file group's destination rules.
#include "app/otherfiles.h"

#include <gtest/gtest.h>

#include "tests/common/tempprefix.h"

namespace {

// The constructor's folder serves both as AppPath and as the first destination, and no backslash
// is added to it.
TEST(OtherFilesTest, StartsAtTheApplicationFolderWithNoFiles) {
    TOtherFiles group("C:\\Program Files\\Demo");
    EXPECT_EQ(group.AppPath, "C:\\Program Files\\Demo");
    EXPECT_EQ(group.GetDestPath(), "C:\\Program Files\\Demo");
    EXPECT_EQ(group.Files.Count(), 0);
}

// Only a whole value naming one of three folders in brackets, in any letter case, is resolved.
// Other values, including an empty one, are kept as written, and AppPath stays unchanged.
TEST(OtherFilesTest, SetDestPathResolvesTheWholeValueMacrosOnly) {
    TempPrefix prefix;   // the system and Windows folders of a prefix
    const struct {
        const char* value;
        std::string dest;
    } cases[] = {
        {"[program files]", "C:\\Program Files\\Demo"},
        {"[Program FILES]", "C:\\Program Files\\Demo"},
        {"[system]", SystemFolder()},
        {"[WINDOWS]", WindowsFolder()},
        {"C:\\Tools", "C:\\Tools"},                            // no backslash added
        {" [program files]", " [program files]"},              // only the whole value counts
        {"[program files]\\Help", "[program files]\\Help"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh group, so no destination carries over from the case before.
        TOtherFiles group("C:\\Program Files\\Demo");
        group.SetDestPath(c.value);
        EXPECT_EQ(group.GetDestPath(), c.dest) << "value \"" << c.value << "\"";
        EXPECT_EQ(group.AppPath, "C:\\Program Files\\Demo");
    }
    // The expected folders in the table come from the TempPrefix layout, which is why the prefix
    // is made before the table is built.
    EXPECT_EQ(SystemFolder(), "C:\\windows\\system32\\");
}

}  // namespace

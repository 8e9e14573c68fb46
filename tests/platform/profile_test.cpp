// Ini files through GetPrivateProfileString, on files in a temporary prefix.
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix/profile.h"
#include "tests/common/tempprefix.h"

using plat::GetPrivateProfileString;

namespace {

const char* kIni =
    "; a comment line\r\n"
    "orphan=before any section\r\n"
    "[Startup]\r\n"
    "AppName=Demo.exe\r\n"
    "  Spaced Key  =   padded value   \r\n"
    "Double=\"quoted value\"\r\n"
    "Single='single'\r\n"
    "Inner=a \"b\" c\r\n"
    "Mismatch=\"open'\r\n"
    "Lone=\"\r\n"
    "EmptyQuotes=\"\"\r\n"
    "Twice=\"\"x\"\"\r\n"
    "NoEquals line\r\n"
    ";Hidden=comment\r\n"
    "Eq=a=b\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "\tTabbed\t=\tvalue\t\r\n"
    "[ Files ]\n"
    "0=one\n"
    "[startup]\n"
    "Later=not read\n"
    "AppName=not read either\n";

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { prefix.WriteFile("C:\\Apps\\Update.ini", kIni); }
    std::string Read(const std::string& section, const std::string& key, const std::string& def = "<default>",
                     size_t size = 2048) {
        return GetPrivateProfileString(section, key, def, "C:\\Apps\\Update.ini", size);
    }
    TempPrefix prefix;
};

}  // namespace

TEST_F(ProfileTest, WindowsProfileRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Startup", "AppName", "Demo.exe"},
        {"STARTUP", "appname", "Demo.exe"},          // names without regard to case
        {"  Startup ", " AppName ", "Demo.exe"},     // blanks around asked names do not count
        {"Startup", "Spaced Key", "padded value"},   // blanks around names and values do not count
        {"Startup", "Double", "quoted value"},       // one pair of enclosing quotes removed
        {"Startup", "Single", "single"},
        {"Startup", "Inner", "a \"b\" c"},           // quotes inside stay
        {"Startup", "Mismatch", "\"open'"},          // quotes that do not pair stay
        {"Startup", "Lone", "\""},
        {"Startup", "EmptyQuotes", ""},
        {"Startup", "Twice", "\"x\""},               // only one pair goes
        {"Startup", "Eq", "a=b"},                    // split at the first '='
        {"Startup", "Empty", ""},                    // present but empty: not the default
        {"Startup", "Dup", "first"},                 // the first key wins
        {"Startup", "Tabbed", "value"},
        {"Files", "0", "one"},                       // "[ Files ]"
        {"Startup", "Later", "<default>"},           // the first section of a name wins
        {"Startup", "NoEquals line", "<default>"},   // lines without '=' are no keys
        {"Startup", ";Hidden", "<default>"},         // comment lines
        {"Startup", "orphan", "<default>"},
        {"", "orphan", "<default>"},
        {"Missing", "AppName", "<default>"},
        {"Startup", "Missing", "<default>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, LengthLimitAndDefault) {
    EXPECT_EQ(Read("Startup", "AppName", "", 5), "Demo");
    EXPECT_EQ(Read("Startup", "AppName", "", 1), "");
    EXPECT_EQ(Read("Startup", "AppName", "", 0), "");
    EXPECT_EQ(Read("Startup", "Missing", "default  ", 2048), "default");  // trailing blanks of the default go
    EXPECT_EQ(Read("Startup", "Missing", "defaultvalue", 4), "def");

    const std::string longValue(5000, 'x');
    prefix.WriteFile("C:\\Apps\\Long.ini", "[S]\nK=" + longValue + "\n");
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", "C:\\Apps\\Long.ini").size(), 2047u);
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", "C:\\Apps\\Long.ini", 10000), longValue);
}

TEST_F(ProfileTest, FileNamesMapThroughThePrefix) {
    // Letter case of the Windows name does not matter; a missing file gives the default.
    EXPECT_EQ(GetPrivateProfileString("Startup", "AppName", "", "c:\\APPS\\update.INI"), "Demo.exe");
    EXPECT_EQ(GetPrivateProfileString("Startup", "AppName", "none", "C:\\Apps\\Missing.ini"), "none");
    EXPECT_EQ(GetPrivateProfileString("Startup", "AppName", "none", "C:\\Apps"), "none");  // a folder
    EXPECT_EQ(GetPrivateProfileString("Startup", "AppName", "none", "Q:\\unmapped.ini"), "none");
    // A bare file name is looked for in the Windows folder.
    prefix.WriteFile("C:\\windows\\win.ini", "[windows]\nload=x\n");
    EXPECT_EQ(GetPrivateProfileString("windows", "load", "", "win.ini"), "x");
}

TEST_F(ProfileTest, EncodingsAndLineEnds) {
    prefix.WriteFile("C:\\Apps\\bom.ini", "\xEF\xBB\xBF[S]\nK=v\xC3\xA9\n");
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", "C:\\Apps\\bom.ini"), "v\xC3\xA9");
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[S]\r\nK=wide\r\n")) utf16 += std::string(1, c) + '\0';
    prefix.WriteFile("C:\\Apps\\wide.ini", utf16);
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", "C:\\Apps\\wide.ini"), "wide");
    prefix.WriteFile("C:\\Apps\\nofinal.ini", "[S]\nK=last");  // no line end at the end
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", "C:\\Apps\\nofinal.ini"), "last");
}

// A file that is not UTF-8 is read in the ANSI code page of the user's locale;
// a UTF-8 file stays UTF-8 whatever the locale.
TEST_F(ProfileTest, AFileNotInUtf8IsReadInTheUsersAnsiCodePage) {
    struct Case {
        const char* locale;
        const char* bytes;   // the value as saved
        const char* value;   // as UTF-8
    } cases[] = {
        {"de_DE.UTF-8", "Gr\xF6\xDF" "e.txt", "Gr\xC3\xB6\xC3\x9F" "e.txt"},             // cp1252
        {"de_DE.UTF-8", "\x80 \x9C", "\xE2\x82\xAC \xC5\x93"},                          // cp1252 beyond Latin-1
        {"C.UTF-8", "Gr\xF6\xDF" "e.txt", "Gr\xC3\xB6\xC3\x9F" "e.txt"},                 // no language: 1252
        {"pl_PL.UTF-8", "\xB9\xE6", "\xC4\x85\xC4\x87"},                                 // cp1250
        {"ru_RU.UTF-8", "\xC4\xE0", "\xD0\x94\xD0\xB0"},                                 // cp1251
        {"de_DE.UTF-8", "Gr\xC3\xB6\xC3\x9F" "e.txt", "Gr\xC3\xB6\xC3\x9F" "e.txt"},     // UTF-8 as it is
        {"ru_RU.UTF-8", "\xD0\x94\xD0\xB0", "\xD0\x94\xD0\xB0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ScopedEnv all("LC_ALL", c.locale);
        const std::string name = "C:\\Apps\\ansi" + std::to_string(n++) + ".ini";
        prefix.WriteFile(name, std::string("[S]\r\n0=") + c.bytes + "\r\n");
        EXPECT_EQ(GetPrivateProfileString("S", "0", "", name), c.value) << c.locale << " " << c.bytes;
    }
}

TEST_F(ProfileTest, AChangedFileIsReadAgain) {
    EXPECT_EQ(Read("Startup", "AppName"), "Demo.exe");
    prefix.WriteFile("C:\\Apps\\Update.ini", "[Startup]\nAppName=Other.exe\n");
    EXPECT_EQ(Read("Startup", "AppName"), "Other.exe");
    // Replaced by another file of the same size (a new inode).
    const std::string host = prefix.Host("C:\\Apps\\Update.ini");
    TempPrefix::WriteHostFile(host + ".new", "[Startup]\nAppName=Third.exe\n");
    ASSERT_EQ(rename((host + ".new").c_str(), host.c_str()), 0);
    EXPECT_EQ(Read("Startup", "AppName"), "Third.exe");
    ASSERT_EQ(unlink(host.c_str()), 0);
    EXPECT_EQ(Read("Startup", "AppName"), "<default>");
}

// Many keys at once give what one call per key gives, and a change of the
// file shows in the next batch.
TEST_F(ProfileTest, ManyKeysAtOnceReadAsOneByOne) {
    const std::vector<std::string> keys = {"AppName", " appname ", "Double", "Single", "Dup", "Empty",
                                           "Missing", "Later", "0", ""};
    struct Case {
        const char* section;
        const char* file;
        const char* def;
        size_t size;
    } cases[] = {
        {"Startup", "C:\\Apps\\Update.ini", "<default>  ", 2048},
        {"startup", "c:\\apps\\UPDATE.INI", "", 2048},
        {" Files ", "C:\\Apps\\Update.ini", "d", 2048},
        {"Missing", "C:\\Apps\\Update.ini", "d", 2048},
        {"Startup", "C:\\Apps\\Update.ini", "<default>", 4},
        {"Startup", "C:\\Apps\\Update.ini", "<default>", 1},
        {"Startup", "C:\\Apps\\Update.ini", "<default>", 0},
        {"Startup", "C:\\Apps\\None.ini", "none", 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.file + " " + std::to_string(c.size));
        const std::vector<std::string> batch = plat::GetPrivateProfileStrings(c.section, keys, c.def, c.file, c.size);
        ASSERT_EQ(batch.size(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(batch[i], GetPrivateProfileString(c.section, keys[i], c.def, c.file, c.size)) << keys[i];
    }
    EXPECT_EQ(plat::GetPrivateProfileStrings("Startup", {"AppName", "Dup"}, "", "C:\\Apps\\Update.ini"),
              (std::vector<std::string>{"Demo.exe", "first"}));
    prefix.WriteFile("C:\\Apps\\Update.ini", "[Startup]\nAppName=Other.exe\n");
    EXPECT_EQ(plat::GetPrivateProfileStrings("Startup", {"AppName", "Dup"}, "-", "C:\\Apps\\Update.ini"),
              (std::vector<std::string>{"Other.exe", "-"}));
    EXPECT_TRUE(plat::GetPrivateProfileStrings("Startup", {}, "-", "C:\\Apps\\Update.ini").empty());
}

TEST(ProfileParse, MalformedTextReadsWhatItCan) {
    const char text[] = "[A\n=novalue\n[]\nk=empty section\n[B]]\nx\0y=1\n";
    const auto ini = plat::profile::Parse(std::string(text, sizeof text - 1));
    std::string v;
    EXPECT_TRUE(plat::profile::Lookup(ini, "", "k", &v));
    EXPECT_EQ(v, "empty section");
    // The last ']' ends a section name; a NUL is an ordinary character.
    EXPECT_TRUE(plat::profile::Lookup(ini, "B]", std::string("x\0y", 3), &v));
    EXPECT_EQ(v, "1");
    EXPECT_FALSE(plat::profile::Lookup(ini, "A", "", &v));
}

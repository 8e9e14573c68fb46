// List sections of an ini file through TBasic_ini::ReadFileList, and its integer reads.
#include "support/basic_ini.h"

#include <gtest/gtest.h>

#include "tests/common/tempprefix.h"

namespace {

class BasicIniTest : public ::testing::Test {
protected:
    // Reads [L] of an ini file holding `section`, into a list that had content before.
    std::vector<std::string> ReadList(const std::string& section) {
        prefix.WriteFile("C:\\Src\\Update.ini", "[Other]\nQty=1\n0=elsewhere\n" + section);
        TBasic_ini ini("C:\\Src\\Update.ini");
        TStringList list{"old", "content"};
        ini.ReadFileList("L", list);
        return list.Items();
    }
    TempPrefix prefix;
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(BasicIniTest, ReadFileList) {
    struct Case {
        const char* section;
        V items;
    } cases[] = {
        {"[L]\nQty=3\n0=a.exe\n1=b.dll\n2=c.hlp\n", {"a.exe", "b.dll", "c.hlp"}},
        {"[L]\nQty=3\n0=a\n2=c\n", {"a", "", "c"}},                // a missing key is an empty item
        {"[L]\nQty=2\n0=  a  \n1=\"\"\n", {"a", ""}},              // values go through the profile rules
        {"[L]\nQty=0\ncount=2\n0=a\n1=b\n", {"a", "b"}},           // "count" when "Qty" gives 0
        {"[L]\ncount=2\n0=a\n1=b\n", {"a", "b"}},
        {"[L]\nQty=2\ncount=5\n0=a\n1=b\n2=c\n", {"a", "b"}},      // keys at n and above are ignored
        {"[L]\nQty=-1\ncount=2\n0=a\n", {}},                       // negative: nothing, "count" not read
        {"[L]\nQty=abc\ncount=1\n0=a\n", {"a"}},                   // not a number: "count"
        {"[L]\nQty=0x3\n0=a\n1=b\n2=c\n", {"a", "b", "c"}},
        {"[L]\nQty=$2\n0=a\n1=b\n", {"a", "b"}},
        {"[L]\nQty=2\n00=a\n01=b\n1=B\n", {"", "B"}},              // "01" is never read
        {"[L]\n0=a\n", {}},                                        // neither key
        {"[L]\nqty=1\n0=lower case key\n", {"lower case key"}},
        {"[l]\nQty=1\n0=section case\n", {"section case"}},
        {"", {}},                                                  // no such section
        {"[L]\nQty=2\n0=Help/Demo.hlp\n1=a/b\\c/d.txt\n", {"Help\\Demo.hlp", "a\\b\\c\\d.txt"}},  // a slash separates
    };
    for (const Case& c : cases) EXPECT_EQ(ReadList(c.section), c.items) << c.section;
}

TEST_F(BasicIniTest, ReadFileListLongList) {
    std::string text = "[L]\nQty=0x10\n";
    for (int i = 0; i < 16; ++i) text += std::to_string(i) + "=f" + std::to_string(i) + "\n";
    V items = ReadList(text);
    ASSERT_EQ(items.size(), 16u);
    EXPECT_EQ(items[10], "f10");
    EXPECT_EQ(items[15], "f15");
}

// Counts far beyond the keys a section holds: the keys that are there keep
// their order and their empty neighbours, and a long run of missing keys reads
// as kMissingRun empty items instead of millions.
TEST_F(BasicIniTest, ACountBeyondTheKeysCostsWhatTheSectionHolds) {
    const V run(TBasic_ini::kMissingRun, "");
    const auto join = [](std::initializer_list<V> parts) {
        V all;
        for (const V& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* section;
        V items;
    } cases[] = {
        {"[L]\nQty=40000000\n", run},
        {"[L]\nQty=2147483647\n", run},
        {"[L]\nQty=0x7fffffff\n0=a\n", join({{"a"}, run})},
        {"[L]\nQty=2000000000\n0=a\n1999999999=z\n", join({{"a"}, run, {"z"}})},
        {"[L]\nQty=2000000000\n1999999999=z\n2000000000=beyond\n", join({run, {"z"}})},
        {"[L]\nQty=0\ncount=$7FFFFFFF\n3=d\n1=b\n", join({{"", "b", "", "d"}, run})},
        {"[L]\nQty=17\n", V(16, "")},                                        // a run of exactly kMissingRun + 1
        {"[L]\nQty=16\n", V(16, "")},                                        // up to kMissingRun: every item
        {"[L]\nQty=4294967296\ncount=2\n0=a\n", {"a", ""}},               // beyond 32 bits: "count"
        {"[L]\nQty=-2147483648\ncount=2\n0=a\n", {}},
        {"[L]\nQty=99999999999999999999\n0=a\n", {}},
        {"[L]\nQty=3\n 2 =c\n0=a\n2=second c\n", {"a", "", "c"}},         // blanks around a key; first one wins
    };
    for (const Case& c : cases) EXPECT_EQ(ReadList(c.section), c.items) << c.section;
}

TEST_F(BasicIniTest, MissingFileClearsTheList) {
    TBasic_ini ini("C:\\Src\\NotThere.ini");
    EXPECT_EQ(ini.FileName(), "C:\\Src\\NotThere.ini");
    TStringList list{"old"};
    ini.ReadFileList("L", list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ini.ReadString("L", "0", "dflt"), "dflt");
}

TEST_F(BasicIniTest, ReadInteger) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"42", 42}, {"-42", -42}, {"+7", 7}, {"007", 7}, {"0x1F", 31}, {"0X1f", 31}, {"0x", -1},
        {"0x7FFFFFFF", 2147483647}, {"0x80000000", -1}, {"0xFFFFFFFF", -1}, {"$10", 16}, {"-$10", -16},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"2147483648", -1},
        {"-2147483649", -1}, {"99999999999999999999", -1}, {"", -1}, {"-", -1}, {"$", -1},
        {"12abc", -1}, {"1 2", -1}, {"0x1g", -1}, {"\"5\"", 5}, {"  9  ", 9}, {"1.5", -1}, {"0x-1", -1},
    };
    std::string text = "[N]\n";
    for (size_t i = 0; i < std::size(cases); ++i) text += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    prefix.WriteFile("C:\\Src\\n.ini", text);
    TBasic_ini ini("C:\\Src\\n.ini");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.ReadInteger("N", "k" + std::to_string(i), -1), cases[i].expected) << cases[i].value;
    EXPECT_EQ(ini.ReadInteger("N", "missing", 5), 5);
}

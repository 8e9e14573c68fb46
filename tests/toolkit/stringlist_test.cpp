// Comma text, both ways.
#include "toolkit/stringlist.h"

#include <gtest/gtest.h>

namespace {

TStringList Read(const std::string& text) {
    TStringList l;
    l.Add("stale");
    l.SetCommaText(text);
    return l;
}

}  // namespace

TEST(CommaText, Writing) {
    struct Case {
        TStringList list;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},                                   // one empty item
        {{"", ""}, ","},
        {{"Red", "Green", "Dark blue"}, "Red,Green,\"Dark blue\""},
        {{"a", "", "b"}, "a,,b"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},           // quotes doubled
        {{"x,y"}, "\"x,y\""},
        {{"tab\there"}, "\"tab\there\""},
        {{std::string("\x01")}, "\"\x01\""},              // control characters
        {{"\x7f\xc3\xa9"}, "\x7f\xc3\xa9"},               // DEL and bytes above 127 are plain
        {{"a;b=c'd"}, "a;b=c'd"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.list.CommaText(), c.text);
}

TEST(CommaText, Reading) {
    struct Case {
        const char* text;
        TStringList list;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"Dark blue,Red", {"Dark", "blue", "Red"}},        // unquoted blanks separate
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a"}},                                     // a trailing comma adds nothing
        {"a,,", {"a", ""}},
        {",", {""}},
        {",a", {"", "a"}},
        {"\"\"", {""}},
        {"\"a\"\"b\",c", {"a\"b", "c"}},
        {"\"x, y\"", {"x, y"}},
        {"  a ,  b  ", {"a", "b"}},                        // blanks around commas
        {"\"abc", {"ab"}},                                 // unclosed: the rest less its last character
        {"\"", {""}},
        {"\"a\"\"b", {"a\""}},
        {"\"ab\"cd,e", {"ab", "cd", "e"}},                 // text right after a closing quote
        {"a\tb\nc", {"a", "b", "c"}},
        {"\x01\x02" "a", {"a"}},
    };
    for (const Case& c : cases) {
        TStringList l = Read(c.text);
        EXPECT_EQ(l.Items(), c.list.Items()) << "text: " << c.text;
    }
    // The text ends at a NUL, as a C string would.
    EXPECT_EQ(Read(std::string("a,b\0,c", 6)).Items(), (std::vector<std::string>{"a", "b"}));
}

TEST(CommaText, RoundTripLosesOnlyALastEmptyItem) {
    const TStringList lists[] = {
        {"plain"}, {""}, {"Red", "Green", "Dark blue"}, {"\"", "\"\"", ","}, {" lead", "trail ", ""},
        {"a", "", "", ""}, {"", ""}, {"x\"y,z w", "\t", "\xc3\xa9t\xc3\xa9"},
    };
    for (const TStringList& list : lists) {
        std::vector<std::string> expected = list.Items();
        if (expected.size() > 1 && expected.back().empty()) expected.pop_back();
        EXPECT_EQ(Read(list.CommaText()).Items(), expected) << list.CommaText();
    }
}

TEST(CommaText, SettingNotifiesOnce) {
    TStringList l;
    int changes = 0;
    l.OnChange = [&] { ++changes; };
    l.SetCommaText("a,b,c");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(l.Count(), 3);
}

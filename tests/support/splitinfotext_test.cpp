#include "support/splitinfotext.h"

#include <gtest/gtest.h>

#include "toolkit/stringlist.h"

namespace {

// The memo lines a caller gets from the result.
std::vector<std::string> Lines(const std::string& text) {
    TStringList l;
    l.SetCommaText(SplitInfoText(text));
    return l.Items();
}

}  // namespace

TEST(SplitInfoText, Elements) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"Single", {"Single"}},
        {"One, two", {"One", " two"}},
        {"f(a,b), c", {"f(a, b)", " c"}},
        {"f(a(b),c)", {"f(a(b)", "c)"}},              // only the last brackets are compared
        {"(a", {"(a"}},
        {"x, (y", {"x", " (y"}},
        {"(a,b,c", {"(a, b, c"}},                     // never closed: takes everything that follows
        {"g(x,\"y,z)\",w", {"g(x, \"y, z)\"", "w"}},  // the bracket rule wins over the quote rule
        {"\"a,b,c\"", {"\"a, b, c\""}},
        {"p,\"q,r\",s", {"p", "\"q, r\"", "s"}},
        {"\"open,rest,more", {"\"open, rest, more"}},
        {"\"two\" quotes,x", {"\"two\" quotes", "x"}},  // two quotes: not regrouped
        {"a\"b\"c\"d,e,f\"", {"a\"b\"c\"d", "e", "f\""}},  // three quotes: not regrouped
        {",a", {"", "a"}},
        {"a,", {"a"}},
        {"a,,", {"a"}},                                // "a," reads back as one line
        {",", {""}},
        {"x,,y", {"x", "", "y"}},
        {"(a,,b)", {"(a, , b)"}},
        {"a,  b ,c", {"a", "  b ", "c"}},              // blanks stay with their pieces
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << "text: " << c.text;
}

TEST(SplitInfoText, CommaTextResult) {
    EXPECT_EQ(SplitInfoText(""), "");
    EXPECT_EQ(SplitInfoText("One, two"), "One,\" two\"");
    EXPECT_EQ(SplitInfoText("a,,"), "a,");
    EXPECT_EQ(SplitInfoText(","), "\"\"");
    EXPECT_EQ(SplitInfoText("f(a,b)"), "\"f(a, b)\"");
    EXPECT_EQ(SplitInfoText("\"a,b\""), "\"\"\"a, b\"\"\"");
}

// Per-machine names in the files of unattended runs, and the JSON text of the
// run report.
#include "support/runnames.h"

#include <gtest/gtest.h>

#include "platform/system.h"
#include "support/jsontext.h"

namespace {

TEST(RunNamesTest, ExpandsEachNameInAnyLetterCase) {
    const TRunNameValues v{"PC-07", "alice", "2026-12-14"};
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"\\\\srv\\logs\\%COMPUTERNAME%.log", "\\\\srv\\logs\\PC-07.log"},
        {"%computername%-%UserName%-%date%.json", "PC-07-alice-2026-12-14.json"},
        {"%DATE%%DATE%", "2026-12-142026-12-14"},
        {"100%%COMPUTERNAME%", "100%PC-07"},           // a lone % before a name stays
        {"%TEMP%\\x.log", "%TEMP%\\x.log"},             // other variables are not ours
        {"%COMPUTERNAME", "%COMPUTERNAME"},             // no closing %
        {"plain.log", "plain.log"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandRunNames(c.In, v), c.Out) << c.In;
}

TEST(RunNamesTest, AValueCannotLeaveItsFolder) {
    // Whatever the system reports, an expanded value stays one name component.
    const struct {
        const char* Value;
        const char* Out;
    } cases[] = {
        {"..", "C:\\logs\\_.log"},
        {"a\\..\\..\\b", "C:\\logs\\a_.._.._b.log"},
        {"D:x", "C:\\logs\\D_x.log"},
        {"x/y", "C:\\logs\\x_y.log"},
        {"*?\"<>|", "C:\\logs\\______.log"},
        {"", "C:\\logs\\_.log"},
        {"%DATE%", "C:\\logs\\_DATE_.log"},  // a value is not expanded again
    };
    for (const auto& c : cases) {
        const TRunNameValues v{"PC", c.Value, "2026-12-14"};
        EXPECT_EQ(ExpandRunNames("C:\\logs\\%USERNAME%.log", v), c.Out) << c.Value;
    }
}

TEST(RunNamesTest, ValuesOfThisMachine) {
    const TRunNameValues v = RunNameValues(0);
    EXPECT_EQ(v.ComputerName, plat::ComputerName());
    EXPECT_FALSE(v.ComputerName.empty());
    EXPECT_EQ(v.ComputerName.find('.'), std::string::npos);
    EXPECT_FALSE(v.UserName.empty());
    // The epoch is 1970-01-01 or 1969-12-31, as the local zone has it.
    EXPECT_TRUE(v.Date == "1970-01-01" || v.Date == "1969-12-31") << v.Date;
}

TEST(JsonTextTest, EscapesWhatJsonRequires) {
    const struct {
        std::string In;
        const char* Out;
    } cases[] = {
        {"C:\\Program Files\\Demo", "\"C:\\\\Program Files\\\\Demo\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80", "\"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // cp1252 bytes, a cut sequence, an overlong form, a surrogate: each bad byte is U+FFFD
        {"Gr\xf6\xdf" "e", "\"Gr\\ufffd\\ufffde\""},
        {"x\xe2\x82", "\"x\\ufffd\\ufffd\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.In), c.Out) << c.In;
}

TEST(JsonTextTest, WritesNestedValuesWithCommas) {
    TJsonWriter w;
    w.BeginObject().Number("n", -3).Bool("b", true).Null("z");
    w.BeginArray("list").String(nullptr, "a").BeginObject().EndObject().BeginArray().EndArray().EndArray();
    w.BeginObject("o").String("k", "v").EndObject();
    w.EndObject();
    EXPECT_EQ(w.Text(),
              "{\n"
              "  \"n\": -3,\n"
              "  \"b\": true,\n"
              "  \"z\": null,\n"
              "  \"list\": [\n"
              "    \"a\",\n"
              "    {},\n"
              "    []\n"
              "  ],\n"
              "  \"o\": {\n"
              "    \"k\": \"v\"\n"
              "  }\n"
              "}\n");
}

}  // namespace

// The manifest of signed files: the lines sha256sum writes are read and
// written back the same; every other line is refused whole, with its number.
#include "support/updatemanifest.h"

#include <gtest/gtest.h>

namespace {

const std::string kHash = "8909017bbcf4070cb841c30bc40a433f5e1ec2b0c5e87a4fe2161b04c4d12a27";

// Names are taken as everything after the two blanks, slashes and inner blanks included, and
// Text() writes the entries back in the order they were read, so the result must equal the input
// byte for byte, the all-zero hash included.
TEST(UpdateManifestTest, ReadsSha256sumLinesAndWritesThemBack) {
    const std::string text = kHash + "  Demo.exe\n" + std::string(64, '0') + "  Help/Demo.hlp\n" + kHash +
                             "  Reason For Update.txt\n";
    TUpdateManifest m;
    std::string error;
    ASSERT_TRUE(m.Read(text, error)) << error;
    ASSERT_EQ(m.Entries().size(), 3u);
    EXPECT_EQ(m.Entries()[1].Name, "Help/Demo.hlp");
    // The 64 hex characters are turned into 32 bytes pair by pair, so the first pair of kHash
    // gives byte 0 and its last pair gives byte 31.
    EXPECT_EQ(m.Entries()[0].Hash[0], 0x89);
    EXPECT_EQ(m.Entries()[0].Hash[31], 0x27);
    EXPECT_EQ(m.Text(), text);
    // The binary-mode marker of sha256sum is taken; the text is written in text mode.
    ASSERT_TRUE(m.Read(kHash + " *Demo.exe\n", error)) << error;
    // A second Read replaces the three earlier entries instead of adding to them, and the binary
    // marker "*" is written back as the second blank of text mode.
    EXPECT_EQ(m.Text(), kHash + "  Demo.exe\n");
}

TEST(UpdateManifestTest, FindsAFileAsTheDescriptionNamesIt) {
    TUpdateManifest m;
    std::string error;
    ASSERT_TRUE(m.Read(kHash + "  Help/Demo.hlp\n" + kHash + "  Demo.exe\n", error));
    // Find turns a description entry into its manifest form before it compares: backslashes become
    // slashes, letter case is ignored, "." and doubled separators drop out and "sub\..\" cancels,
    // so all four spellings reach the single entry "Help/Demo.hlp".
    for (const char* entry : {"Help\\Demo.hlp", "help/demo.HLP", "sub\\..\\Help\\Demo.hlp", ".\\Help\\\\Demo.hlp"}) {
        ASSERT_NE(m.Find(entry), nullptr) << entry;
        EXPECT_EQ(m.Find(entry)->Name, "Help/Demo.hlp");
    }
    // A bare file name, a folder, an entry that climbs above the folder, an empty entry and a near
    // miss by one trailing dot or one missing letter each find nothing.
    for (const char* entry : {"Demo.hlp", "Help", "..\\Help\\Demo.hlp", "", "Demo.exe.", "Demo.ex"})
        EXPECT_EQ(m.Find(entry), nullptr) << entry;
}

TEST(UpdateManifestTest, ManifestNamesOfEntries) {
    const std::pair<const char*, const char*> cases[] = {
        {"Demo.exe", "Demo.exe"},       {"Help\\Demo.hlp", "Help/Demo.hlp"}, {"a\\b\\..\\c", "a/c"},
        {".\\a\\\\b", "a/b"},           {"a/b/", "a/b"},                     {"..\\a", ""},
        {"a\\..\\..\\b", ""},           {"", ""},                            {".", ""},
    };
    // ManifestName resolves ".." against the parts before it, so "a\b\..\c" gives "a/c"; a ".."
    // with nothing left to cancel, an empty entry and "." all give "", which stands for no
    // manifest name.
    for (const auto& [entry, name] : cases) EXPECT_EQ(ManifestName(entry), name) << entry;
}

TEST(UpdateManifestTest, RefusesEveryOtherLineWhole) {
    const std::string good = kHash + "  Demo.exe\n";
    std::string upper = kHash;
    upper[0] = 'A';
    upper[2] = 'F';
    // upper differs from kHash only in letter case, at characters 0 and 2, so it is refused for
    // its case alone; the case that puts a backslash in front of the hash, as sha256sum does for
    // escaped names, is refused as a bad hash.
    const std::pair<std::string, std::string> cases[] = {
        {"", "names no file"},
        {kHash + "  Demo.exe", "line 1: the line does not end"},
        {good + kHash + "  Demo.exe\r\n", "line 2: the name holds a control character"},
        {good + upper + "  Readme.txt\n", "line 2: the hash is not 64 lower-case"},
        {kHash.substr(1) + "   Demo.exe\n", "line 1: the hash is not 64"},
        {kHash + " Demo.exe\n", "line 1: the hash is not followed"},
        {kHash + "\tDemo.exe\n", "line 1: the hash is not followed"},
        {kHash + "  \n", "line 1: the line is not"},
        {"\\" + kHash + "  Demo\\nexe\n", "line 1: the hash is not 64"},
        {kHash + "  /etc/passwd\n", "the name is absolute"},
        {kHash + "  ../Demo.exe\n", "\"..\" component"},
        {kHash + "  Help/../../Demo.exe\n", "\"..\" component"},
        {kHash + "  ./Demo.exe\n", "dots and blanks"},
        {kHash + "  .../Demo.exe\n", "dots and blanks"},
        {kHash + "  Help//Demo.hlp\n", "empty component"},
        {kHash + "  Help/\n", "empty component"},
        {kHash + "  Help\\Demo.hlp\n", "backslash"},
        {kHash + "  C:/Windows/x.dll\n", "drive or a stream"},
        {kHash + "  Demo.exe:stream\n", "drive or a stream"},
        {kHash + "  Demo\x01.exe\n", "control character"},
        {kHash + "  " + std::string(TUpdateManifest::kMaxName + 1, 'x') + "\n", "too long"},
        {good + kHash + "  Readme.txt\n" + kHash + "  DEMO.EXE\n", "line 3: \"DEMO.EXE\" is listed twice"},
    };
    for (const auto& [text, error] : cases) {
        TUpdateManifest m;
        std::string why;
        // A good manifest is read first, so the checks after the failed Read show that a refusal
        // empties the earlier entries instead of keeping them; the expected error is only a part
        // of the message, and the duplicate check ignores letter case.
        ASSERT_TRUE(m.Read(good, why));
        EXPECT_FALSE(m.Read(text, why)) << text;
        EXPECT_NE(why.find(error), std::string::npos) << text << "\n -> " << why;
        EXPECT_TRUE(m.Entries().empty()) << text;
        EXPECT_EQ(m.Find("Demo.exe"), nullptr) << text;
    }
}

TEST(UpdateManifestTest, BoundsWhatItReads) {
    std::string many;
    // Exactly kMaxEntries lines are accepted; one more line is refused with "more than", and a
    // text of kMaxBytes + 1 bytes is refused as "longer than" before any of its empty lines is
    // reported.
    for (size_t i = 0; i < TUpdateManifest::kMaxEntries; ++i) many += kHash + "  f" + std::to_string(i) + "\n";
    TUpdateManifest m;
    std::string error;
    EXPECT_TRUE(m.Read(many, error)) << error;
    EXPECT_EQ(m.Entries().size(), TUpdateManifest::kMaxEntries);
    EXPECT_FALSE(m.Read(many + kHash + "  one-more\n", error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
    EXPECT_FALSE(m.Read(std::string(TUpdateManifest::kMaxBytes + 1, '\n'), error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

TEST(UpdateManifestTest, AddTakesValidNewNamesOnly) {
    TUpdateManifest m;
    // The zero-initialised digest is written as 64 zeros; Add refuses a case-insensitive duplicate
    // and every name that Read would refuse, and refused adds leave Text with the two accepted
    // entries in the order they were added.
    plat::crypto::Sha256Digest d{};
    EXPECT_TRUE(m.Add("Demo.exe", d));
    EXPECT_TRUE(m.Add("Help/Demo.hlp", d));
    EXPECT_FALSE(m.Add("demo.EXE", d));
    EXPECT_FALSE(m.Add("Help\\x", d));
    EXPECT_FALSE(m.Add("../x", d));
    EXPECT_FALSE(m.Add("", d));
    EXPECT_EQ(m.Text(), std::string(64, '0') + "  Demo.exe\n" + std::string(64, '0') + "  Help/Demo.hlp\n");
}

}  // namespace

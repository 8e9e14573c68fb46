// List entries that leave their destination folder, in every spelling, beside
// entries that only look odd and stay inside.
#include "support/entrycheck.h"

#include <gtest/gtest.h>

// Entries are refused when they climb above the folder, start at a drive or root, name a share, or
// resolve to the folder itself; both slash kinds count as separators.
TEST(EntryCheckTest, AbsoluteAndClimbingEntriesAreRefused) {
    const char* const refused[] = {
        "..\\x.txt", "..\\..\\x.txt", "a\\..\\..\\x", "a/../../x", "a\\../..\\x", "..", "a\\..\\..",
        ".\\..\\x", "a\\b\\..\\..\\..\\x", "..\\a\\..\\x",          // climbs first, comes back later
        "...\\x", ".. \\x", "..  .\\x", "a\\...\\..\\x", "../x",    // dots and blanks count as ".."
        "C:x", "C:\\x", "c:/x", "z:..\\x", "C:",                     // drives
        "\\x", "\\", "/x", "/etc/x", "\\\\host\\share\\x", "//host/share/x", "\\\\?\\C:\\x", "\\..\\x",
        ".", "a\\..", "sub\\.\\..",                                   // the folder itself
    };
    // The entry is printed on failure so the spelling that slipped through is named.
    for (const char* entry : refused) EXPECT_FALSE(EntryStaysInside(entry)) << entry;
}

// Only a letter before the colon at the start makes a drive, so "1:x" and "a\C:\x" pass; doubled
// separators and the empty entry stay inside too.
TEST(EntryCheckTest, EntriesThatStayInsideAreAllowed) {
    const char* const allowed[] = {
        "x.txt", "sub\\x.txt", "sub/x.txt", "sub\\..\\x.txt", "a\\b\\..\\..\\x.txt", ".\\x.txt", "sub\\.\\x.txt",
        "x..txt", "..x.txt", "x..", "a..\\b", "sub\\\\x.txt", ". \\x.txt", "1:x", "a\\C:\\x", "",
    };
    for (const char* entry : allowed) EXPECT_TRUE(EntryStaysInside(entry)) << entry;
}

// Returns the index of the first refused entry at or after the start index, or -1; from 1 the
// empty entry at 2 passes and 3 is found before 4.
TEST(EntryCheckTest, FindEscapingEntryStartsWhereItIsTold) {
    const TStringList list{"..\\App.exe", "ok.txt", "", "sub\\..\\..\\bad.txt", "..\\worse.txt"};
    EXPECT_EQ(FindEscapingEntry(list), 0);
    EXPECT_EQ(FindEscapingEntry(list, 1), 3);
    EXPECT_EQ(FindEscapingEntry(TStringList{"a", "b\\c"}), -1);
    EXPECT_EQ(FindEscapingEntry(TStringList{}), -1);
}

// The message must hold the section in square brackets and the entry in double quotes.
TEST(EntryCheckTest, TheMessageNamesTheSectionAndTheEntry) {
    const std::string text = EscapingEntryMessage("Other Files3", "..\\..\\x.txt");
    EXPECT_NE(text.find("[Other Files3]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"..\\..\\x.txt\""), std::string::npos) << text;
}

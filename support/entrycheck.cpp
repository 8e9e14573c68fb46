/*
 * Decides whether an update-list entry names a file below its destination folder by walking its
 * components with a depth count that each component raises, leaves alone or lowers.
 * FindEscapingEntry applies that test to the items of a list, and EscapingEntryMessage builds the
 * refusal text for the one it finds.
 */
#include "support/entrycheck.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// How a component moves through the folder tree: -1 up, 0 nowhere, +1 down.
int Step(const std::string& entry, size_t begin, size_t end) {
    // An empty component, from doubled separators or a trailing one, moves nowhere: "a\\b" and
    // "a\" both end at depth 1.
    if (begin == end) return 0;  // doubled separators
    size_t dots = 0;
    for (size_t i = begin; i < end; ++i) {
        // Any character other than a dot or a blank makes the component a name, so "..a" or ". x"
        // steps down.
        if (entry[i] == '.')
            ++dots;
        else if (entry[i] != ' ')
            return 1;
    }
    // Dots and blanks only: ".", ". ", "..", "...", ".. ." and the like.
    return dots >= 2 ? -1 : 0;
}

}  // namespace

bool EntryStaysInside(const std::string& entry) {
    if (entry.empty()) return true;
    if (IsSeparator(entry[0])) return false;
    if (entry.size() >= 2 && entry[1] == ':' && IsDriveLetter(entry[0])) return false;
    long depth = 0;
    size_t begin = 0;
    // The test is "<=" so that the piece after the last separator is visited too, even when it is
    // empty.
    while (begin <= entry.size()) {
        size_t end = begin;
        while (end < entry.size() && !IsSeparator(entry[end])) ++end;
        depth += Step(entry, begin, end);
        // Checked after every step, not only at the end: "a\..\..\b\c" ends at depth 1 but reaches
        // -1 on the second "..", so it is refused.
        if (depth < 0) return false;
        begin = end + 1;
    }
    // "." or "a\.." names the folder itself, not a file inside it.
    return depth > 0;
}

int FindEscapingEntry(const TStringList& list, int first) {
    // A negative `first` starts at the first item.
    for (int i = first < 0 ? 0 : first; i < list.Count(); ++i)
        if (!EntryStaysInside(list[i])) return i;
    return -1;
}

std::string EscapingEntryMessage(const std::string& section, const std::string& entry) {
    return "The entry \"" + entry + "\" of [" + section +
           "] in the update description does not name a file inside its destination folder: "
           "an entry must be relative to that folder, without a drive, without a leading backslash "
           "and without \"..\" leading out of it. Nothing has been copied.";
}

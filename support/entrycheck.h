#pragma once
// List entries of the update description name files relative to the folder
// they are copied to. An entry that is absolute, or whose ".." components lead
// out of that folder, would write (and back up) files anywhere on the disk;
// start-up refuses such an entry before anything is copied.
#include <string>

#include "toolkit/stringlist.h"

// Whether `entry` stays inside its destination folder: it has no drive ("C:x",
// "C:\x"), does not begin with a backslash or a slash (a rooted name, a UNC
// name "\\host\share\x", a host path "/etc/x"), no ".." component climbs
// above the folder, and it does not end at the folder itself ("a\..").
// Backslashes and slashes both separate components. A component made of dots
// and blanks only counts as ".." when it holds two dots or more, since the
// system drops trailing dots and blanks from names. An empty entry stays inside
// (it names nothing).
bool EntryStaysInside(const std::string& entry);

// The index of the first item of `list`, from `first` on, that does not stay
// inside; -1 when every one does.
int FindEscapingEntry(const TStringList& list, int first = 0);

// The text of the start-up message that refuses `entry` of `section`.
std::string EscapingEntryMessage(const std::string& section, const std::string& entry);

#pragma once
// Whether a listed file is already installed: an update leaves such a file
// alone (no backup, no staging, no replacement), so that running the same
// update again writes nothing.
#include <string>

// True when `destination` is a regular file with the same size, the same
// last-write time and the same bytes as the regular file `source`. The time
// is the source's, or the one a copy gives it: the source's time rounded down
// to the two-second step of DOS date-times. A file that differs only in its
// time is replaced, which also gives it the source's time. Any doubt (a name that cannot be looked up, a file
// that cannot be read to the end) answers false, and the file is copied.
bool AlreadyInPlace(const std::string& source, const std::string& destination);

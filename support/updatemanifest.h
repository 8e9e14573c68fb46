#pragma once
// The list of signed files of an update folder, "Update.sha256": one line per
// file in the form sha256sum writes and checks,
//
//   <64 lowercase hex digits><blank><blank or *><name>LF
//
// where the name is the file's path relative to the source folder, with "/"
// between its folders ("Help/Demo.hlp"). An administrator can check a copy of
// the folder with `sha256sum -c Update.sha256`.
//
// The text comes from outside (a share, a stick): the reader bounds every
// byte. It takes at most kMaxBytes, kMaxEntries lines and kMaxName bytes a
// name, and refuses anything else whole: a line not in the form above (also
// CR LF ends and a last line without its LF), upper-case digits, a name that
// is empty, absolute ("/x"), has a drive or a stream (":"), a backslash, a
// control byte, an empty, "." or ".." component or one made of dots and
// blanks only; two lines for the same name (letter case of A-Z aside, as
// Windows names compare).
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/crypto.h"

struct TSignedLine {
    std::string Name;  // as the line writes it ("Help/Demo.hlp")
    plat::crypto::Sha256Digest Hash;
};

class TUpdateManifest {
public:
    static constexpr size_t kMaxBytes = 8u << 20;
    static constexpr size_t kMaxEntries = 100000;
    static constexpr size_t kMaxName = 4096;

    // Reads the text of a manifest in place of what this one held. False, with
    // `error` naming the line and the fault ("line 3: the name has a \"..\"
    // component"), when the text is refused; the manifest is then empty.
    bool Read(std::string_view text, std::string& error);

    // Adds a line; false (and nothing added) when the name is not one a
    // manifest may hold, or it is there already.
    bool Add(const std::string& name, const plat::crypto::Sha256Digest& hash);

    // The text of the manifest, its lines in the order they were added.
    std::string Text() const;

    const std::vector<TSignedLine>& Entries() const { return FEntries; }

    // The line for a file named as an entry of the update description names
    // it ("Help\Demo.hlp", "help/demo.hlp", "sub\..\Help\Demo.hlp"), through
    // ManifestName; nullptr when the manifest has none.
    const TSignedLine* Find(const std::string& entry) const;

private:
    std::vector<TSignedLine> FEntries;
    std::unordered_map<std::string, size_t> FIndex;  // lower-case name -> entry
};

// The manifest name of a list entry, or of a path relative to the source
// folder: "\" and "/" both separate folders, empty and "." components go, a
// ".." takes the folder before it away. Empty when the entry names nothing, or
// climbs above the folder.
std::string ManifestName(const std::string& entry);

// Whether `name` is a name a manifest line may hold (see above); `why` tells
// what is wrong with it.
bool ValidManifestName(std::string_view name, std::string* why = nullptr);

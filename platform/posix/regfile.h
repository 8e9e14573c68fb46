#pragma once
// Wine's registry text format ("WINE REGISTRY Version 2"): a hive file parsed
// into a tree of keys and written back in the same format.
//
// Names and string data are kept as UTF-16 code units, as the registry keeps
// them, so that a hive read and written again loses nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat::regfile {

using Text16 = std::u16string;

struct Value {
    Text16 name;       // empty: the key's default value ("@" in the file)
    uint32_t type = 0;
    std::string data;  // raw bytes; texts in UTF-16LE with their terminating NUL
};

struct Key {
    Text16 name;                     // as written (the map below is keyed by the folded name)
    std::string stamp;               // the text after "]" on the key line, as read
    std::vector<std::string> meta;   // "#time=", "#class=", "#link" lines, as read
    bool listed = false;             // the file names this key on a line of its own
    std::vector<Value> values;
    std::map<Text16, std::unique_ptr<Key>> subkeys;  // keyed by FoldCase(name)

    Key* Find(const Text16& name) const;
    Key* Add(const Text16& name);  // the existing key of that name, or a new one
    const Value* FindValue(const Text16& name) const;
    Value* FindValue(const Text16& name);
    void SetValue(const Text16& name, uint32_t type, std::string data);
    // The target of a symbolic link key ("#link" with a SymbolicLinkValue), else empty.
    Text16 LinkTarget() const;
};

struct Hive {
    bool valid = false;   // the text began with "WINE REGISTRY Version 2"
    std::string header;   // the lines before the first key, as read (no trailing blank lines)
    Key root;
};

// Parses a hive file's text. Never fails: lines it cannot read are skipped. A
// text without the "WINE REGISTRY Version 2" line gives an empty, invalid hive.
Hive Parse(const std::string& text);

// The hive in Wine's format: the header, then each key that holds values, has
// no subkeys, carries metadata or was named in the file.
std::string Write(const Hive& hive);

// The key path of one key line, as written between the brackets: components
// joined by escaped backslashes.
std::string EscapeName(const Text16& s, const char* extra);

// Helpers shared with the registry functions.
Text16 FoldCase(const Text16& s);
Text16 Utf8To16(const std::string& s);
std::string Utf16To8(const Text16& s);
std::string Utf16ToBytes(const Text16& s);     // little endian
Text16 BytesToUtf16(const std::string& bytes);  // little endian; an odd last byte is dropped
// Splits a key path at backslashes, dropping empty components.
std::vector<Text16> SplitPath(const Text16& path);

}  // namespace plat::regfile

/*
 * Parses and writes the sha256sum-style list of signed files, keeping its lines in order in a
 * vector and the lower-cased name of each in a map to its index. ValidManifestName guards both
 * Read and Add. ManifestName turns an update-description entry into the form the lines use, and
 * Find goes through it, so entries spelled with backslashes, "." and ".." components or other
 * letter case reach the same line.
 */
#include "support/updatemanifest.h"

#include "platform/text.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper-case digits too: the form is lower case
}

bool DotsAndBlanks(std::string_view component) {
    for (char c : component)
        if (c != '.' && c != ' ') return false;
    return true;
}

}  // namespace

bool ValidManifestName(std::string_view name, std::string* why) {
    const auto no = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (name.empty()) return no("the name is empty");
    // The length is checked before the byte scan, so an overlong name is never walked.
    if (name.size() > TUpdateManifest::kMaxName) return no("the name is too long");
    if (name.front() == '/') return no("the name is absolute");
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return no("the name holds a control character");
        if (c == '\\') return no("the name holds a backslash (folders are separated by \"/\")");
        if (c == ':') return no("the name holds a drive or a stream (\":\")");
    }
    size_t pos = 0;
    for (;;) {
        // Components lie between slashes; a trailing slash leaves an empty last component, so
        // "Help/" is refused.
        const size_t slash = name.find('/', pos);
        const std::string_view component =
            name.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (component.empty()) return no("the name has an empty component");
        if (component == "..") return no("the name has a \"..\" component");
        // Refuses ".", ". " and the like, which the system would take as the folder itself.
        if (DotsAndBlanks(component)) return no("the name has a component of dots and blanks only");
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return true;
}

std::string ManifestName(const std::string& entry) {
    std::vector<std::string> parts;
    size_t pos = 0;
    // The test is "<=" so that the piece after the last separator is read; empty pieces are
    // dropped just below.
    while (pos <= entry.size()) {
        size_t sep = entry.find_first_of("\\/", pos);
        if (sep == std::string::npos) sep = entry.size();
        const std::string component = entry.substr(pos, sep - pos);
        pos = sep + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // A ".." with nothing left to take away climbs above the folder: "..\x" gives an empty
            // name. "sub\..\Help\Demo.hlp" goes [sub], then [], then [Help, Demo.hlp], and gives
            // "Help/Demo.hlp".
            if (parts.empty()) return {};
            parts.pop_back();
            continue;
        }
        parts.push_back(component);
    }
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

bool TUpdateManifest::Add(const std::string& name, const plat::crypto::Sha256Digest& hash) {
    if (!ValidManifestName(name)) return false;
    // The index is taken before push_back, so it points at the line about to be added; a duplicate
    // key leaves the map and the vector as they were.
    if (!FIndex.emplace(plat::AsciiLower(name), FEntries.size()).second) return false;
    FEntries.push_back({name, hash});
    return true;
}

// Both containers are emptied first, and again on any refusal, so a failed read keeps neither the
// old lines nor those read before the bad one.
bool TUpdateManifest::Read(std::string_view text, std::string& error) {
    FEntries.clear();
    FIndex.clear();
    const auto fail = [&](size_t line, const std::string& what) {
        error = line ? "line " + std::to_string(line) + ": " + what : what;
        FEntries.clear();
        FIndex.clear();
        return false;
    };
    // The size is checked before anything is scanned.
    if (text.size() > kMaxBytes) return fail(0, "the list is longer than " + std::to_string(kMaxBytes) + " bytes");
    if (text.empty()) return fail(0, "the list names no file");
    size_t pos = 0, line = 0;
    while (pos < text.size()) {
        ++line;
        // The count is checked as each line starts, so line kMaxEntries + 1 is refused.
        if (line > kMaxEntries) return fail(line, "the list has more than " + std::to_string(kMaxEntries) + " lines");
        const size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) return fail(line, "the line does not end with a line break");
        const std::string_view l = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Sixty-four hex digits, the two separator bytes and at least one name byte make 67.
        if (l.size() < 67) return fail(line, "the line is not \"<SHA-256 in hex>  <name>\"");
        plat::crypto::Sha256Digest hash;
        // Each digest byte comes from a pair of digits: "a3" gives 10 * 16 + 3 = 163.
        for (size_t i = 0; i < 32; ++i) {
            const int hi = HexValue(l[2 * i]), lo = HexValue(l[2 * i + 1]);
            if (hi < 0 || lo < 0) return fail(line, "the hash is not 64 lower-case hex digits");
            hash[i] = static_cast<uint8_t>(hi * 16 + lo);
        }
        if (l[64] != ' ' || (l[65] != ' ' && l[65] != '*'))
            return fail(line, "the hash is not followed by two blanks (or a blank and \"*\")");
        // The name is the rest of the line, so a CR before the LF stays in it and is refused as a
        // control character.
        const std::string_view name = l.substr(66);
        std::string why;
        if (!ValidManifestName(name, &why)) return fail(line, why);
        const std::string lower = plat::AsciiLower(std::string(name));
        if (!FIndex.emplace(lower, FEntries.size()).second)
            return fail(line, "\"" + std::string(name) + "\" is listed twice");
        FEntries.push_back({std::string(name), hash});
    }
    error.clear();
    return true;
}

std::string TUpdateManifest::Text() const {
    std::string out;
    // Every line is written with two blanks, so a "*" marker read in is not kept.
    for (const TSignedLine& e : FEntries) out += plat::crypto::ToHex(e.Hash) + "  " + e.Name + "\n";
    return out;
}

const TSignedLine* TUpdateManifest::Find(const std::string& entry) const {
    const std::string name = ManifestName(entry);
    // An entry that names nothing or climbs out of the folder has no line.
    if (name.empty()) return nullptr;
    const auto it = FIndex.find(plat::AsciiLower(name));
    // Entries are only appended, or cleared together with the map, so a stored index is always
    // valid.
    return it == FIndex.end() ? nullptr : &FEntries[it->second];
}

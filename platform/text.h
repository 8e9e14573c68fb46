#pragma once
// Text helpers for every layer: letter case, blanks, and the parts of a
// Windows name. Texts are UTF-8 bytes.
//
// Two kinds of case folding, on purpose:
// - AsciiLower/AsciiUpper/SameTextAscii fold the letters A-Z only, whatever
//   the locale: switches, keywords, ini names, drive letters.
// - FoldNameUnit folds a UTF-16 unit as Windows (and Wine) compare names:
//   ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiLower(std::string s) {
    for (char& c : s) c = AsciiLower(c);
    return s;
}
inline std::string AsciiUpper(std::string s) {
    for (char& c : s) c = AsciiUpper(c);
    return s;
}

// Equal but for the letter case of A-Z.
inline bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// `s` without the characters of `blanks` at either end.
inline std::string Trim(std::string_view s, std::string_view blanks = " \t\r\n") {
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return std::string();
    const size_t e = s.find_last_not_of(blanks);
    return std::string(s.substr(b, e - b + 1));
}

// The folder part of a Windows name: everything up to and including the last
// of `separators` (empty when there is none); the name part: the rest.
inline std::string FolderPart(std::string_view name, std::string_view separators = "\\:") {
    const size_t p = name.find_last_of(separators);
    return p == std::string_view::npos ? std::string() : std::string(name.substr(0, p + 1));
}
inline std::string NamePart(std::string_view name, std::string_view separators = "\\:") {
    const size_t p = name.find_last_of(separators);
    return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, no UTF-16
// halves, nothing past U+10FFFF).
inline bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t more;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= more) return false;
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, UTF-16 halves and values past U+10FFFF.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// A text on one line: each run of line breaks becomes " | " (none at the start or the end).
inline std::string OneLine(std::string_view text) {
    std::string out;
    bool brk = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            brk = true;
            continue;
        }
        if (brk && !out.empty()) out += " | ";
        brk = false;
        out += c;
    }
    return out;
}

// One UTF-16 unit in lower case, as Windows orders and compares names.
inline char16_t FoldNameUnit(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c < 0xC0) return c;
    if (c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);  // Latin-1
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
        // Latin Extended-A pairs: upper even/lower odd, except 0x139-0x148 and 0x179-0x17E
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        if (oddUpper) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
        return static_cast<char16_t>(c | 1);
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);  // Greek
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    return c;
}

}  // namespace plat

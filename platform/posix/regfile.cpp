/*
 * Converts Wine's registry text format into a tree of Key objects and back, and provides the
 * UTF-8/UTF-16 and case-folding helpers that the registry code shares. Parse splits the text into
 * lines and keeps everything before the first "[" line as the header. It then builds keys from
 * bracketed path lines and passes each quoted or "@" line to ParseValue, which may consume
 * continuation lines through the shared Lines cursor. Names and string data are held as UTF-16
 * units and values as raw little-endian bytes. Write walks the tree depth first, and EscapeName
 * produces the escapes that ParseEscaped reads back. Key lookups go through FoldCase, so names
 * match regardless of case while each key keeps the spelling it was first added with.
 */
#include "platform/posix/regfile.h"
#include "platform/text.h"

#include <cstdio>
#include <cstring>

namespace plat::regfile {

// ---------------------------------------------------------------------------
// Text helpers

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only meaningful after IsHex has accepted c; any other character falls through to the upper-case
// branch.
int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Encodes one code point as 1 to 4 UTF-8 bytes; for example U+00E9 gives C3 A9. Surrogate values
// are not filtered here, which is why Utf16To8 replaces lone surrogates before calling it.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; an invalid byte is taken as a Latin-1 character.
uint32_t DecodeUtf8(const std::string& s, size_t& i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    int extra = 0;
    uint32_t cp = c;
    // Lead bytes C0, C1 and F5 to FF keep extra at 0, so they take the single-byte path below
    // together with ASCII and stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) extra = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, cp = c & 0x07;
    // Also taken when the sequence would run past the end of the string, so a lone E9 at the very
    // end comes back as U+00E9 instead of reading out of range.
    if (extra == 0 || i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return c;
    }
    uint32_t v = cp;
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = b(i + k);
        // Any following byte that is not of the form 10xxxxxx rejects the whole sequence; only the
        // lead byte is consumed, so the bytes after it are decoded on their own.
        if ((d & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        v = (v << 6) | (d & 0x3F);
    }
    // Overlong forms such as E0 80 80 (which builds 0, below the 0x800 minimum), values past
    // U+10FFFF and encoded surrogates are also treated as invalid.
    const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (v < minimum[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        ++i;
        return c;
    }
    i += static_cast<size_t>(extra) + 1;
    return v;
}

// Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives
// D83D and then DE00.
void AppendUtf16(Text16& out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

}  // namespace

// Folds unit by unit, so the result always has the same length as the input; FindValue relies on
// this.
Text16 FoldCase(const Text16& s) {
    Text16 r = s;
    for (auto& c : r) c = FoldNameUnit(c);
    return r;
}

// Invalid UTF-8 bytes survive as their Latin-1 code points, so this conversion never fails and
// never drops input.
Text16 Utf8To16(const std::string& s) {
    Text16 out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) AppendUtf16(out, DecodeUtf8(s, i));
    return out;
}

std::string Utf16To8(const Text16& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Each unit becomes two bytes with the low byte first, so u"A" becomes 41 00.
std::string Utf16ToBytes(const Text16& s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

Text16 BytesToUtf16(const std::string& bytes) {
    Text16 out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

std::vector<Text16> SplitPath(const Text16& path) {
    std::vector<Text16> parts;
    size_t p = 0;
    while (p < path.size()) {
        size_t e = path.find(u'\\', p);
        if (e == Text16::npos) e = path.size();
        if (e > p) parts.push_back(path.substr(p, e - p));
        p = e + 1;
    }
    return parts;
}

// ---------------------------------------------------------------------------
// Keys

Key* Key::Find(const Text16& n) const {
    // The map is keyed by folded names, so the lookup matches regardless of case.
    auto it = subkeys.find(FoldCase(n));
    return it == subkeys.end() ? nullptr : it->second.get();
}

Key* Key::Add(const Text16& n) {
    // operator[] inserts an empty slot for a new folded name; the name is set only on creation, so
    // a later call that differs only in case keeps the first spelling.
    auto& slot = subkeys[FoldCase(n)];
    if (!slot) {
        slot = std::make_unique<Key>();
        slot->name = n;
    }
    return slot.get();
}

const Value* Key::FindValue(const Text16& n) const {
    const Text16 f = FoldCase(n);
    for (const Value& v : values)
        if (v.name.size() == n.size() && FoldCase(v.name) == f) return &v;
    return nullptr;
}

Value* Key::FindValue(const Text16& n) {
    // Reuses the const lookup; the cast is sound because this object itself is non-const.
    return const_cast<Value*>(static_cast<const Key*>(this)->FindValue(n));
}

// A value with the same folded name is overwritten in place and keeps its position and spelling;
// only a new name is appended, so values keep the order in which they were read or first set.
void Key::SetValue(const Text16& n, uint32_t type, std::string data) {
    if (Value* v = FindValue(n)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    values.push_back(Value{n, type, std::move(data)});
}

Text16 Key::LinkTarget() const {
    // A key counts as a link only when one of its metadata lines is exactly "#link".
    bool link = false;
    for (const std::string& m : meta)
        if (m == "#link") link = true;
    if (!link) return {};
    const Value* v = FindValue(u"SymbolicLinkValue");
    // Any other type, or no SymbolicLinkValue at all, means no target.
    if (!v || v->type != 6 /* REG_LINK */) return {};
    // The target is stored as UTF-16 bytes; trailing NUL units are stripped so that the result can
    // be split as a path.
    Text16 t = BytesToUtf16(v->data);
    while (!t.empty() && t.back() == 0) t.pop_back();
    return t;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Parse accepts a text only when its first line starts with this string; Write also uses it as the
// header of a hive that has none.
constexpr const char* kMagic = "WINE REGISTRY Version 2";

// Reads an escaped text from line[p] up to the unescaped delimiter `delim`;
// p ends after the delimiter. False when the line ends first.
bool ParseEscaped(const std::string& line, size_t& p, char delim, Text16& out) {
    out.clear();
    while (p < line.size()) {
        char c = line[p];
        if (c == delim) {
            ++p;
            return true;
        }
        if (c != '\\') {
            // Ordinary characters are decoded as UTF-8 and may expand to a surrogate pair.
            AppendUtf16(out, DecodeUtf8(line, p));
            continue;
        }
        ++p;
        // A backslash as the last character leaves the text unterminated.
        if (p >= line.size()) return false;
        c = line[p];
        switch (c) {
            case 'a': out += u'\a'; ++p; break;
            case 'b': out += u'\b'; ++p; break;
            case 'e': out += char16_t(27); ++p; break;
            case 'f': out += u'\f'; ++p; break;
            case 'n': out += u'\n'; ++p; break;
            case 'r': out += u'\r'; ++p; break;
            case 't': out += u'\t'; ++p; break;
            case 'v': out += u'\v'; ++p; break;
            case 'x': {
                ++p;
                if (p >= line.size() || !IsHex(line[p])) {
                    out += u'x';
                    break;
                }
                unsigned v = 0;
                // \x takes up to four hex digits, so \x41g gives "Ag" and \x00e91 gives U+00E9
                // followed by "1"; a \x with no digit after it stands for a plain x.
                for (int k = 0; k < 4 && p < line.size() && IsHex(line[p]); ++k, ++p) v = v * 16 + HexVal(line[p]);
                out += static_cast<char16_t>(v);
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    unsigned v = 0;
                    // An octal escape reads one to three digits: \0 is NUL and \101 is "A".
                    for (int k = 0; k < 3 && p < line.size() && line[p] >= '0' && line[p] <= '7'; ++k, ++p)
                        v = v * 8 + static_cast<unsigned>(line[p] - '0');
                    out += static_cast<char16_t>(v);
                } else {
                    // Any other escaped character stands for itself, which is how \\, \" and \]
                    // are read.
                    AppendUtf16(out, DecodeUtf8(line, p));
                }
        }
    }
    // Reaching the end of the line without the delimiter fails, and callers then drop the line.
    return false;
}

bool StartsWith(const std::string& s, size_t p, const char* prefix) {
    // compare() looks only at the characters that remain, so a line shorter than the prefix simply
    // does not match.
    return s.compare(p, std::strlen(prefix), prefix) == 0;
}

// Holds the input lines with a read cursor; ParseValue advances next when a hex value continues
// onto following lines, so Parse's loop skips those lines.
struct Lines {
    std::vector<std::string> items;
    size_t next = 0;
};

Lines SplitLines(const std::string& text) {
    Lines l;
    size_t p = 0;
    while (p < text.size()) {
        // A final line without a newline is still kept, while text that ends in a newline adds no
        // empty last line.
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(p, e - p);
        // Every carriage return at a line's end is line-ending noise: one kept
        // would be lost at the next read, so a file would change with each write.
        while (!line.empty() && line.back() == '\r') line.pop_back();
        l.items.push_back(std::move(line));
        p = e + 1;
    }
    return l;
}

// Hex bytes "01,02,\" with continuation lines; false on anything else.
bool ParseHexBytes(Lines& lines, std::string line, size_t p, std::string& out) {
    out.clear();
    for (;;) {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        // Running out of line without a trailing backslash ends the value.
        if (p >= line.size()) return true;
        if (line[p] == '\\') {
            // continuation: the rest of this line must be blank
            ++p;
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
            if (p < line.size()) return false;
            // A continuation at the very end of the input just ends the data.
            if (lines.next >= lines.items.size()) return true;
            line = lines.items[lines.next++];
            p = 0;
            continue;
        }
        if (!IsHex(line[p]) || p + 1 >= line.size() || !IsHex(line[p + 1])) {
            // a single hex digit is a byte as well
            if (IsHex(line[p]) && (p + 1 >= line.size() || line[p + 1] == ',' || line[p + 1] == ' ')) {
                out += static_cast<char>(HexVal(line[p]));
                ++p;
            } else {
                return false;
            }
        } else {
            // Two digits always form one byte; a third digit is then rejected by the separator
            // check below.
            out += static_cast<char>(HexVal(line[p]) * 16 + HexVal(line[p + 1]));
            p += 2;
        }
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        // After a byte only a comma, a backslash or the line end may follow, so "01 02" fails.
        if (p < line.size() && line[p] == ',') ++p;
        else if (p < line.size() && line[p] != '\\') return false;
    }
}

// One value line; false when it cannot be read (the line is then skipped).
bool ParseValue(Lines& lines, const std::string& line, Key& key) {
    size_t p = 0;
    Text16 name;
    // Parse calls this only for lines starting with '"' or '@', so line[0] exists; "@" names the
    // default value, which stays as an empty name.
    if (line[0] == '@') {
        p = 1;
    } else {
        p = 1;
        if (!ParseEscaped(line, p, '"', name)) return false;
    }
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    // Blanks are allowed around '=', and a line without one is skipped.
    if (p >= line.size() || line[p] != '=') return false;
    ++p;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p >= line.size()) return false;

    auto parseText = [&](uint32_t type) {
        ++p;  // opening quote
        Text16 text;
        if (!ParseEscaped(line, p, '"', text)) return false;
        // String data gets exactly one terminating NUL appended, so "ab" is stored as 61 00 62 00
        // 00 00.
        text += u'\0';
        key.SetValue(name, type, Utf16ToBytes(text));
        return true;
    };

    // A plain quoted value is type 1, REG_SZ.
    if (line[p] == '"') return parseText(1);
    if (StartsWith(line, p, "str(")) {
        size_t q = p + 4;
        unsigned type = 0;
        size_t digits = 0;
        while (q < line.size() && IsHex(line[q]) && digits < 8) type = type * 16 + HexVal(line[q++]), ++digits;
        // str(N):"..." gives a text value of any hex type, such as str(2): for REG_EXPAND_SZ; p is
        // moved onto the quote, which parseText then steps over.
        if (!digits || !StartsWith(line, q, "):\"")) return false;
        p = q + 2;
        return parseText(type);
    }
    if (StartsWith(line, p, "dword:")) {
        size_t q = p + 6;
        uint32_t v = 0;
        size_t digits = 0;
        while (q < line.size() && IsHex(line[q]) && digits < 8) v = v * 16 + HexVal(line[q++]), ++digits;
        if (!digits) return false;
        std::string data(4, '\0');
        // At most eight hex digits are read and the value is stored little endian, so
        // dword:00000102 gives 02 01 00 00; any text after the digits is ignored.
        for (int k = 0; k < 4; ++k) data[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
        key.SetValue(name, 4, std::move(data));
        return true;
    }
    if (StartsWith(line, p, "hex")) {
        size_t q = p + 3;
        // A plain hex: value is type 3, REG_BINARY, while hex(N): carries its type explicitly, for
        // example hex(7): for a multi-string.
        uint32_t type = 3;
        if (q < line.size() && line[q] == '(') {
            ++q;
            type = 0;
            size_t digits = 0;
            while (q < line.size() && IsHex(line[q]) && digits < 8) type = type * 16 + HexVal(line[q++]), ++digits;
            if (!digits || q >= line.size() || line[q] != ')') return false;
            ++q;
        }
        if (q >= line.size() || line[q] != ':') return false;
        std::string data;
        // The bytes may continue on following lines, which advances lines.next.
        if (!ParseHexBytes(lines, line, q + 1, data)) return false;
        key.SetValue(name, type, std::move(data));
        return true;
    }
    return false;
}

}  // namespace

Hive Parse(const std::string& text) {
    Hive hive;
    Lines lines = SplitLines(text);
    // Only the first line's prefix is checked, so other text after the version on that line is
    // allowed.
    if (lines.items.empty() || lines.items[0].compare(0, std::strlen(kMagic), kMagic) != 0) return hive;
    hive.valid = true;

    // The header: every line before the first key line.
    std::vector<std::string> header;
    // The header ends at the first line starting with '['; empty lines are kept here and only
    // trailing ones are dropped below, so blank lines inside the header survive a write.
    while (lines.next < lines.items.size() && (lines.items[lines.next].empty() || lines.items[lines.next][0] != '['))
        header.push_back(lines.items[lines.next++]);
    while (!header.empty() && header.back().empty()) header.pop_back();
    for (size_t i = 0; i < header.size(); ++i) {
        if (i) hive.header += '\n';
        hive.header += header[i];
    }

    Key* current = nullptr;
    while (lines.next < lines.items.size()) {
        const std::string line = lines.items[lines.next++];
        if (line.empty()) continue;
        const char c = line[0];
        if (c == '[') {
            size_t p = 1;
            Text16 path;
            // current is cleared before parsing, so if the bracketed path is unterminated, the
            // metadata and values under it are dropped instead of landing in the previous key.
            current = nullptr;
            if (!ParseEscaped(line, p, ']', path)) continue;
            Key* k = &hive.root;
            // An empty path "[]" leaves k at the root, which is how root values are read back.
            for (const Text16& part : SplitPath(path)) k = k->Add(part);
            current = k;
            // Marked as listed so that Write emits this key again even if it ends up empty or
            // holds only subkeys.
            current->listed = true;
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
            // Whatever follows "]" and its blanks is kept as read and written back unchanged.
            current->stamp = line.substr(p);
        } else if (c == '#') {
            // Meta and value lines that come before the first valid key line have no key and are
            // dropped.
            if (current) current->meta.push_back(line);
        } else if (c == '"' || c == '@') {
            // A value line that fails to parse is ignored, and the key's earlier values stay.
            if (current) ParseValue(lines, line, *current);
        }
        // Anything else (comments, stray text) is skipped.
    }
    return hive;
}

// ---------------------------------------------------------------------------
// Writing

std::string EscapeName(const Text16& s, const char* extra) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool hasNext = i + 1 < s.size();
        const char16_t next = hasNext ? s[i + 1] : 0;
        char buf[16];
        // Units above 127 become \x escapes; the four-digit form is needed when the next character
        // is a hex digit, because ParseEscaped reads up to four: é1 is written \x00e91, not \xe91.
        if (c > 127) {
            // the long form when the next character would read as one more hex digit
            if (hasNext && next < 128 && IsHex(static_cast<char>(next)))
                std::snprintf(buf, sizeof buf, "\\x%04x", static_cast<unsigned>(c));
            else
                std::snprintf(buf, sizeof buf, "\\x%x", static_cast<unsigned>(c));
            out += buf;
        } else if (c < 32) {
            switch (c) {
                case u'\a': out += "\\a"; break;
                case u'\b': out += "\\b"; break;
                case 27: out += "\\e"; break;
                case u'\f': out += "\\f"; break;
                case u'\n': out += "\\n"; break;
                case u'\r': out += "\\r"; break;
                case u'\t': out += "\\t"; break;
                case u'\v': out += "\\v"; break;
                default:
                    // Other control characters are written in octal; three digits are forced when
                    // an octal digit follows, so that the reader, which takes up to three, stops
                    // in the right place: NUL then "1" is written \0001.
                    if (hasNext && next >= u'0' && next <= u'7')
                        std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c));
                    else
                        std::snprintf(buf, sizeof buf, "\\%o", static_cast<unsigned>(c));
                    out += buf;
            }
        } else {
            const char a = static_cast<char>(c);
            // Backslash is always escaped; extra adds the delimiters of the context, '"' for names
            // and data, and '[' and ']' for key path components.
            if (a == '\\' || std::strchr(extra, a)) out += '\\';
            out += a;
        }
    }
    return out;
}

namespace {

// A text value that Wine writes as a string: UTF-16 with exactly one final NUL.
bool IsStringData(const std::string& data) {
    // Odd length, less than one unit, or a last unit that is not zero means the data is written as
    // hex instead.
    if (data.size() < 2 || data.size() % 2) return false;
    return data[data.size() - 1] == 0 && data[data.size() - 2] == 0;
}

void WriteValue(std::string& out, const Value& v) {
    // An empty name is the default value and is written as @.
    std::string line = v.name.empty() ? std::string("@=") : "\"" + EscapeName(v.name, "\"") + "\"=";
    char buf[32];
    // Types 1, 2 and 7 are written as quoted text only when their bytes hold whole UTF-16 units
    // ending in a NUL; otherwise they fall through to hex(N), so no byte is lost.
    if ((v.type == 1 || v.type == 2 || v.type == 7) && IsStringData(v.data)) {
        if (v.type == 2) line += "str(2):";
        if (v.type == 7) line += "str(7):";
        Text16 t = BytesToUtf16(v.data);
        t.pop_back();  // the terminating NUL is not written
        line += "\"" + EscapeName(t, "\"") + "\"";
        out += line;
        out += '\n';
        return;
    }
    // A dword is rebuilt from its four little-endian bytes; a type 4 value of any other size falls
    // through to hex(4).
    if (v.type == 4 && v.data.size() == 4) {
        uint32_t d = 0;
        for (int k = 3; k >= 0; --k) d = (d << 8) | static_cast<unsigned char>(v.data[k]);
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += line + buf + "\n";
        return;
    }
    if (v.type == 3) {
        line += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        line += buf;
    }
    // count tracks the column: once a line passes 76 characters after a comma, it is continued
    // with a backslash and a two-blank indent, and count restarts at 2 for that indent.
    size_t count = line.size();
    for (size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(v.data[i]));
        line += buf;
        count += 2;
        if (i + 1 < v.data.size()) {
            line += ',';
            ++count;
            if (count > 76) {
                line += "\\\n  ";
                count = 2;
            }
        }
    }
    out += line;
    out += '\n';
}

void WriteKey(std::string& out, const Key& key, const std::string& path) {
    // A key is written when it was listed in the file, holds values or metadata, or is a leaf; a
    // key that has only subkeys is implied by their paths.
    const bool write = key.listed || !key.values.empty() || key.subkeys.empty() || !key.meta.empty();
    // The root, with its empty path, is never written here; Write emits its values under "[]".
    if (write && !path.empty()) {
        out += "\n[" + path + "]";
        if (!key.stamp.empty()) out += " " + key.stamp;
        out += '\n';
        for (const std::string& m : key.meta) out += m + "\n";
        for (const Value& v : key.values) WriteValue(out, v);
    }
    for (const auto& [folded, sub] : key.subkeys) {
        const std::string name = EscapeName(sub->name, "[]");
        // Components are joined by a doubled backslash, the escaped form of the separator, and
        // subkeys are written in folded-name order.
        WriteKey(out, *sub, path.empty() ? name : path + "\\\\" + name);
    }
}

}  // namespace

std::string Write(const Hive& hive) {
    // A parsed hive keeps its header as read; only a hive without a header gets the bare version
    // line.
    std::string out = hive.header.empty() ? std::string(kMagic) : hive.header;
    out += '\n';
    if (!hive.root.values.empty()) {
        // values of the hive's root key itself
        out += "\n[]\n";
        for (const Value& v : hive.root.values) WriteValue(out, v);
    }
    WriteKey(out, hive.root, "");
    return out;
}

}  // namespace plat::regfile

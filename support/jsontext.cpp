/*
 * Escapes text into JSON string literals and builds an indented JSON document by appending to one
 * text buffer. Every value method first calls Key, which writes the comma before any sibling, the
 * line break and indentation, and the quoted name. Begin and End calls move FDepth and reset
 * FFirst, so they must come in nested pairs for the commas and indentation to come out right.
 */
#include "support/jsontext.h"

#include <cstdio>

namespace {

// The length of the UTF-8 sequence that starts at s[i], or 0 when it is not one.
size_t Utf8Length(const std::string& s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t min = 0, cp = 0;
    if (c < 0x80) return 1;
    // The lead byte fixes the length, the smallest code point that length may carry, and its own
    // payload bits. For C3 A9: n is 2 and cp is 0x03, then (0x03 << 6) | 0x29 gives 0xE9, at least
    // 0x80, so the length is 2.
    if ((c & 0xE0) == 0xC0) n = 2, min = 0x80, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), surrogate code points and anything
    // past U+10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t n = Utf8Length(text, i);
        if (n == 0) {
            // Only the one bad byte is replaced and skipped; the next byte is tried as the start
            // of a new sequence.
            out += "\\ufffd";
            ++i;
            continue;
        }
        // A valid multi-byte sequence is copied as it stands; JSON needs no escape for it.
        if (n > 1) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
        ++i;
    }
    return out + "\"";
}

void TJsonWriter::Key(const char* name) {
    if (!FFirst) FText += ',';
    // At depth 0 nothing is indented, so the outermost value starts at the beginning of the text.
    if (FDepth > 0) FText += '\n' + std::string(static_cast<size_t>(FDepth) * 2, ' ');
    // A null name writes no key, as for array elements and the outermost value.
    if (name) FText += JsonString(name) + ": ";
    FFirst = false;
}

TJsonWriter& TJsonWriter::BeginObject(const char* name) {
    Key(name);
    FText += '{';
    ++FDepth;
    FFirst = true;
    return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
    --FDepth;
    // A container with nothing in it closes on its own line as "{}" or "[]".
    if (!FFirst) FText += '\n' + std::string(static_cast<size_t>(FDepth) * 2, ' ');
    FText += '}';
    FFirst = false;
    // Only the close of the outermost container adds the final line break.
    if (FDepth == 0) FText += '\n';
    return *this;
}

TJsonWriter& TJsonWriter::BeginArray(const char* name) {
    Key(name);
    FText += '[';
    ++FDepth;
    FFirst = true;
    return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
    --FDepth;
    if (!FFirst) FText += '\n' + std::string(static_cast<size_t>(FDepth) * 2, ' ');
    FText += ']';
    FFirst = false;
    if (FDepth == 0) FText += '\n';
    return *this;
}

TJsonWriter& TJsonWriter::String(const char* name, const std::string& value) {
    Key(name);
    FText += JsonString(value);
    return *this;
}

TJsonWriter& TJsonWriter::Number(const char* name, int64_t value) {
    Key(name);
    FText += std::to_string(value);
    return *this;
}

TJsonWriter& TJsonWriter::Bool(const char* name, bool value) {
    Key(name);
    FText += value ? "true" : "false";
    return *this;
}

TJsonWriter& TJsonWriter::Null(const char* name) {
    Key(name);
    FText += "null";
    return *this;
}

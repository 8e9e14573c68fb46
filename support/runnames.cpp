/*
 * Expands %COMPUTERNAME%, %USERNAME% and %DATE% in a file-name template, each value first reduced
 * to a single name component. RunNameValues gathers the values for a given moment, and
 * ExpandRunNames scans the text once, copying it byte by byte except where a placeholder name
 * matches.
 */
#include "support/runnames.h"

#include "platform/system.h"
#include "platform/text.h"

namespace {

// One file-name component made of `value`.
std::string NamePart(const std::string& value) {
    std::string part;
    part.reserve(value.size());
    for (unsigned char c : value) {
        // '%' is replaced as well, so no percent sign from a value appears in the expanded name.
        const bool bad = c < 0x20 || c == 0x7f || c == '\\' || c == '/' || c == ':' || c == '*' ||
                         c == '?' || c == '"' || c == '<' || c == '>' || c == '|' || c == '%';
        part += bad ? '_' : static_cast<char>(c);
    }
    // A value that is empty or made of dots alone becomes "_": for "", find_first_not_of finds
    // nothing and the same branch is taken.
    if (part.find_first_not_of('.') == std::string::npos) return "_";
    return part;
}

}  // namespace

TRunNameValues RunNameValues(std::time_t now) {
    TRunNameValues v;
    v.ComputerName = plat::ComputerName();
    v.UserName = plat::UserName();
    v.Date = LocalTimeText(now, "%Y-%m-%d");
    return v;
}

std::string LocalTimeText(std::time_t when, const char* format) {
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    char text[64];
    // strftime returns 0 when the result does not fit in the 64 bytes, which gives an empty text.
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

TRunNameValues CurrentRunNameValues() { return RunNameValues(std::time(nullptr)); }

std::string ExpandRunNames(const std::string& text, const TRunNameValues& values) {
    const struct {
        const char* Name;
        const std::string* Value;
    } names[] = {{"%computername%", &values.ComputerName},
                 {"%username%", &values.UserName},
                 {"%date%", &values.Date}};
    // Placeholders are matched in letter case aside against this lower-case copy, at the same
    // positions as in `text`.
    const std::string lower = plat::AsciiLower(text);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == '%') {
            for (const auto& n : names) {
                const std::string name(n.Name);
                // compare clips the length at the end of the copy, so a "%" near the end simply
                // fails to match.
                if (lower.compare(i, name.size(), name) == 0) {
                    out += NamePart(*n.Value);
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A "%" that starts no known name, as in "%TEMP%", is copied as it stands.
        if (!replaced) out += text[i++];
    }
    return out;
}

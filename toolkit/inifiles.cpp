/*
 * Reads values of one ini file through the platform's profile reader and turns them into whole
 * numbers. ReadInteger rewrites a leading "0x" as "$" and hands the text to StrToIntDef, which
 * accepts one optional sign, then an optional "$", then digits only.
 */
#include "toolkit/inifiles.h"

#include <cstdint>

#include "platform/profile.h"

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const {
    return plat::GetPrivateProfileString(section, ident, defaultValue, FFileName, 2048);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const {
    std::string s = ReadString(section, ident, "");
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
    return StrToIntDef(s, defaultValue);
}

int TIniFile::StrToIntDef(const std::string& text, int defaultValue) {
    size_t p = 0;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    const bool hex = p < text.size() && text[p] == '$';
    if (hex) ++p;
    if (p >= text.size()) return defaultValue;
    // Negative numbers may reach one further, so "-$80000000" gives -2147483648 while "$80000000"
    // gives the default.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0;
    for (; p < text.size(); ++p) {
        const char c = text[p];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return defaultValue;
        v = v * (hex ? 16 : 10) + d;
        // Checked after every digit, so v never grows past the limit times 16 plus 15 and cannot
        // overflow 64 bits.
        if (v > limit) return defaultValue;
    }
    return static_cast<int>(negative ? -v : v);
}

#pragma once
// The toolkit's ini-file class: reads values of one ini file by section and key.
#include <string>

class TIniFile {
public:
    // The file is neither opened nor looked for here.
    explicit TIniFile(const std::string& fileName) : FFileName(fileName) {}
    virtual ~TIniFile() = default;

    const std::string& FileName() const { return FFileName; }

    // The value of the key (at most 2047 characters), or `defaultValue` when it is missing.
    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) const;
    // The value read as a whole number: "0x"/"0X" followed by hexadecimal digits
    // when longer than two characters, else decimal with an optional sign or
    // hexadecimal after "$". Anything else, or a number outside the 32-bit signed
    // range, gives `defaultValue`.
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const;

    // The whole-number rules of ReadInteger after the "0x" step: decimal with an
    // optional sign, or hexadecimal after "$"; else `defaultValue`.
    static int StrToIntDef(const std::string& text, int defaultValue);

private:
    std::string FFileName;
};

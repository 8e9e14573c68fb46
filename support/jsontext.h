#pragma once
// A small writer of JSON text, for documents other programs read (the run
// report). It writes what it is told in order and adds the commas; names and
// strings are escaped, and bytes that are not UTF-8 become U+FFFD, so the
// output is always valid JSON.
#include <cstdint>
#include <string>

class TJsonWriter {
public:
    // Two-blank indentation, one member or element a line.
    TJsonWriter& BeginObject(const char* name = nullptr);
    TJsonWriter& EndObject();
    TJsonWriter& BeginArray(const char* name = nullptr);
    TJsonWriter& EndArray();

    // A member (inside an object, with `name`) or an element (inside an array, name null).
    TJsonWriter& String(const char* name, const std::string& value);
    TJsonWriter& Number(const char* name, int64_t value);
    TJsonWriter& Bool(const char* name, bool value);
    TJsonWriter& Null(const char* name);

    // The text so far, ending in a line break once the outermost value is closed.
    const std::string& Text() const { return FText; }

private:
    void Key(const char* name);
    std::string FText;
    int FDepth = 0;
    bool FFirst = true;  // nothing written yet at this depth
};

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

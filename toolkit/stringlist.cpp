/*
 * Keeps the items in a vector and calls Changed after each mutation, so an OnChange listener sees
 * every edit; Clear skips the call when the list is already empty. CommaText and SetCommaText
 * convert to and from a single line. Text and SetText convert to and from CR LF lines.
 */
#include "toolkit/stringlist.h"

#include <stdexcept>

int TStringList::Add(const std::string& s) {
    FItems.push_back(s);
    Changed();
    // The new item is always last, so its index is Count() - 1.
    return Count() - 1;
}

void TStringList::Insert(int index, const std::string& s) {
    // An index equal to Count() is allowed and appends.
    if (index < 0 || index > Count()) throw std::out_of_range("TStringList::Insert: list index out of bounds");
    FItems.insert(FItems.begin() + index, s);
    Changed();
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("TStringList::Delete: list index out of bounds");
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TStringList::Clear() {
    if (FItems.empty()) return;
    FItems.clear();
    Changed();
}

void TStringList::Assign(const TStringList& other) {
    // This notifies even when the contents are already equal.
    FItems = other.FItems;
    Changed();
}

int TStringList::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)] == s) return i;
    return -1;
}

namespace {
// Covers bytes 1 to 32, the control characters and the space; NUL is not counted.
bool IsBlankOrControl(unsigned char c) { return c >= 1 && c <= 32; }

bool NeedsQuotes(const std::string& s) {
    for (unsigned char c : s)
        if (IsBlankOrControl(c) || c == '"' || c == ',') return true;
    return false;
}
}  // namespace

std::string TStringList::CommaText() const {
    // An empty text would read back as no items at all, so a lone empty item is written as a pair
    // of quotes. Among several items an empty one is written as nothing: {"", "a"} gives ",a",
    // which reads back the same.
    if (FItems.size() == 1 && FItems[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i) out += ',';
        const std::string& s = FItems[i];
        if (!NeedsQuotes(s)) {
            out += s;
            continue;
        }
        out += '"';
        for (char c : s) {
            // A quote is doubled inside quotes, so a"b is written as "a""b".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

void TStringList::SetCommaText(const std::string& input) {
    // The text ends at its first NUL, as a C string would.
    const std::string text = input.substr(0, input.find('\0'));
    std::vector<std::string> items;
    const size_t n = text.size();
    size_t p = 0;
    auto skipBlanks = [&] {
        while (p < n && IsBlankOrControl(static_cast<unsigned char>(text[p]))) ++p;
    };
    skipBlanks();
    // Blanks separate items just as commas do. For example, ` a b,"c""d"` parses to a, b and c"d.
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            bool closed = false;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    closed = true;
                    break;
                }
                item += text[p++];
            }
            // An unclosed quoted item is the rest of the text less its last character.
            if (!closed && !item.empty()) item.pop_back();
        } else {
            while (p < n && static_cast<unsigned char>(text[p]) > 32 && text[p] != ',') item += text[p++];
        }
        items.push_back(item);
        skipBlanks();
        // Only one comma is consumed. "a,,b" therefore gives a, "" and b, while a trailing comma,
        // as in "a,", adds no item.
        if (p < n && text[p] == ',') {
            ++p;
            skipBlanks();
        }
    }
    FItems = std::move(items);
    Changed();
}

std::string TStringList::Text() const {
    std::string out;
    for (const std::string& s : FItems) {
        out += s;
        // Every line ends with CR LF, the last one too.
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const std::string& text) {
    std::vector<std::string> items;
    size_t p = 0;
    const size_t n = text.size();
    // An empty text gives no items, and a final line end adds no empty item. CR LF counts as one
    // break but LF CR as two: "a\n\rb" gives a, "" and b.
    while (p < n) {
        size_t start = p;
        while (p < n && text[p] != '\r' && text[p] != '\n') ++p;
        items.push_back(text.substr(start, p - start));
        if (p < n && text[p] == '\r') ++p;
        if (p < n && text[p] == '\n') ++p;
    }
    FItems = std::move(items);
    Changed();
}

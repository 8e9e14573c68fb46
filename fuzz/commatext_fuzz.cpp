// Comma text and SplitInfoText: any input reads without fault; a list written as
// comma text reads back as the same list (but for a last empty item); and
// SplitInfoText gives comma text whose lines, joined, hold every character of
// the input but the commas.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/splitinfotext.h"
#include "toolkit/stringlist.h"

namespace {

std::string Without(const std::string& s, const std::string& drop) {
    std::string out;
    for (char c : s)
        if (drop.find(c) == std::string::npos) out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Reading, then writing and reading again: the same list.
    TStringList list;
    list.SetCommaText(input);
    const std::string text = list.CommaText();
    TStringList back;
    back.SetCommaText(text);
    std::vector<std::string> expected = list.Items();
    if (expected.size() > 1 && expected.back().empty()) expected.pop_back();
    if (back.Items() != expected) abort();

    // A list made of the input's lines (no NULs) survives the round trip.
    TStringList lines;
    for (size_t p = 0; p <= input.size();) {
        size_t e = input.find('\n', p);
        if (e == std::string::npos) e = input.size();
        lines.Add(Without(input.substr(p, e - p), std::string(1, '\0')));
        p = e + 1;
    }
    TStringList linesBack;
    linesBack.SetCommaText(lines.CommaText());
    std::vector<std::string> want = lines.Items();
    if (want.size() > 1 && want.back().empty()) want.pop_back();
    if (linesBack.Items() != want) abort();

    // SplitInfoText keeps every character but the commas (and the blanks it joins with).
    const std::string noNul = input.substr(0, input.find('\0'));
    TStringList info;
    info.SetCommaText(SplitInfoText(noNul));
    std::string joined;
    for (const std::string& s : info.Items()) joined += s;
    if (Without(joined, ", ") != Without(noNul, ", ")) abort();
    return 0;
}

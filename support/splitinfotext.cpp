/*
 * Cuts a comma-separated text at every comma, joins again the pieces that belong to one bracketed
 * or quoted element, and hands the resulting lines to a TStringList, whose comma text is returned.
 */
#include "support/splitinfotext.h"

#include <algorithm>
#include <vector>

#include "toolkit/stringlist.h"

namespace {

// 1-based position of the last `c` in `s`, 0 when there is none.
size_t LastPos(const std::string& s, char c) {
    const size_t p = s.rfind(c);
    return p == std::string::npos ? 0 : p + 1;
}

}  // namespace

std::string SplitInfoText(const std::string& text) {
    if (text.empty()) return {};

    std::vector<std::string> pieces;
    std::string rest = text;
    for (size_t comma; (comma = rest.find(',')) != std::string::npos;) {
        pieces.push_back(rest.substr(0, comma));
        rest.erase(0, comma + 1);
    }
    // A trailing comma leaves no empty last piece: "a," gives the single piece "a".
    if (!rest.empty()) pieces.push_back(rest);

    TStringList lines;
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string element = pieces[i];
        if (element.find('(') != std::string::npos) {
            // The bracket is still open while its last "(" lies at or after its last ")": "f(a"
            // and "b)" join into "f(a, b)". Joining stops at the last piece.
            while (LastPos(element, '(') >= LastPos(element, ')') && i + 1 < pieces.size())
                element += ", " + pieces[++i];
        } else if (std::count(element.begin(), element.end(), '"') == 1) {
            while (i + 1 < pieces.size()) {
                element += ", " + pieces[++i];
                if (pieces[i].find('"') != std::string::npos) break;
            }
        }
        lines.Add(element);
    }
    return lines.CommaText();
}

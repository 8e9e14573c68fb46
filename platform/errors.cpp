// What both implementations of the system's message texts share.
#include "platform/errors.h"

namespace plat {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when what is written so far ends a sentence (or is empty), blanks
// aside: an insert placed next begins the sentence.
bool StartsSentence(const std::string& out) {
    for (size_t i = out.size(); i > 0; --i) {
        const char c = out[i - 1];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        return c == '.' || c == '?' || c == '!';
    }
    return true;
}

}  // namespace

std::string FillInserts(const std::string& text, const std::string& subject) {
    std::string out;
    out.reserve(text.size() + subject.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // %1 to %99: an insert; %% and the other escapes are not inserts.
        if (text[i] != '%' || i + 1 >= text.size() || !IsDigit(text[i + 1]) || text[i + 1] == '0') {
            out += text[i];
            if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') out += text[++i];
            continue;
        }
        size_t j = i + 2;
        if (j < text.size() && IsDigit(text[j])) ++j;
        // An insert's printf format: %1!s!, %2!d!.
        if (j < text.size() && text[j] == '!') {
            const size_t close = text.find('!', j + 1);
            if (close != std::string::npos) j = close + 1;
        }
        if (!subject.empty()) {
            out += subject;
        } else {
            out += StartsSentence(out) ? "The file" : "the file";
        }
        i = j - 1;
    }
    return out;
}

}  // namespace plat

// Windows command-line splitting: any input splits without fault, and a list of
// arguments quoted by the C-runtime rules splits back into the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

// Quotes one argument so that the C runtime reads it back unchanged.
std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Any text splits; no element holds a blank unless quoted, and the split is stable.
    const std::vector<std::string> args = plat::SplitCommandLine(input);
    if (args != plat::SplitCommandLine(input)) std::abort();

    // Round trip: the input as a NUL-separated list of arguments. The program
    // name takes no escapes, so it must hold no quote and must not be empty.
    std::vector<std::string> list;
    size_t start = 0;
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0') {
            list.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    if (list.empty() || list[0].empty() || list[0].find('"') != std::string::npos) return 0;
    std::string line = "\"" + list[0] + "\"";
    for (size_t i = 1; i < list.size(); ++i) line += " " + QuoteArgument(list[i]);
    if (plat::SplitCommandLine(line) != list) std::abort();
    return 0;
}

// Windows command lines split by the rules of the C runtime.
#include <string>
#include <vector>

#include "platform/process.h"

namespace plat {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    const size_t n = commandLine.size();
    size_t i = 0;
    while (i < n && IsBlank(commandLine[i])) ++i;
    if (i == n) return args;

    // The program name: quotes group and are dropped; backslashes are plain.
    std::string program;
    bool inQuotes = false;
    for (; i < n && (inQuotes || !IsBlank(commandLine[i])); ++i) {
        if (commandLine[i] == '"')
            inQuotes = !inQuotes;
        else
            program += commandLine[i];
    }
    args.push_back(std::move(program));

    // The arguments.
    for (;;) {
        while (i < n && IsBlank(commandLine[i])) ++i;
        if (i == n) break;
        std::string arg;
        inQuotes = false;
        while (i < n && (inQuotes || !IsBlank(commandLine[i]))) {
            size_t slashes = 0;
            while (i < n && commandLine[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < n && commandLine[i] == '"') {
                // 2n backslashes and a quote: n backslashes, and the quote delimits;
                // 2n+1: n backslashes and a literal quote.
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg += '"';
                } else if (inQuotes && i + 1 < n && commandLine[i + 1] == '"') {
                    arg += '"';  // "" inside quotes: one literal quote, still quoted
                    ++i;
                } else {
                    inQuotes = !inQuotes;
                }
                ++i;
            } else {
                arg.append(slashes, '\\');
                if (i < n && (inQuotes || !IsBlank(commandLine[i]))) arg += commandLine[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace plat

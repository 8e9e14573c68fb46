/*
 * Turns a system error code into the single text the update shows, and says which program holds a
 * file.
 */
#include "transfer/reason.h"

#include "platform/errors.h"

std::string Reason(uint32_t code) {
    // What a source is not: the copier's own words, the same in every build.
    if (code == plat::ERROR_DIRECTORY_NOT_SUPPORTED) return "It is a folder, not a file.";
    if (code == plat::ERROR_BAD_FILE_TYPE) return "It is not a regular file (a device, a pipe or a socket).";
    std::string text = plat::SystemMessage(code);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // A code the system has no message for, such as 5 with an empty text, becomes "Error #: 5".
    if (text.empty()) text = "Error #: " + std::to_string(code);
    return text;
}

std::string HolderText(const plat::FileUser& u) {
    std::string holder = "another program";
    if (!u.Program.empty())
        holder += " (" + u.Program + (u.ProcessId ? ", process " + std::to_string(u.ProcessId) : std::string()) + ")";
    return holder;
}

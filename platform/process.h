#pragma once
// Starting programs and opening documents, never through a shell.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Splits a Windows command line by the rules of the C runtime (quotes,
// backslashes before quotes); the first element is the program.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

struct ProcessInfo {
    intptr_t Pid = -1;
};

// Starts the program that the command line names (its host path is found
// through the prefix; a PE program runs through `wine` when wine is installed),
// with the remaining elements as arguments, in the current folder and
// environment. False with the last error set (2 for a missing program, 5 for
// access denied, 193 for a file that is no program) when it could not start.
bool CreateProcess(const std::string& commandLine, ProcessInfo* info);
// Waits without time-out until the process ends; returns its exit code.
uint32_t WaitForProcess(ProcessInfo& info);
void CloseProcess(ProcessInfo& info);

// The shell's "open": hands the document's host path to the opener
// (UPDATER_OPENER, else xdg-open) as its one argument, without waiting for it.
// False with the last error set: 2 for a missing document, 1155 when no opener exists.
bool ShellOpen(const std::string& document);

}  // namespace plat

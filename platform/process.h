#pragma once
// Starting programs and opening documents, never through a shell.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Splits a Windows command line by the rules of the C runtime (quotes,
// backslashes before quotes); the first element is the program. Blanks and
// tabs separate; leading blanks are skipped; an empty line gives no elements.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

struct ProcessInfo {
    intptr_t Pid = -1;
    bool Waited = false;  // WaitForProcess has collected it
};

// Starts the program that the command line names (its host path is found
// through the prefix; a PE program runs through `wine` when wine is installed),
// with the remaining elements as arguments, in the current folder and
// environment. False with the last error set (2 for a missing program, 5 for
// access denied, 193 for a file that is no program) when it could not start.
// A program named without a folder is looked for in the current folder, the
// system folder, the Windows folder and then the host's PATH; a name without an
// extension that is not found as written is tried with ".exe". The program gets
// its own console on Windows; here it reads from and writes its output to
// /dev/null (standard error stays the updater's), so that its output cannot mix
// with the updater's own.
bool CreateProcess(const std::string& commandLine, ProcessInfo* info);
// Waits without time-out until the process ends; returns its exit code.
// A process ended by a signal gives 128 plus the signal number.
uint32_t WaitForProcess(ProcessInfo& info);
// Lets go of the process; one that has not been waited for is collected in the
// background when it ends, so that no zombie is left.
void CloseProcess(ProcessInfo& info);

// Whether a process with this number is running (or its state cannot be
// told, which counts as running: the callers only skip work for it). A
// process that has ended and been collected is not.
bool ProcessRunning(uint32_t id);

// The shell's "open": hands the document's host path to the opener
// (UPDATER_OPENER, else xdg-open) as its one argument. Waits for the opener's
// verdict up to kOpenerVerdictMs: one that ends with a code other than 0 in that
// time failed; one still running then is left to run.
// False with the last error set: 2 for a missing document, 1155 when no opener
// exists or the opener failed.
constexpr int kOpenerVerdictMs = 3000;
bool ShellOpen(const std::string& document);

}  // namespace plat

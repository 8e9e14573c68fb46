#pragma once
// Runs the whole updater the way a user starts it: copied into a source folder
// that the test made, started from there with a chosen environment and
// arguments (posix_spawn, no shell), its output collected.
//
//   TempPrefix prefix;
//   std::string src = MakeSourceFolder(prefix.DriveC() + "/Source",
//                                      {{"Update.ini", "[Startup]\nAppName=Demo.exe\n"}});
//   ProgramResult r = RunUpdater(src, {"/h"}, {{"UPDATER_SCRIPT", "ok"}});
//   EXPECT_THAT(r.Lines(), Contains(...));
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ProgramResult {
    int ExitCode = -1;        // the exit status; 128 + signal when it was killed by one
    bool TimedOut = false;    // killed after the time limit
    std::string Out;          // standard output (the headless transcript)
    std::string Err;          // standard error

    // Standard output split into lines (without their line ends).
    std::vector<std::string> Lines() const;
    // The lines of standard output that begin with `prefix`.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
    // Everything, for a failure message.
    std::string Describe() const;
};

// Environment changes for one run: a value sets the variable, nullopt removes it.
// Everything else is inherited from the test process (WINEPREFIX from a TempPrefix).
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Our environment with `changes` applied, as NAME=value entries.
std::vector<std::string> ChildEnvironment(const EnvChanges& changes);

// When RunProcess stops reading the program's output.
enum class ReadUntil {
    OutputClosed,  // every writer has closed the pipes (what the program started, too)
    ProgramEnded,  // the program has ended and what it wrote is read: a graphical
                   // program under wine starts wine's desktop process, which
                   // inherits the pipes and lingers for a second
};

// Starts `program` with `args` (argv[1...]) in `workDir` (empty: the current
// folder), in a process group of its own, waits for it (at most
// `timeoutSeconds`, then kills the group) and collects its output. Standard
// input is /dev/null.
ProgramResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const EnvChanges& env, const std::string& workDir = {}, int timeoutSeconds = 60,
                         ReadUntil until = ReadUntil::OutputClosed);

// The built program: UPDATER_EXE when the test defines it, else build/bin/updater
// of the build tree the test belongs to.
std::string DefaultUpdaterExe();
inline std::string BuiltUpdater() {
#ifdef UPDATER_EXE
    return UPDATER_EXE;
#else
    return DefaultUpdaterExe();
#endif
}

// Copies `exe` into `sourceDir` under `name` (executable bits kept); returns the
// copy's host path.
std::string InstallUpdater(const std::string& sourceDir, const std::string& name = "updater",
                           const std::string& exe = BuiltUpdater());

// Copies the program into `sourceDir` (when it is not there yet) and runs it from
// there: UPDATER_UI=headless unless `env` says otherwise, UPDATER_SCRIPT from `env`.
// The working folder is `sourceDir`.
ProgramResult RunUpdater(const std::string& sourceDir, const std::vector<std::string>& args,
                         const EnvChanges& env = {}, int timeoutSeconds = 60,
                         const std::string& exe = BuiltUpdater());

// Makes a source folder (and its parents) holding the given files (relative
// name -> content, '/' separates folders); returns its host path.
std::string MakeSourceFolder(const std::string& hostDir,
                             const std::vector<std::pair<std::string, std::string>>& files);

// A list section as an ini text: "[name]\nQty=n\n0=...\n1=...\n" (plus `extra` lines).
std::string IniListSection(const std::string& name, const std::vector<std::string>& entries,
                           const std::string& extra = {});

// A system.reg body (for TempPrefix::WriteSystemReg) that registers `exeName`
// under App Paths with the value "Path" = `path`.
std::string AppPathsRegistry(const std::string& exeName, const std::string& path);

// The value of control `name` in a transcript's show or close line, as written
// there (a quoted text, icon/empty, checked/unchecked, button "..."); nullopt
// when the line does not list the control.
std::optional<std::string> TranscriptControl(const std::string& line, const std::string& name);

// The transcript form of a text: inside double quotes, a quote doubled, CR/LF/TAB
// as <CR>/<LF>/<TAB>, other bytes below 32 as <xHH>.
std::string TranscriptQuote(const std::string& text);

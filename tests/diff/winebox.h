#pragma once
// One real Wine prefix for the whole test program: made by `wineboot` on first
// use in a temporary folder, given its registry values through wine's own
// `regedit`, and removed (its wineserver stopped) when the program ends.
//
// The Linux build and the Windows build (run through `wine`) are started on
// it with the same environment: WINEPREFIX, headless mode, TZ=UTC and a plain
// C locale.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/runprogram.h"

class WineBox {
public:
    // The prefix, booted on the first call and given the registry values of
    // DiffRegistryValues().
    static WineBox& Get();

    const std::string& Root() const { return FRoot; }      // temporary folder around the prefix
    const std::string& Prefix() const { return FPrefix; }  // the WINEPREFIX folder
    // The host path of a name on drive C:, components as written.
    std::string HostC(const std::string& winPath) const;
    // The environment of every run: WINEPREFIX, wine's quiet settings, TZ=UTC, C locale.
    EnvChanges Environment() const;

    // Runs a Windows program under wine (argv[1...] = `args`), in `workDir`.
    ProgramResult RunWine(const std::string& exeHostPath, const std::vector<std::string>& args,
                          const EnvChanges& extra, const std::string& workDir, int timeoutSeconds = 60) const;
    // Runs a host program with the same environment.
    ProgramResult RunHost(const std::string& program, const std::vector<std::string>& args,
                          const EnvChanges& extra, const std::string& workDir, int timeoutSeconds = 60) const;

    // Waits until the prefix's wineserver has ended (it writes the registry
    // hives on its way out).
    void StopServer() const;

    ~WineBox();
    WineBox(const WineBox&) = delete;
    WineBox& operator=(const WineBox&) = delete;

private:
    explicit WineBox(const std::string& regFile);
    std::string FRoot, FPrefix, FWine, FWineServer;
};

// A regedit file ("Windows Registry Editor Version 5.00") with every registry
// value the test program needs (the cases define it).
std::string DiffRegistryValues();

// What a file holds and when it was last written (nanoseconds since 1970).
struct FileState {
    std::string Content;
    int64_t MTimeNs = 0;
    bool operator==(const FileState&) const = default;
};

// The stat facts of every entry under a folder, by path relative to it; a
// change of content, size, time or identity changes them (ctime included).
struct TreeSnapshot {
    struct Entry {
        bool Dir = false;
        uint64_t Inode = 0;
        int64_t Size = 0, MTimeNs = 0, CTimeNs = 0;
        bool operator==(const Entry&) const = default;
    };
    std::map<std::string, Entry> Entries;
    static TreeSnapshot Take(const std::string& hostDir);
};

// Everything under `hostDir` (relative names; folders end in '/'), files with
// their content and last-write time; names in `skip` are left out.
std::map<std::string, FileState> ReadTree(const std::string& hostDir, const std::set<std::string>& skip = {});
// The files under `hostDir` that are new or changed since `before`, read as in
// ReadTree, and the entries that went (as "-name").
std::map<std::string, FileState> TreeChanges(const std::string& hostDir, const TreeSnapshot& before);
// Removes every entry under `hostDir` that `keep` does not list.
void RemoveNewEntries(const std::string& hostDir, const TreeSnapshot& keep);

// Writes a file (folders made) and sets its last-write time.
void WriteFileAt(const std::string& hostPath, const std::string& content, int64_t unixSec, int32_t nsec = 0);
std::string ReadWholeFile(const std::string& hostPath);

// Bytes as lower-case hex digits, two a byte: texts compared across the builds
// whatever their bytes.
std::string Hex(const std::string& bytes);

// The Windows build: UPDATER_WIN_EXE given by CMake.
std::string WindowsUpdater();

#pragma once
// A throw-away Wine-style prefix for tests.
//
//   <tmp>/prefix/dosdevices/c: -> ../drive_c
//   <tmp>/prefix/dosdevices/z: -> /
//   <tmp>/prefix/drive_c/windows/system32/
//
// While the object lives, WINEPREFIX names the prefix; the old value (or its
// absence) comes back when it is destroyed, and the whole folder is removed.
#include <optional>
#include <string>

class TempPrefix {
public:
    TempPrefix();
    ~TempPrefix();
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;

    // The temporary folder that holds the prefix (and room for other test files).
    const std::string& Root() const { return FRoot; }
    // The prefix folder, <Root()>/prefix.
    const std::string& Dir() const { return FDir; }
    // <Dir()>/drive_c.
    std::string DriveC() const { return FDir + "/drive_c"; }

    // The host path of a Windows name, components taken exactly as written (no
    // letter-case search), through the prefix's drive links. "C:\Apps\x.exe" ->
    // "<Dir()>/drive_c/Apps/x.exe". Empty for a drive that is not mapped.
    std::string Host(const std::string& winPath) const;

    // Maps a drive letter to a host folder (creates or replaces the link).
    void MapDrive(char letter, const std::string& hostDir);

    // Creates a folder (and its parents) by Windows name; returns its host path.
    std::string MakeDir(const std::string& winPath);
    // Writes a file by Windows name, creating its folders; returns its host path.
    std::string WriteFile(const std::string& winPath, const std::string& content);
    // Reads a file by host path; nullopt when it cannot be read.
    static std::optional<std::string> ReadHostFile(const std::string& hostPath);
    // Writes a file by host path (parents created).
    static void WriteHostFile(const std::string& hostPath, const std::string& content);

    // Writes <prefix>/system.reg (HKEY_LOCAL_MACHINE) or <prefix>/user.reg
    // (HKEY_CURRENT_USER): the "WINE REGISTRY Version 2" header as Wine writes
    // it, then `body` (keys relative to the hive, e.g. "[Software\\\\X] 0\n\"a\"=\"b\"\n").
    // A body that already starts with "WINE REGISTRY" is written as it stands.
    void WriteSystemReg(const std::string& body);
    void WriteUserReg(const std::string& body);

private:
    void WriteReg(const std::string& file, const std::string& relativeTo, const std::string& body);

    std::string FRoot;
    std::string FDir;
    std::optional<std::string> FOldPrefix;
};

// Sets (or, with nullptr, removes) an environment variable for one scope and
// puts the old state back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string FName;
    std::optional<std::string> FOld;
};

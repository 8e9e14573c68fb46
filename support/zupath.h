#pragma once
// Folder and file-name values. Both keep their text exactly as written, in
// Windows form (backslashes, drive letters), and offer the text rules that the
// rest of the program relies on.
//
// Terms, as the platform's file-name functions use them:
//   separator    a backslash or a colon (a forward slash is none)
//   folder part  everything up to and including the last separator
//   name part    everything after the last separator
//   extension    from the last dot to the end, when no backslash or colon
//                follows that dot; otherwise none
#include <cstdint>
#include <string>

#include "platform/version.h"

// The system folder and the Windows folder, each followed by one backslash.
std::string SystemFolder();
std::string WindowsFolder();

class ZuPath {
public:
    ZuPath() = default;
    ZuPath(const std::string& text) : Text(text) {}
    ZuPath(const char* text) : Text(text ? text : "") {}

    // Appends a backslash unless the text is empty or already ends in one.
    // Returns the resulting text.
    std::string EnsureTrailingBackslash();
    // The folder with a trailing backslash, followed by the name (not examined).
    std::string JoinName(const std::string& name);
    std::string JoinName(const char* name);  // a null pointer adds nothing
    // Appends the other path's text after a backslash; adds none after it.
    ZuPath& AppendPath(ZuPath other);
    ZuPath& Assign(const ZuPath& other);
    ZuPath& Assign(const std::string& text);  // taken as it stands: no macro expansion
    ZuPath& Assign(const char* text);
    // Takes the text, resolving the folder macros "[system]" and "[windows]"
    // (the whole text, in any letter case) to the system and Windows folders.
    void ExpandMacro(const std::string& text);
    void SetSystemFolder();
    void SetWindowsFolder();
    // Whether SystemFolder() / WindowsFolder() occur in the text, letter case exact.
    bool ContainsSystemFolder() const;
    bool ContainsWindowsFolder() const;

    std::string Text;
};

class ZuFilename {
public:
    ZuFilename() = default;
    ZuFilename(const std::string& text) : Text(text) {}
    ZuFilename(const char* text) : Text(text ? text : "") {}

    // The folder (given a trailing backslash unless empty) followed by the name part.
    void MoveToFolder(const std::string& folder);
    // Puts `extension` in place of the extension (or after the name when there
    // is none); a "." goes in front of an argument that holds no dot.
    void ChangeExtension(const std::string& extension);
    // The folder part followed by the name part of `name`.
    void ReplaceName(const std::string& name);
    // The folder part, then `baseName`, then the old extension.
    void ReplaceBaseName(const std::string& baseName);
    std::string FolderPart() const;
    std::string NamePart() const;
    // True when a file (not a folder) of this name exists.
    bool Exists() const;
    // The icon of the given index in the file, as the platform extracts it.
    plat::HICON GetIcon(int32_t index) const;

    std::string Text;
};

#pragma once
// The list of what the newest update with a backup did, so that a rollback
// knows what to put back and what to remove: the file "~newest.manifest" in
// the installed folder's "Backup" folder, replaced whole by each update that backs up. After a
// header, the backup's version folder ("version<TAB>Version 1.0.0.0"), then one
// line per file of the update, fields separated by a tab:
//   replaced<TAB><installed name><TAB><backup name>
//   added<TAB><installed name>
// A file is "added" when it was not installed when the update began; only
// those files are removed by a rollback.
#include <string>
#include <vector>

struct TManifestEntry {
    std::string Installed;
    std::string Backup;   // empty: the update added the file
};

struct TBackupManifest {
    std::string Version;   // the name of the backup's version folder
    std::vector<TManifestEntry> Entries;

    // The manifest's name for an installation folder (ending in a backslash).
    static std::string NameIn(const std::string& installed) { return installed + "Backup\\~newest.manifest"; }

    std::string Text() const;
    // False for a text that is not a manifest.
    bool Parse(const std::string& text);

    // Writes the manifest to `name` (through a temporary file that takes its
    // place); false, with the system's error as the last error, when it cannot.
    bool Write(const std::string& name) const;
    // Reads a manifest file; false when it is missing or not a manifest.
    bool Read(const std::string& name);
};

// The whole content of a file through the platform's file service; false when
// it cannot be read.
bool ReadWholeFile(const std::string& name, std::string& content);
// The size of a file in bytes; -1 when it cannot be opened.
long long FileSizeOf(const std::string& name);

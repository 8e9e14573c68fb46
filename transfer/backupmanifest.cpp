/*
 * Turns a backup manifest into CRLF text and parses it back: a header line, a version line, then
 * one "added" or "replaced" line per entry. Write saves the text to a ".new" file, flushes and
 * closes it, then moves it over the name. Read is ReadWholeFile followed by Parse.
 */
#include "transfer/backupmanifest.h"

#include "platform/files.h"

namespace {
const char kHeader[] = "backup manifest 1";
}  // namespace

std::string TBackupManifest::Text() const {
    std::string text = std::string(kHeader) + "\r\nversion\t" + Version + "\r\n";
    for (const TManifestEntry& e : Entries)
        text += e.Backup.empty() ? "added\t" + e.Installed + "\r\n" : "replaced\t" + e.Installed + "\t" + e.Backup + "\r\n";
    return text;
}

bool TBackupManifest::Parse(const std::string& text) {
    Entries.clear();
    Version.clear();
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Lines may end in "\n" or "\r\n". The carriage return is dropped so that the header Text
        // writes compares equal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (line != kHeader) return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        const size_t t1 = line.find('\t');
        if (t1 == std::string::npos) return false;
        const std::string kind = line.substr(0, t1);
        const std::string rest = line.substr(t1 + 1);
        TManifestEntry e;
        if (kind == "version") {
            // A later "version" line replaces an earlier one.
            Version = rest;
            continue;
        }
        if (kind == "added") {
            e.Installed = rest;
        } else if (kind == "replaced") {
            const size_t t2 = rest.find('\t');
            if (t2 == std::string::npos) return false;
            // The installed name ends at the second tab. The backup name takes the rest, tabs
            // included: "replaced\ta.dll\tb\tc" gives Installed "a.dll" and Backup "b\tc".
            e.Installed = rest.substr(0, t2);
            e.Backup = rest.substr(t2 + 1);
            if (e.Backup.empty()) return false;
        } else {
            return false;
        }
        if (e.Installed.empty()) return false;
        Entries.push_back(e);
    }
    // An empty text gives false because no header was seen. A header alone gives true with no
    // entries.
    return !first;
}

bool TBackupManifest::Write(const std::string& name) const {
    plat::FileService& files = plat::Files();
    const std::string text = Text();
    const std::string temp = name + ".new";
    plat::FileHandle h = files.Create(temp);
    if (h == plat::kInvalidHandle) return false;
    const bool ok = files.Write(h, text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size()) &&
                    files.Flush(h);
    const bool closed = files.Close(h);
    if (ok && closed && files.MoveReplace(temp, name)) return true;
    // Any failed step removes the temporary file, so the manifest already under `name` is left
    // unchanged.
    files.DeleteFile(temp);
    return false;
}

bool TBackupManifest::Read(const std::string& name) {
    std::string text;
    return ReadWholeFile(name, text) && Parse(text);
}

bool ReadWholeFile(const std::string& name, std::string& content) {
    plat::FileService& files = plat::Files();
    plat::FileHandle h = files.OpenRead(name, plat::Share::Read);
    if (h == plat::kInvalidHandle) return false;
    content.clear();
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const int64_t got = files.Read(h, buffer, sizeof buffer);
        // A failed read ends the loop like end of file does. `content` keeps what came before, but
        // the result is false.
        if (got < 0) ok = false;
        if (got <= 0) break;
        content.append(buffer, static_cast<size_t>(got));
    }
    files.Close(h);
    return ok;
}

long long FileSizeOf(const std::string& name) {
    plat::FileService& files = plat::Files();
    plat::FileHandle h = files.OpenRead(name, plat::Share::ReadWrite);
    if (h == plat::kInvalidHandle) return -1;
    const int64_t size = files.Size(h);
    files.Close(h);
    return size;
}

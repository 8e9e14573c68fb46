#include "transfer/copyfile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "toolkit/exception.h"
#include "transfer/prgform.h"

namespace {

// The progress window moves as a copy in blocks of this size would move it.
constexpr int64_t kBlockSize = 8192;
// The copy itself goes in steps of this size (in the kernel where it can).
constexpr int64_t kStepSize = int64_t{4} << 20;
const char kTempMarker[] = ".upd-tmp-";

// The system's text for a code, without its line break; the code when there is none.
std::string Reason(uint32_t code) {
    // What a source is not: the copier's own words, the same in every build.
    if (code == plat::ERROR_DIRECTORY_NOT_SUPPORTED) return "It is a folder, not a file.";
    if (code == plat::ERROR_BAD_FILE_TYPE) return "It is not a regular file (a device, a pipe or a socket).";
    std::string text = plat::SystemMessage(code);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "Error #: " + std::to_string(code);
    return text;
}

// A failed step of a copy: the file it concerns and the system's reason.
void Warn(const std::string& action, const std::string& file, uint32_t code) {
    MessageDlg("Cannot " + action + " " + file + "\r\r" + Reason(code), mtWarning, mbOK);
}

// The number of the process that made a temporary name (the digits after the
// marker); 0 when there are none.
uint32_t WriterOf(const std::string& name) {
    const size_t p = name.rfind(kTempMarker);
    if (p == std::string::npos) return 0;
    uint64_t id = 0;
    for (size_t i = p + sizeof(kTempMarker) - 1; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]));
         ++i) {
        id = id * 10 + static_cast<uint64_t>(name[i] - '0');
        if (id > UINT32_MAX) return 0;
    }
    return static_cast<uint32_t>(id);
}

// Removes temporary files of an earlier copy that never finished (the process
// was killed). A temporary file that another copier still writes is locked
// against every other open and stays. So does every temporary file of a
// process that still runs: an update's staged files (and, during its commit,
// the old contents under their names) are closed but still its own, also in
// a folder that another installation's updater copies into (the system folder).
void RemoveLeftovers(const std::string& folder, uint32_t process = 0) {
    plat::FileService& files = plat::Files();
    for (const std::string& name : files.FileNames(folder.empty() ? std::string(".") : folder)) {
        if (!TCopyFile::IsTemporaryName(name)) continue;
        const uint32_t writer = WriterOf(name);
        if (process != 0 && writer != process) continue;
        if (plat::ProcessRunning(writer)) continue;
        const std::string full = folder + name;
        const plat::FileHandle h = files.OpenRead(full, plat::Share::None);
        if (h == plat::kInvalidHandle) continue;
        files.Close(h);
        files.DeleteFile(full);
    }
}

// FNV-1a: a short mark of a long name, so that two long names with the same
// beginning make different temporary names.
uint32_t Mark(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// The length of the longest beginning of `s` of at most `n` bytes that does
// not cut a UTF-8 character in two.
size_t Utf8Prefix(const std::string& s, size_t n) {
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// The progress window of one copy, closed and destroyed on every way out.
struct ProgressWindow {
    std::unique_ptr<Tprogform> Form;
    ~ProgressWindow() {
        if (Form) Form->Hide();
    }
};

// Closes a handle on every way out.
struct HandleGuard {
    plat::FileHandle H = plat::kInvalidHandle;
    // False when the handle's last data could not be written.
    bool Close() {
        const bool ok = H == plat::kInvalidHandle || plat::Files().Close(H);
        H = plat::kInvalidHandle;
        return ok;
    }
    ~HandleGuard() { Close(); }
};

}  // namespace

std::string TCopyFile::TemporaryStem(const std::string& name, int limit, const std::string& process) {
    // "~" + stem + marker + process + "-NN" must fit the limit.
    const size_t fixed = 1 + (sizeof(kTempMarker) - 1) + process.size() + 3;
    if (fixed + name.size() <= static_cast<size_t>(limit)) return name;
    // A beginning of the name, then "~" and eight hex digits of the whole name's mark.
    char mark[10];
    std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(Mark(name)));
    const size_t room = static_cast<size_t>(limit) > fixed + 9 ? static_cast<size_t>(limit) - fixed - 9 : 0;
    return name.substr(0, Utf8Prefix(name, room)) + mark;
}

int PercentRounded(int64_t done, int64_t total) {
    if (total <= 0) return 100;
    const __int128 scaled = static_cast<__int128>(done) * 100;
    __int128 q = scaled / total;
    const __int128 twice = (scaled % total) * 2;
    if (twice > total || (twice == total && (q % 2) != 0)) ++q;
    return static_cast<int>(q);
}

bool TCopyFile::IsTemporaryName(const std::string& name) {
    if (name.size() < 2 || name[0] != '~') return false;
    const size_t p = name.rfind(kTempMarker);
    if (p == std::string::npos || p < 2) return false;
    const std::string tail = name.substr(p + sizeof(kTempMarker) - 1);
    if (tail.empty() || !std::isdigit(static_cast<unsigned char>(tail[0]))) return false;
    bool dash = false;
    for (size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (std::isdigit(static_cast<unsigned char>(c))) continue;
        if (c == '-' && !dash && i + 1 < tail.size()) {
            dash = true;
            continue;
        }
        return false;
    }
    return true;
}

TCopyFile::TCopyFile(TComponent* owner)
    : TComponent(owner), FProcess(std::to_string(static_cast<long long>(getpid()))) {}

int TCopyFile::PrepareFolder(const std::string& folder) {
    const std::string key = plat::AsciiUpper(folder);
    if (auto it = FFolders.find(key); it != FFolders.end()) return it->second;
    const int limit = plat::Files().NameLimit(folder.empty() ? std::string(".") : folder);
    if (limit <= 0) return 255;  // not there (yet): looked at again next time
    FFolders[key] = limit;
    if (!KeepTemporary) RemoveLeftovers(folder);
    return limit;
}

plat::FileHandle TCopyFile::CreateTemporary(const std::string& destination, uint32_t mode, std::string& temp) {
    const std::string folder = plat::FolderPart(destination);
    const int limit = PrepareFolder(folder);
    const std::string stem =
        folder + "~" + TemporaryStem(plat::NamePart(destination), limit, FProcess) + kTempMarker + FProcess;
    plat::FileService& files = plat::Files();
    for (int n = 0; n < 100; ++n) {
        temp = n == 0 ? stem : stem + "-" + std::to_string(n);
        const plat::FileHandle h = files.CreateNew(temp, mode);
        if (h != plat::kInvalidHandle) return h;
        const uint32_t code = plat::GetLastError();
        if (code != plat::ERROR_FILE_EXISTS && code != plat::ERROR_ALREADY_EXISTS) break;
    }
    temp.clear();
    return plat::kInvalidHandle;
}

void TCopyFile::SweepLeftovers(const std::string& folder, uint32_t process) { RemoveLeftovers(folder, process); }

uint32_t TCopyFile::ProcessNumber() { return static_cast<uint32_t>(getpid()); }

// One copy, in the numbered steps below. It stays one function: the steps share
// the open handles, the temporary file and the outcome, and each step may end
// the copy with the temporary file removed; split up, every part would have to
// hand all of that back and forth.
void TCopyFile::Copynow() {
    plat::FileService& files = plat::Files();
    // Source and destination lie on one or two drives: each mapping is looked at once.
    plat::DriveScope drives;
    FFailed = false;
    FStaged = TStagedFile{};

    // 1. The source, opened once: what it is (a regular file, its size, time
    // and mode) comes from the open handle.
    plat::FileInfo from;
    HandleGuard source;
    source.H = files.OpenSource(CopyFrom, from);
    bool held = false;  // there, but opened by others for writing: not copied
    if (source.H == plat::kInvalidHandle) {
        const uint32_t code = plat::GetLastError();
        switch (code) {
        case plat::ERROR_FILE_NOT_FOUND:
        case plat::ERROR_PATH_NOT_FOUND:
            if (!OnNotExists.empty()) ShowMessage(OnNotExists);
            return;
        case plat::ERROR_DIRECTORY_NOT_SUPPORTED:
        case plat::ERROR_BAD_FILE_TYPE:
        case plat::ERROR_FILENAME_EXCED_RANGE:
            Warn("copy", CopyFrom, code);
            FFailed = true;
            return;
        case plat::ERROR_SHARING_VIOLATION: {
            // Others write it. Whether it can be opened at all tells an
            // exclusive hold (an error) from a writer that lets readers in.
            HandleGuard probe;
            probe.H = files.OpenRead(CopyFrom, plat::Share::ReadWrite);
            if (probe.H == plat::kInvalidHandle) {
                const uint32_t again = plat::GetLastError();
                throw EInOutError("Cannot open file \"" + CopyFrom + "\". " + Reason(again), static_cast<int>(again));
            }
            held = true;
            break;
        }
        default:
            throw EInOutError("Cannot open file \"" + CopyFrom + "\". " + Reason(code), static_cast<int>(code));
        }
    }

    // 2. The destination: where it is, and what is there (a replaced file
    // keeps its owner and mode bits; a new one takes the source's mode bits).
    const std::string folder = plat::FolderPart(CopyTo);
    std::string to;
    plat::FileInfo old;
    if (!files.Locate(CopyTo, to, old)) {
        Warn("create", CopyTo, plat::GetLastError());
        FFailed = true;
        return;
    }
    if (old.Type == plat::FileInfo::Folder) {
        Warn("replace", CopyTo, plat::ERROR_ACCESS_DENIED);
        FFailed = true;
        return;
    }
    const bool keep = old.Type == plat::FileInfo::Regular;
    const uint32_t mode = (keep ? old.Mode : from.Mode) & 0777;

    // 3. The temporary file beside it; a missing destination folder is asked for.
    auto askForFolder = [&]() {
        const int answer = MessageDlg("Destination Directory " + folder + " doesn't exists...\r\r" +
                                          "Do you want to create the directory ?",
                                      mtConfirmation, mbYes | mbNo);
        if (answer != mrYes) {
            MessageDlg("Process Aborted", mtWarning, mbOK);
            return false;
        }
        files.ForceDirectories(folder);
        return true;
    };
    HandleGuard target;
    std::string temp;
    if (held) {
        if (!folder.empty() && !files.DirectoryExists(folder) && !askForFolder()) return;
    } else {
        target.H = CreateTemporary(to, mode, temp);
        uint32_t code = target.H == plat::kInvalidHandle ? plat::GetLastError() : 0;
        if (code == plat::ERROR_PATH_NOT_FOUND && !folder.empty()) {
            if (!askForFolder()) return;
            target.H = CreateTemporary(to, mode, temp);
            code = target.H == plat::kInvalidHandle ? plat::GetLastError() : 0;
        }
        if (target.H == plat::kInvalidHandle) {
            Warn("create", CopyTo, code);
            FFailed = true;
            return;
        }
    }

    // 4. The progress window.
    ProgressWindow window;
    if (Progress) {
        window.Form = std::make_unique<Tprogform>(Application);
        // It belongs to the main window (stays above it) and takes the focus
        // from nobody: the user may go on working in another program.
        window.Form->PopupParent = Application ? Application->MainForm : nullptr;
        window.Form->ShowActivated = false;
        window.Form->Cursor = crHourGlass;
        window.Form->Show();
        window.Form->LFilename->Caption =
            ShowFileNames ? plat::NamePart(CopyFrom) + " -> " + plat::NamePart(CopyTo) : std::string();
        window.Form->Caption = Caption;
    }
    // The bar moves through the positions that a copy in blocks gives: after
    // each whole block, and after the last, shorter one. Repainted when it moves.
    int64_t shown = 0;
    auto advance = [&](int64_t done, bool end) {
        auto show = [&](int64_t at) {
            FProcessed = PercentRounded(at, from.Size);
            if (window.Form && window.Form->ProgressBar1->Position() != FProcessed) {
                window.Form->ProgressBar1->SetPosition(FProcessed);
                window.Form->Repaint();
            }
        };
        for (; shown + kBlockSize <= done; shown += kBlockSize) show(shown + kBlockSize);
        if (end && shown < done) {
            show(done);
            shown = done;
        }
    };

    // 5. The copy, in large steps.
    bool complete = !held;
    plat::FileInfo now;
    bool described = false;
    int64_t copied = 0;
    if (complete) {
        int64_t done = 0;
        while (done < from.Size) {
            bool readFailed = false;
            const int64_t got = files.CopyRange(source.H, target.H, std::min(kStepSize, from.Size - done), readFailed);
            if (got < 0) {
                const uint32_t code = plat::GetLastError();
                if (readFailed)
                    Warn("read", CopyFrom, code);
                else
                    Warn("write", CopyTo, code ? code : plat::ERROR_DISK_FULL);
                complete = false;
                break;
            }
            if (got == 0) break;  // the source is shorter now than when it was opened
            done += got;
            advance(done, false);
        }
        if (complete) advance(done, true);
        copied = done;
        if (complete && !files.Flush(target.H)) {
            Warn("write", CopyTo, plat::GetLastError());
            complete = false;
        }
        // What the new file is (its identity, and the owner and mode bits it
        // was given at its creation): only what differs is changed.
        if (complete) described = files.Describe(target.H, now);
        const bool same = described && now.Owner == old.Owner && now.Group == old.Group && now.Mode == old.Mode;
        if (complete && keep && !same && !files.SetOwnerAndMode(target.H, old)) {
            Warn("replace", CopyTo, plat::GetLastError());
            complete = false;
        }
        // 6. The last-write time, at the two-second steps of DOS date-times.
        if (complete && TransferTimeDate) {
            plat::FileTime t;
            if (plat::TwoSecondStep(from.LastWrite, t)) files.SetLastWriteTime(target.H, t);
        }
    }
    // 7. Both files closed before the temporary file takes its place; data
    // that only the close could write counts as written when that worked.
    if (!target.Close() && complete) {
        Warn("write", CopyTo, plat::GetLastError());
        complete = false;
    }
    source.Close();

    if (complete && KeepTemporary) {
        // Named as the destination is named, beside it (the temporary file's
        // own name may be the host's path).
        FStaged.Staged = plat::FolderPart(CopyTo) + temp.substr(temp.find_last_of("/\\:") + 1);
        FStaged.Destination = CopyTo;
        FStaged.Known = described;
        FStaged.StagedAt = temp;
        FStaged.DestinationAt = to;
        FStaged.Existed = old.Type != plat::FileInfo::Missing;
        FStaged.DestinationId = old.Id;
        FStaged.Id = now.Id;
        FStaged.Bytes = copied;
        FStaged.Source = CopyFrom;
    } else if (complete && !files.MoveReplace(temp, to)) {
        Warn("replace", CopyTo, plat::GetLastError());
        complete = false;
    }
    if (!complete && !temp.empty()) files.DeleteFile(temp);
    FFailed = !complete;

    // 8. The move: never when source and destination are one file.
    if (Movefile && complete && plat::AsciiUpper(CopyFrom) != plat::AsciiUpper(CopyTo)) files.DeleteFile(CopyFrom);
    // 9. The window closes with `window`.
}

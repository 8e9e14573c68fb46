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
#include "transfer/reason.h"

namespace {

// The progress window moves as a copy in blocks of this size would move it.
constexpr int64_t kBlockSize = 8192;
// The copy itself goes in steps of this size (in the kernel where it can).
constexpr int64_t kStepSize = int64_t{4} << 20;
const char kTempMarker[] = ".upd-tmp-";

// A failed step of a copy: what it did, the file it concerns and the system's code.
TCopyResult Failure(const char* action, const std::string& file, uint32_t code) {
    TCopyResult r;
    r.Kind = TCopyResult::Failed;
    r.Action = action;
    r.File = file;
    r.Code = code;
    return r;
}

TCopyResult Result(TCopyResult::TKind kind, const std::string& file, uint32_t code = 0) {
    TCopyResult r;
    r.Kind = kind;
    r.File = file;
    r.Code = code;
    return r;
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

std::string TCopyResult::Text() const {
    switch (Kind) {
        case Failed: return "Cannot " + Action + " " + File + "\r\r" + Reason(Code);
        case OpenFailed: return "Cannot open file \"" + File + "\". " + Reason(Code);
        case FolderDeclined: return "Process Aborted";
        case Done:
        case SourceMissing:
        case SourceHeld: break;
    }
    return std::string();
}

std::string CreateFolderQuestion(const std::string& folder) {
    return "Destination Directory " + folder + " doesn't exists...\r\r" + "Do you want to create the directory ?";
}

// What one copy holds from step to step.
struct TCopyFile::TCopyJob {
    plat::FileInfo From;      // the source, from its open handle
    HandleGuard Source;
    bool Held = false;        // there, but opened by others for writing: not copied
    std::string Folder;       // the destination's folder
    std::string To;           // the destination as the file service located it
    plat::FileInfo Old;       // what is at the destination
    uint32_t Mode = 0;        // the new file's mode bits
    HandleGuard Target;       // the temporary file
    std::string Temp;
    plat::FileInfo Now;       // the temporary file once written
    bool Described = false;   // Now holds what the file service told
    int64_t Copied = 0;
};

// One copy: the source opened, the target prepared, the data copied, the
// temporary file put in place (or kept, staged). Each step may end the copy;
// the temporary file goes then.
TCopyResult TCopyFile::Copynow() {
    // Source and destination lie on one or two drives: each mapping is looked at once.
    plat::DriveScope drives;
    FStaged = TStagedFile{};
    TCopyJob job;
    TCopyResult r = OpenSource(job);
    if (r.Kind == TCopyResult::Done) r = PrepareTarget(job);
    if (r.Kind != TCopyResult::Done) return Reported(r);
    // The progress goes with `view` on every way out, after the report.
    std::unique_ptr<TCopyProgressView> view;
    if (Progress && ShowProgress)
        view = ShowProgress(Caption, ShowFileNames ? plat::NamePart(CopyFrom) + " -> " + plat::NamePart(CopyTo) : std::string());
    r = job.Held ? Result(TCopyResult::SourceHeld, CopyFrom) : CopyData(job, view.get());
    return Reported(Finish(job, r));
}

TCopyResult TCopyFile::Reported(const TCopyResult& r) {
    if (r.Kind != TCopyResult::Done && Report) Report(r);
    return r;
}

// 1. The source, opened once: what it is (a regular file, its size, time and
// mode) comes from the open handle.
TCopyResult TCopyFile::OpenSource(TCopyJob& job) {
    plat::FileService& files = plat::Files();
    job.Source.H = files.OpenSource(CopyFrom, job.From);
    if (job.Source.H != plat::kInvalidHandle) return TCopyResult{};
    const uint32_t code = plat::GetLastError();
    switch (code) {
        case plat::ERROR_FILE_NOT_FOUND:
        case plat::ERROR_PATH_NOT_FOUND: return Result(TCopyResult::SourceMissing, CopyFrom, code);
        case plat::ERROR_DIRECTORY_NOT_SUPPORTED:
        case plat::ERROR_BAD_FILE_TYPE:
        case plat::ERROR_FILENAME_EXCED_RANGE: return Failure("copy", CopyFrom, code);
        case plat::ERROR_SHARING_VIOLATION: {
            // Others write it. Whether it can be opened at all tells an
            // exclusive hold (an error) from a writer that lets readers in.
            HandleGuard probe;
            probe.H = files.OpenRead(CopyFrom, plat::Share::ReadWrite);
            if (probe.H == plat::kInvalidHandle) return Result(TCopyResult::OpenFailed, CopyFrom, plat::GetLastError());
            job.Held = true;
            return TCopyResult{};
        }
        default: return Result(TCopyResult::OpenFailed, CopyFrom, code);
    }
}

// A missing destination folder: asked for, then made. FolderDeclined when the
// answer is no; Failed with the system's reason when it cannot be made.
TCopyResult TCopyFile::MakeFolder(const std::string& folder) {
    if (ConfirmFolder && !ConfirmFolder(folder)) return Result(TCopyResult::FolderDeclined, folder);
    plat::FileService& files = plat::Files();
    // The levels missing now, the innermost first.
    std::vector<std::string> missing;
    if (FolderMade) {
        std::string level = folder;
        while (!level.empty() && level.back() == '\\') level.pop_back();
        while (level.find('\\') != std::string::npos && !files.DirectoryExists(level)) {
            missing.push_back(level + "\\");
            level = level.substr(0, level.find_last_of('\\'));
        }
    }
    const bool made = files.ForceDirectories(folder);
    const uint32_t code = plat::GetLastError();
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (files.DirectoryExists(*it)) FolderMade(*it);
    if (!made) return Failure("create", CopyTo, code);
    return TCopyResult{};
}

// 2. The destination: where it is, and what is there (a replaced file keeps
// its owner and mode bits; a new one takes the source's mode bits); then the
// temporary file beside it, after the question for a missing folder.
TCopyResult TCopyFile::PrepareTarget(TCopyJob& job) {
    plat::FileService& files = plat::Files();
    job.Folder = plat::FolderPart(CopyTo);
    if (!files.Locate(CopyTo, job.To, job.Old)) return Failure("create", CopyTo, plat::GetLastError());
    if (job.Old.Type == plat::FileInfo::Folder) return Failure("replace", CopyTo, plat::ERROR_ACCESS_DENIED);
    job.Mode = (job.Old.Type == plat::FileInfo::Regular ? job.Old.Mode : job.From.Mode) & 0777;
    if (job.Held) {
        if (!job.Folder.empty() && !files.DirectoryExists(job.Folder)) return MakeFolder(job.Folder);
        return TCopyResult{};
    }
    job.Target.H = CreateTemporary(job.To, job.Mode, job.Temp);
    uint32_t code = job.Target.H == plat::kInvalidHandle ? plat::GetLastError() : 0;
    if (code == plat::ERROR_PATH_NOT_FOUND && !job.Folder.empty()) {
        const TCopyResult made = MakeFolder(job.Folder);
        if (made.Kind != TCopyResult::Done) return made;
        job.Target.H = CreateTemporary(job.To, job.Mode, job.Temp);
        code = job.Target.H == plat::kInvalidHandle ? plat::GetLastError() : 0;
    }
    if (job.Target.H == plat::kInvalidHandle) return Failure("create", CopyTo, code);
    return TCopyResult{};
}

// 3. The data, in large steps; flushed; the owner and mode bits and the
// last-write time (at the two-second steps of DOS date-times).
TCopyResult TCopyFile::CopyData(TCopyJob& job, TCopyProgressView* view) {
    plat::FileService& files = plat::Files();
    const int64_t size = job.From.Size;
    // The progress moves through the positions that a copy in blocks gives:
    // after each whole block, and after the last, shorter one.
    int64_t shown = 0;
    auto show = [&](int64_t at) {
        FProcessed = PercentRounded(at, size);
        if (view) view->Position(FProcessed);
    };
    int64_t done = 0;
    while (done < size) {
        bool readFailed = false;
        const int64_t got = files.CopyRange(job.Source.H, job.Target.H, std::min(kStepSize, size - done), readFailed);
        if (got < 0) {
            const uint32_t code = plat::GetLastError();
            if (readFailed) return Failure("read", CopyFrom, code);
            return Failure("write", CopyTo, code ? code : plat::ERROR_DISK_FULL);
        }
        if (got == 0) break;  // the source is shorter now than when it was opened
        done += got;
        for (; shown + kBlockSize <= done; shown += kBlockSize) show(shown + kBlockSize);
    }
    if (shown < done) show(done);
    job.Copied = done;
    if (!files.Flush(job.Target.H)) return Failure("write", CopyTo, plat::GetLastError());
    // What the new file is (its identity, and the owner and mode bits it was
    // given at its creation): only what differs is changed.
    job.Described = files.Describe(job.Target.H, job.Now);
    const plat::FileInfo& old = job.Old;
    const bool same = job.Described && job.Now.Owner == old.Owner && job.Now.Group == old.Group && job.Now.Mode == old.Mode;
    if (old.Type == plat::FileInfo::Regular && !same && !files.SetOwnerAndMode(job.Target.H, old))
        return Failure("replace", CopyTo, plat::GetLastError());
    plat::FileTime t;
    if (TransferTimeDate && plat::TwoSecondStep(job.From.LastWrite, t) && !files.SetLastWriteTime(job.Target.H, t))
        return Failure("write", CopyTo, plat::GetLastError());
    return TCopyResult{};
}

// 4. Both files closed before the temporary file takes its place (data that
// only the close could write counts as written when that worked); the
// temporary file kept as the staged copy, or put in place; the move.
TCopyResult TCopyFile::Finish(TCopyJob& job, TCopyResult r) {
    plat::FileService& files = plat::Files();
    if (!job.Target.Close() && r.Kind == TCopyResult::Done) r = Failure("write", CopyTo, plat::GetLastError());
    job.Source.Close();
    const bool complete = r.Kind == TCopyResult::Done;
    if (complete && KeepTemporary) {
        // Named as the destination is named, beside it (the temporary file's
        // own name may be the host's path).
        FStaged.TempName = plat::FolderPart(CopyTo) + job.Temp.substr(job.Temp.find_last_of("/\\:") + 1);
        FStaged.Destination = CopyTo;
        FStaged.Described = job.Described;
        FStaged.TempPath = job.Temp;
        FStaged.DestinationPath = job.To;
        FStaged.Existed = job.Old.Type != plat::FileInfo::Missing;
        FStaged.DestinationId = job.Old.Id;
        FStaged.Id = job.Now.Id;
        FStaged.Bytes = job.Copied;
        FStaged.Source = CopyFrom;
    } else if (complete && !files.MoveReplace(job.Temp, job.To)) {
        r = Failure("replace", CopyTo, plat::GetLastError());
    }
    if (r.Kind != TCopyResult::Done && !job.Temp.empty()) files.DeleteFile(job.Temp);
    // The move: never when source and destination are one file.
    if (Movefile && r.Kind == TCopyResult::Done && plat::AsciiUpper(CopyFrom) != plat::AsciiUpper(CopyTo) &&
        !files.DeleteFile(CopyFrom))
        r = Failure("move", CopyFrom, plat::GetLastError());
    return r;
}

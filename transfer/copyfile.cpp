#include "transfer/copyfile.h"

#include <unistd.h>

#include <cctype>
#include <memory>
#include <set>

#include "platform/errors.h"
#include "platform/files.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "toolkit/exception.h"
#include "transfer/prgform.h"

namespace {

constexpr int64_t kBlockSize = 8192;
const char kTempMarker[] = ".upd-tmp-";

// Everything up to and including the last backslash or colon.
std::string FolderPartOf(const std::string& name) {
    const size_t p = name.find_last_of("\\:");
    return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

std::string NamePartOf(const std::string& name) {
    const size_t p = name.find_last_of("\\:");
    return p == std::string::npos ? name : name.substr(p + 1);
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The system's text for a code, without its line break; the code when there is none.
std::string Reason(uint32_t code) {
    std::string text = plat::SystemMessage(code);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "Error #: " + std::to_string(code);
    return text;
}

// A failed step of a copy: the file it concerns and the system's reason.
void Warn(const std::string& action, const std::string& file, uint32_t code) {
    MessageDlg("Cannot " + action + " " + file + "\r\r" + Reason(code), mtWarning, mbOK);
}

// Removes temporary files of an earlier copy that never finished (the process
// was killed). A temporary file that another copier still writes is locked
// against every other open and stays.
// `swept` holds the folders already looked at by this copier.
void RemoveLeftovers(const std::string& folder, std::set<std::string>& swept) {
    if (!swept.insert(Upper(folder)).second) return;
    plat::FileService& files = plat::Files();
    for (const std::string& name : files.FileNames(folder.empty() ? std::string(".") : folder)) {
        if (!TCopyFile::IsTemporaryName(name)) continue;
        const std::string full = folder + name;
        const plat::FileHandle h = files.OpenRead(full, plat::Share::None);
        if (h == plat::kInvalidHandle) continue;
        files.Close(h);
        files.DeleteFile(full);
    }
}

// Creates a new temporary file beside `destination`; its name goes into `temp`.
plat::FileHandle CreateTemporary(const std::string& destination, std::string& temp) {
    const std::string stem = FolderPartOf(destination) + "~" + NamePartOf(destination) + kTempMarker +
                             std::to_string(static_cast<long long>(getpid()));
    plat::FileService& files = plat::Files();
    for (int n = 0; n < 100; ++n) {
        temp = n == 0 ? stem : stem + "-" + std::to_string(n);
        const plat::FileHandle h = files.CreateNew(temp);
        if (h != plat::kInvalidHandle) return h;
        const uint32_t code = plat::GetLastError();
        if (code != plat::ERROR_FILE_EXISTS && code != plat::ERROR_ALREADY_EXISTS) return h;
    }
    return plat::kInvalidHandle;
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

TCopyFile::TCopyFile(TComponent* owner) : TComponent(owner) {}

void TCopyFile::SweepLeftovers(const std::string& folder) {
    std::set<std::string> swept;
    RemoveLeftovers(folder, swept);
}

void TCopyFile::Copynow() {
    plat::FileService& files = plat::Files();
    FFailed = false;
    FStaged.clear();
    const std::string folder = FolderPartOf(CopyTo);

    // 1. The destination folder, only for a source that exists.
    bool exists = files.FileExists(CopyFrom);
    if (exists && !folder.empty() && !files.DirectoryExists(folder)) {
        const int answer = MessageDlg("Destination Directory " + folder + " doesn't exists...\r\r" +
                                          "Do you want to create the directory ?",
                                      mtConfirmation, mbYes | mbNo);
        if (answer != mrYes) {
            MessageDlg("Process Aborted", mtWarning, mbOK);
            return;
        }
        files.ForceDirectories(folder);
        // The source may have gone while the question was up.
        exists = files.FileExists(CopyFrom);
    }

    // 2. The source.
    if (!exists) {
        if (!OnNotExists.empty()) ShowMessage(OnNotExists);
        return;
    }

    // 3. Its size.
    int64_t size = -1;
    {
        HandleGuard probe;
        probe.H = files.OpenRead(CopyFrom, plat::Share::ReadWrite);
        if (probe.H != plat::kInvalidHandle) size = files.Size(probe.H);
        if (size < 0) {
            const uint32_t code = plat::GetLastError();
            throw EInOutError("Cannot open file \"" + CopyFrom + "\". " + Reason(code), static_cast<int>(code));
        }
    }
    int64_t written = 0;

    RemoveLeftovers(folder, FSwept);

    // 4. The progress window.
    ProgressWindow window;
    if (Progress) {
        window.Form = std::make_unique<Tprogform>(Application);
        window.Form->Show();
        window.Form->LFilename->Caption =
            ShowFileNames ? NamePartOf(CopyFrom) + " -> " + NamePartOf(CopyTo) : std::string();
        window.Form->Caption = Caption;
    }

    // 5. One buffer for the whole copy.
    std::unique_ptr<char[]> buffer(new char[kBlockSize]);

    // 6. The source, for copying.
    HandleGuard source;
    source.H = files.OpenRead(CopyFrom, plat::Share::Read);
    bool complete = false;
    std::string temp;
    if (source.H != plat::kInvalidHandle) {
        // 7. The copy, into a temporary file beside the destination.
        HandleGuard target;
        target.H = CreateTemporary(CopyTo, temp);
        if (target.H == plat::kInvalidHandle) {
            Warn("create", CopyTo, plat::GetLastError());
            temp.clear();
        } else {
            complete = true;
            for (;;) {
                const int64_t got = files.Read(source.H, buffer.get(), kBlockSize);
                if (got < 0) {
                    Warn("read", CopyFrom, plat::GetLastError());
                    complete = false;
                    break;
                }
                if (got == 0) break;
                const int64_t put = files.Write(target.H, buffer.get(), got);
                if (put != got) {
                    // A short write leaves the system's reason; a write that
                    // claims success with fewer bytes is a full disk.
                    const uint32_t code = put < 0 ? plat::GetLastError() : plat::ERROR_DISK_FULL;
                    Warn("write", CopyTo, code ? code : plat::ERROR_DISK_FULL);
                    complete = false;
                    break;
                }
                written += got;
                FProcessed = PercentRounded(written, size);
                if (window.Form) {
                    const int before = window.Form->ProgressBar1->Position();
                    window.Form->ProgressBar1->SetPosition(FProcessed);
                    if (window.Form->ProgressBar1->Position() != before) window.Form->Repaint();
                }
                if (got < kBlockSize) break;
            }
            if (complete && !files.Flush(target.H)) {
                Warn("write", CopyTo, plat::GetLastError());
                complete = false;
            }
            // 8. The last-write time, at the two-second steps of local DOS time.
            if (complete && TransferTimeDate) {
                plat::FileTime t;
                if (files.GetLastWriteTime(source.H, t)) {
                    const uint32_t dos = plat::FileTimeToLocalDosDateTime(t);
                    if (dos != 0) files.SetLastWriteTime(target.H, plat::LocalDosDateTimeToFileTime(dos));
                }
            }
        }
        // 9. Both files closed before the temporary file takes its place; data
        // that only the close could write counts as written when that worked.
        if (!target.Close() && complete) {
            Warn("write", CopyTo, plat::GetLastError());
            complete = false;
        }
    }
    source.Close();
    buffer.reset();

    if (complete && KeepTemporary) {
        FStaged = temp;
    } else if (complete) {
        if (!files.MoveReplace(temp, CopyTo)) {
            Warn("replace", CopyTo, plat::GetLastError());
            complete = false;
        }
    }
    if (!complete && !temp.empty()) files.DeleteFile(temp);
    FFailed = !complete;

    // 10. The move: never when source and destination are one file.
    if (Movefile && complete && Upper(CopyFrom) != Upper(CopyTo)) files.DeleteFile(CopyFrom);
    // 11. The window closes with `window`.
}

// The dry run ("/dry-run"): what an update run into the target folder would
// do, worked out without changing anything. Every folder it would create,
// every backup and copy, and every problem it would meet (a missing source, a
// destination another program holds, a volume without room for the backups
// and the staged copies). In a window the list is shown read-only in a window
// of its own; headless it goes into the transcript, silent to standard
// output; the run log gets it in every case.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "app/runlog.h"
#include "platform/diskspace.h"
#include "platform/files.h"
#include "platform/safefiles.h"
#include "platform/text.h"
#include "support/applicationinfo.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "transfer/backupmanifest.h"
#include "transfer/plan.h"

namespace {

bool IsExecutable(const std::string& name) {
    const std::string n = plat::AsciiLower(name);
    for (const char* ext : {".exe", ".dll", ".ocx", ".sys", ".drv", ".cpl", ".scr"}) {
        const size_t len = std::char_traits<char>::length(ext);
        if (n.size() >= len && n.compare(n.size() - len, len, ext) == 0) return true;
    }
    return false;
}

// The folders on the way to `folder` (ending in a backslash) that do not exist, outermost first.
void MissingFolders(std::string folder, std::vector<std::string>& out, std::set<std::string>& seen) {
    std::vector<std::string> chain;
    plat::FileService& files = plat::Files();
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    while (!folder.empty() && folder.back() != ':' && !files.DirectoryExists(folder)) {
        chain.push_back(folder + "\\");
        const size_t p = folder.find_last_of('\\');
        if (p == std::string::npos) break;
        folder.resize(p);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (seen.insert(plat::AsciiUpper(*it)).second) out.push_back(*it);
}

// The window that shows the list: a form with a read-only memo and a Close button.
class TfrmDryRun : public TForm {
public:
    explicit TfrmDryRun(TComponent* owner, const std::vector<std::string>& lines) : TForm(owner) {
        Name = "frmDryRun";
        Caption = "Dry Run";
        BorderStyle = bsSizeable;
        Position = poScreenCenter;
        Font.Name = "MS Sans Serif";
        Font.Height = -11;
        SetClientSize(560, 340);
        Memo = Add<TMemo>("memPlan", 8, 8, 544, 288);
        Memo->ReadOnly = true;
        Memo->WordWrap = false;
        Memo->ScrollBars = ssBoth;
        Memo->Anchors = akLeft | akTop | akRight | akBottom;   // grows with the window
        for (const std::string& l : lines) Memo->Lines.Add(l);
        Close1 = Add<TButton>("btnClose", 477, 304, 75, 25);
        Close1->Caption = "Close";
        Close1->Cancel = true;
        Close1->Default = true;
        Close1->ModalResult = mrOk;
        Close1->Anchors = akRight | akBottom;
        MinWidth = 200;
        MinHeight = 150;
        FinishDesign();
    }
    const char* ClassName() const override { return "TfrmDryRun"; }
    TMemo* Memo;
    TButton* Close1;
};

// The dry run's lines: on standard output and in the log (unattended), in the
// transcript (headless), or in a window of their own (and in the log).
void ShowDryRun(const std::vector<std::string>& lines) {
    const std::string renderer = Application->Renderer() ? Application->Renderer()->Name() : "";
    if (renderer == "silent") {
        for (const std::string& l : lines) {
            std::fputs((l + "\n").c_str(), stdout);
            Application->Log("dry run: " + l);
        }
        std::fflush(stdout);
    } else if (renderer == "headless") {
        for (const std::string& l : lines) Application->Note("dry run: " + l);
    } else {
        for (const std::string& l : lines) Application->Log("dry run: " + l);
        TfrmDryRun* window = new TfrmDryRun(Application, lines);
        window->ShowModal();
        delete window;
    }
}

}  // namespace

void TfrmMain::RunDryRun() {
    plat::FileService& files = plat::Files();
    std::string target = edAppPath->Text();
    if (!target.empty() && target.back() != '\\') target += '\\';
    const std::vector<TPlanBatch> batches = FPlan.Resolve(target, cbBackup->Checked());
    LogPlan(batches);

    std::vector<std::string> folders, backups, copies, problems;
    std::set<std::string> seenFolders;
    std::map<std::string, uint64_t> needed;   // bytes per volume
    std::map<std::string, uint64_t> available;
    std::map<std::string, std::string> volumeOf;   // a volume's first folder, for the text
    std::vector<std::string> destinations;
    auto need = [&](const std::string& name, long long bytes) {
        std::string volume;
        uint64_t free = 0;
        if (bytes <= 0 || !plat::VolumeFreeSpace(name, volume, free)) return;
        needed[volume] += static_cast<uint64_t>(bytes);
        available[volume] = free;
        volumeOf.emplace(volume, plat::FolderPart(name));
    };

    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i) {
            const std::string source = b.SourceOf(i), destination = b.DestinationOf(i);
            if (!files.FileExists(source)) {
                problems.push_back("missing source " + source + " (the update passes " + destination + " over)");
                continue;
            }
            const bool installed = files.FileExists(destination);
            MissingFolders(plat::FolderPart(destination), folders, seenFolders);
            if (installed && !b.Backup.empty() && !files.FileExists(b.BackupOf(i))) {
                MissingFolders(plat::FolderPart(b.BackupOf(i)), folders, seenFolders);
                const long long size = FileSizeOf(destination);
                backups.push_back("back up " + destination + " -> " + b.BackupOf(i) + " (" + std::to_string(size) +
                                  " bytes)");
                need(b.BackupOf(i), size);
            }
            const long long size = FileSizeOf(source);
            std::string line = "copy " + source + " -> " + destination + " (" + std::to_string(size) + " bytes, " +
                               (installed ? "replaced" : "added");
            if (IsExecutable(source)) {
                ApplicationInfo1->set_Filename(source);
                line += ApplicationInfo1->Valid ? ", version " + ApplicationInfo1->VersionText
                                                : std::string(", no version information");
            }
            copies.push_back(line + ")");
            // The staged copy sits beside the old file until the commit.
            need(destination, size);
            if (installed) destinations.push_back(destination);
        }
    for (const plat::FileUser& u : plat::FindFileUsers(destinations)) {
        std::string holder = "another program";
        if (!u.Program.empty()) holder += " (" + u.Program + (u.ProcessId ? ", process " + std::to_string(u.ProcessId) : std::string()) + ")";
        problems.push_back("in use " + u.File + " by " + holder);
    }
    for (const auto& [volume, bytes] : needed)
        if (bytes > available[volume])
            problems.push_back("not enough free space on the volume of " + volumeOf[volume] + ": " +
                               std::to_string(bytes) + " bytes needed, " + std::to_string(available[volume]) +
                               " bytes free");

    std::vector<std::string> lines;
    lines.push_back("Dry run of the update of " + target + " (nothing is changed)");
    for (const std::string& f : folders) lines.push_back("create folder " + f);
    for (const std::string& l : backups) lines.push_back(l);
    for (const std::string& l : copies) lines.push_back(l);
    for (const std::string& p : problems) lines.push_back("problem: " + p);
    lines.push_back(problems.empty() ? std::string("The update would go through.")
                                     : "The update would not go through: " + std::to_string(problems.size()) +
                                           (problems.size() == 1 ? " problem." : " problems."));
    FUpdateFailed = !problems.empty();

    ShowDryRun(lines);
    Close();
}

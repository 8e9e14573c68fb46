// The update run behind "Go" (and "/go"): the reason for the update, the
// backups, the copies, then the new version started or the display refreshed.
#include <memory>
#include <string>

#include "app/frm_main.h"
#include "support/runapp.h"
#include "support/zupath.h"
#include "toolkit/application.h"
#include "transfer/batches.h"

void TfrmMain::btnGoClick(TObject* Sender) {
    // One launcher for the whole run, released on every way out.
    std::unique_ptr<TRunApp> runApp(new TRunApp());
    const std::string source = FUpdaterFile.FolderPart();
    const std::string system = SystemFolder();

    ZuFilename reason("Reason For Update.txt");
    reason.MoveToFolder(source);
    if (reason.Exists()) {
        Application->Note("open", reason.Text);
        runApp->ShellOpen(reason.Text);
        if (Application->MessageBox("Do you still want to do the update?", "Update", MB_YESNO) != IDYES) {
            if (FGo) Close();
            return;
        }
    }

    std::string target = edAppPath->Text();
    if (!target.empty() && target.back() != '\\') target += '\\';

    if (cbBackup->Checked()) {
        BackupFiles(ZuPath(target), *FProgramFiles);
        BackupFiles(ZuPath(system), *FSystemFiles);
        for (int i = 0; i < FOtherFilesCount; ++i)
            BackupFiles(ZuPath(FOtherFiles[i]->GetDestPath()), FOtherFiles[i]->Files);
    }

    UpdateFiles(ZuPath(source), ZuPath(target), *FProgramFiles);
    UpdateFiles(ZuPath(source), ZuPath(system), *FSystemFiles);
    for (int i = 0; i < FOtherFilesCount; ++i)
        UpdateFiles(ZuPath(source), ZuPath(FOtherFiles[i]->GetDestPath()), FOtherFiles[i]->Files);

    const std::string exeName = (*FProgramFiles)[0];
    bool launch = FRestart;
    if (!launch)
        launch = Application->MessageBox("Do you want to launch the new Version?", "Launch New Version", MB_YESNO) == IDYES;
    if (launch) {
        // Quoted, so that a folder with blanks cannot start another program.
        const std::string commandLine = "\"" + target + exeName + "\"";
        Application->Note("run", target + exeName);
        runApp->Run(commandLine);
        Close();
    } else {
        ShowVersionInfo(ZuFilename(exeName));
    }
}

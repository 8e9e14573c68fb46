#pragma once
// The updater's main window: the start-up (description file, application,
// installed folder, file lists and groups, the plan handed to the run), the
// command-line switches and the side-by-side display of the installed and the
// new version. The run itself (transfer/updaterun.h) belongs to the program
// entry; the window starts what the switches or the Go button ask for.
#include <array>
#include <map>
#include <memory>
#include <string>

#include "app/otherfiles.h"
#include "platform/files.h"
#include "support/zupath.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"
#include "toolkit/stringlist.h"
#include "transfer/plan.h"

class TApplicationInfo;
class TRunDriver;
class TRunApp;
class TUpdateRun;
class TBasic_ini;
class TPathDialog;
class TAboutBoxDlg;

class TfrmMain : public TForm {
public:
    // The file groups: slots 0 to FOtherFilesCount - 1 are in use.
    static constexpr int MaxOtherFiles = 10;

    // The window of `run`, whose driver it becomes the busy window of.
    TfrmMain(TComponent* owner, TUpdateRun& run);
    // A window with a run of its own (in windows), for tests of the window alone.
    explicit TfrmMain(TComponent* owner);
    ~TfrmMain() override;
    const char* ClassName() const override { return "TfrmMain"; }

    // Controls, in creation order.
    TLabel* Label1;
    TImage* iOldFile;
    TLabel* lblOldFileVersion;
    TLabel* lblOldBuildInfo;
    TLabel* Label2;
    TImage* iNewFile;
    TLabel* lblNewFileVersion;
    TLabel* lblNewBuildInfo;
    TCheckBox* cbBackup;
    TLabel* lblAppPath;
    TEdit* edAppPath;
    TButton* btnBrowse;
    TBitBtn* btnClose;
    TBitBtn* btnGo;
    TApplicationInfo* ApplicationInfo1;
    TPathDialog* PathDialog1;
    TAboutBoxDlg* About;

    // Event handlers.
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void btnCloseClick(TObject* Sender);
    void btnGoClick(TObject* Sender);   // the update: the reason, the run, the launch
    void iNewFileDblClick(TObject* Sender);
    void btnBrowseClick(TObject* Sender);

    // Applies the switches in CommandLine to the window ("/path=", "/backup",
    // "/no-backup") and to the run ("/go", "/restart"); false when "/h" showed
    // the help box and closed the window.
    bool ApplySwitches();
    // Starts the run the program was started for: the dry run, the rollback,
    // or the update on "/go" and in a silent run; nothing otherwise.
    void StartRequestedRun();
    // Fills both sides of the version display for the executable named by the
    // name part of `appFile`: the installed copy (edAppPath) and the new copy
    // (the source folder).
    void ShowVersionInfo(const ZuFilename& appFile);
    // One side of the display: the file's version and build information and its icon.
    void ShowVersionSide(const ZuFilename& file, TLabel* version, TLabel* buildInfo, TImage* image);

    // The program's argument text; set by the program entry before the window is shown.
    std::string CommandLine;

    // "/dry-run" and "/rollback", set by the program entry with CommandLine.
    bool DryRun = false;
    bool Rollback = false;

    // Every list of the description with its destination, read at start-up;
    // empty when the start-up failed.
    const TUpdatePlan& Plan() const;

    // True when the start-up failed and asked the program to end.
    bool StartupFailed() const;

private:
    TUpdateRun* FRun;
    // A window made without a run has its own.
    std::unique_ptr<TRunDriver> FOwnDriver;
    std::unique_ptr<TUpdateRun> FOwnRun;
    // The running updater's full name; its folder part is the source folder.
    ZuFilename FUpdaterFile;
    bool FGo = false;       // "/go": the update runs at once, and the window closes when it ends
    bool FRestart = false;  // "/restart": the new version starts without a question

    void BuildDesign();
    void Startup();
    void StartupFailure(const std::string& text, const std::string& title);
    // The installed application is not there: the box (offering the source
    // folder's setup program where there is one), then the program ends.
    void NotInstalled(const std::string& exeName, const std::string& sourceFolder);
    // The "Other Files" groups of the description; false after the start-up
    // message when they cannot be read or do not fit.
    bool ReadOtherFileGroups(const TBasic_ini& ini, const std::string& appPath);
    // The plan: every list read, in run order, with its destination.
    void MakePlan(const std::string& sourceFolder);
    // Reads one list of the update description into `list`; false, after the
    // start-up message naming the section, when it cannot be read.
    bool ReadStartupList(const TBasic_ini& ini, const std::string& section, TStringList& list);
    // Every entry of the lists read must name a file inside its destination
    // folder; false, after the start-up message naming the section and the
    // entry, when one does not.
    bool CheckStartupEntries();
    void ShowHelp();
    // "Reason For Update.txt" of the source folder opened and the question
    // whether to go on; false when the user declines.
    bool ReasonAccepted(TRunApp& runApp);

    // The lists as the description gives them ("Program Files" with the
    // executable name in front); released by FormClose.
    std::unique_ptr<TStringList> FProgramFiles;
    std::unique_ptr<TStringList> FSystemFiles;
    std::array<std::unique_ptr<TOtherFiles>, MaxOtherFiles> FOtherFiles;
    int FOtherFilesCount = 0;
};

extern TfrmMain* frmMain;

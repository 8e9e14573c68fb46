#pragma once
// The updater's main window: the start-up (description file, application,
// installed folder, file lists and groups), the command-line switches and the
// side-by-side display of the installed and the new version.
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
class TBasic_ini;
class TPathDialog;
class TAboutBoxDlg;

class TfrmMain : public TForm {
public:
    // The file groups: slots 0 to FOtherFilesCount - 1 are in use.
    static constexpr int MaxOtherFiles = 10;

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
    void btnGoClick(TObject* Sender);   // the update run (app/updaterun.cpp)
    void iNewFileDblClick(TObject* Sender);
    void btnBrowseClick(TObject* Sender);

    // Applies the switches in CommandLine; runs the update at once on "/go".
    void ParseCommandLine();
    // Fills both sides of the version display for the executable named by the
    // name part of `appFile`: the installed copy (edAppPath) and the new copy
    // (the source folder).
    void ShowVersionInfo(const ZuFilename& appFile);
    // One side of the display: the file's version and build information and its icon.
    void ShowVersionSide(const ZuFilename& file, TLabel* version, TLabel* buildInfo, TImage* image);

    // The program's argument text; set by the program entry before the window is shown.
    std::string CommandLine;

    // The running updater's full name; its folder part is the source folder.
    ZuFilename FUpdaterFile;
    bool FGo = false;
    bool FRestart = false;
    // "/dry-run" and "/rollback", set by the program entry with CommandLine.
    bool DryRun = false;
    bool Rollback = false;

    // Every list of the description with its destination, read at start-up;
    // empty when the start-up failed.
    const TUpdatePlan& Plan() const { return FPlan; }

    // True when the start-up failed and asked the program to end.
    bool StartupFailed() const { return FStartupFailed; }
    // True when the last update run (or the start-up's hold on the
    // installation) failed; the program then ends with a non-zero code.
    bool UpdateFailed() const { return FUpdateFailed; }
    // The program's exit code for what happened (app/adminswitches.h).
    int ExitCode() const;

private:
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
    // The lock on an installation folder for this program's life, and the
    // recovery of an update of it that was interrupted. False, after a box,
    // when another updater holds it or its recovery failed.
    bool HoldInstallation(const std::string& folder);
    // The backups, the staged copies and the commit of one run; false, after
    // the boxes, when the installation was left unchanged.
    bool ApplyUpdate(const std::vector<TPlanBatch>& batches, const std::string& target);
    // The dry run (app/dryrun.cpp): the plan of an update run into the target
    // folder and every problem that run would meet, shown and logged; nothing
    // changes. Marks the run failed when the real run would not go through.
    void RunDryRun();
    // The rollback (app/rollback.cpp): the newest backup put back.
    void RunRollback();
    bool FStartupFailed = false;
    bool FUpdateFailed = false;
    bool FDeclined = false;

    // The lists as the description gives them ("Program Files" with the
    // executable name in front); released by FormClose.
    std::unique_ptr<TStringList> FProgramFiles;
    std::unique_ptr<TStringList> FSystemFiles;
    std::array<std::unique_ptr<TOtherFiles>, MaxOtherFiles> FOtherFiles;
    int FOtherFilesCount = 0;
    TUpdatePlan FPlan;
    // Installation folders held (upper case) and their locks.
    std::map<std::string, plat::FileHandle> FHeld;
};

extern TfrmMain* frmMain;

#pragma once
// The updater's main window: the start-up (description file, application,
// installed folder, file lists and groups), the command-line switches and the
// side-by-side display of the installed and the new version.
#include <array>
#include <memory>
#include <string>

#include "app/otherfiles.h"
#include "support/zupath.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"
#include "toolkit/stringlist.h"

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
    // "Program Files" with the executable name in front (element 0); released by FormClose.
    std::unique_ptr<TStringList> FProgramFiles;
    // "System Files"; released by FormClose.
    std::unique_ptr<TStringList> FSystemFiles;
    std::array<std::unique_ptr<TOtherFiles>, MaxOtherFiles> FOtherFiles;
    int FOtherFilesCount = 0;
    bool FGo = false;
    bool FRestart = false;

    // True when the start-up failed and asked the program to end.
    bool StartupFailed() const { return FStartupFailed; }

private:
    void BuildDesign();
    void Startup();
    void StartupFailure(const std::string& text, const std::string& title);
    // Reads one list of the update description into `list`; false, after the
    // start-up message naming the section, when it cannot be read.
    bool ReadStartupList(const TBasic_ini& ini, const std::string& section, TStringList& list);
    // Every entry of the lists read must name a file inside its destination
    // folder; false, after the start-up message naming the section and the
    // entry, when one does not.
    bool CheckStartupEntries();
    void ShowHelp();
    bool FStartupFailed = false;
};

extern TfrmMain* frmMain;

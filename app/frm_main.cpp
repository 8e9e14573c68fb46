#include "app/frm_main.h"

#include <new>
#include <optional>
#include <stdexcept>

#include "app/adminswitches.h"
#include "app/rundrivers.h"
#include "dialogs/aboutbox.h"
#include "support/applicationinfo.h"
#include "dialogs/pathdialog.h"
#include "platform/registry.h"
#include "platform/safefiles.h"
#include "platform/text.h"
#include "support/basic_ini.h"
#include "support/entrycheck.h"
#include "support/runapp.h"
#include "support/zusregistry.h"
#include "toolkit/application.h"
#include "toolkit/textviewer.h"
#include "transfer/runtrust.h"
#include "transfer/updaterun.h"

TfrmMain* frmMain = nullptr;

namespace {

const char* const kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

}  // namespace

TfrmMain::TfrmMain(TComponent* owner, TUpdateRun& run) : TForm(owner), FRun(&run), FUpdaterFile(std::string()) {
    if (auto* driver = dynamic_cast<TProgramDriver*>(&run.Driver())) driver->SetWindow(this);
    BuildDesign();
    Startup();
}

TfrmMain::TfrmMain(TComponent* owner) : TForm(owner), FUpdaterFile(std::string()) {
    auto driver = std::make_unique<TWindowDriver>();
    driver->SetWindow(this);
    FOwnRun = std::make_unique<TUpdateRun>(*driver);
    FOwnDriver = std::move(driver);
    FRun = FOwnRun.get();
    BuildDesign();
    Startup();
}

// The run (and with it the installation locks) belongs to the program entry;
// a window with a run of its own releases its locks here.
TfrmMain::~TfrmMain() = default;

const TUpdatePlan& TfrmMain::Plan() const { return FRun->Plan(); }

bool TfrmMain::StartupFailed() const { return FRun->Outcome() == TRunOutcome::StartupFailed; }

// The window as designed: one line or a few per control, in creation order.
// Long because the design is; it holds no logic to split.
void TfrmMain::BuildDesign() {
    Name = "frmMain";
    Caption = "Update";
    BorderStyle = bsSingle;
    BorderIcons = biSystemMenu | biMinimize;
    Position = poScreenCenter;
    Font.Name = "MS Sans Serif";
    Font.Height = -11;
    SetClientSize(339, 261);

    Label1 = Add<TLabel>("Label1", 8, 8, 125, 13);
    Label1->Caption = "Old Application information";

    iOldFile = Add<TImage>("iOldFile", 8, 24, 41, 33);
    iOldFile->OnDblClick = [this](TObject* s) { iNewFileDblClick(s); };

    lblOldFileVersion = Add<TLabel>("lblOldFileVersion", 56, 24, 275, 13);
    lblOldFileVersion->AutoSize = false;   // a long path is shortened in its middle
    lblOldFileVersion->EllipsisPosition = epPathEllipsis;
    lblOldFileVersion->Caption = "lblOldFileVersion";

    lblOldBuildInfo = Add<TLabel>("lblOldBuildInfo", 56, 40, 275, 39);
    lblOldBuildInfo->AutoSize = false;
    lblOldBuildInfo->WordWrap = true;
    lblOldBuildInfo->Caption = "lblOldBuildInfo";

    Label2 = Add<TLabel>("Label2", 8, 96, 131, 13);
    Label2->Caption = "New Application information";

    iNewFile = Add<TImage>("iNewFile", 8, 112, 41, 33);
    iNewFile->OnDblClick = [this](TObject* s) { iNewFileDblClick(s); };

    lblNewFileVersion = Add<TLabel>("lblNewFileVersion", 56, 112, 275, 13);
    lblNewFileVersion->AutoSize = false;
    lblNewFileVersion->EllipsisPosition = epPathEllipsis;
    lblNewFileVersion->Caption = "lblNewFileVersion";

    lblNewBuildInfo = Add<TLabel>("lblNewBuildInfo", 56, 128, 275, 39);
    lblNewBuildInfo->AutoSize = false;
    lblNewBuildInfo->WordWrap = true;
    lblNewBuildInfo->Caption = "lblNewBuidInfo";

    cbBackup = Add<TCheckBox>("cbBackup", 96, 176, 97, 17);
    cbBackup->Caption = "Create a backup";
    cbBackup->Checked = true;
    cbBackup->TabStop = true;
    cbBackup->TabOrder = 4;

    lblAppPath = Add<TLabel>("lblAppPath", 8, 184, 77, 13);
    lblAppPath->Caption = "Applicaiton Path";

    edAppPath = Add<TEdit>("edAppPath", 32, 200, 273, 21);
    edAppPath->Text = "Path not found";
    edAppPath->TabStop = true;
    edAppPath->TabOrder = 0;

    btnBrowse = Add<TButton>("btnBrowse", 304, 200, 25, 25);
    btnBrowse->Caption = "...";
    btnBrowse->Visible = false;
    btnBrowse->TabStop = true;
    btnBrowse->TabOrder = 3;
    btnBrowse->OnClick = [this](TObject* s) { btnBrowseClick(s); };

    btnClose = Add<TBitBtn>("btnClose", 128, 232, 75, 25);
    btnClose->Caption = "Close";
    btnClose->Cancel = true;
    btnClose->Glyph = "close";
    btnClose->NumGlyphs = 2;
    btnClose->TabStop = true;
    btnClose->TabOrder = 1;
    btnClose->OnClick = [this](TObject* s) { btnCloseClick(s); };

    btnGo = Add<TBitBtn>("btnGo", 216, 232, 75, 25);
    btnGo->Caption = "Go";
    btnGo->FontBold = true;
    btnGo->Default = true;
    btnGo->Glyph = "go";
    btnGo->NumGlyphs = 2;
    btnGo->TabStop = true;
    btnGo->TabOrder = 2;
    btnGo->OnClick = [this](TObject* s) { btnGoClick(s); };

    ApplicationInfo1 = new TApplicationInfo(this);
    ApplicationInfo1->Name = "ApplicationInfo1";
    PathDialog1 = new TPathDialog(this);
    PathDialog1->Name = "PathDialog1";
    About = new TAboutBoxDlg(this);
    About->Name = "About";

    ActiveControl = edAppPath;
    OnShow = [this](TObject* s) { FormShow(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    FinishDesign();
}

void TfrmMain::StartupFailure(const std::string& text, const std::string& title) {
    Application->MessageBox(text, title, MB_OK);
    FRun->MarkStartupFailed();
    Application->Terminate();
}

// Start-up: the update description of the source folder read, the installed
// application found and held, the lists checked, the plan made. Any failure
// ends the program after its box.
void TfrmMain::Startup() {
    // The source folder is the folder of the running updater.
    FUpdaterFile = ZuFilename(Application->ExeName());
    const std::string sourceFolder = FUpdaterFile.FolderPart();
    Application->Log("source folder: " + sourceFolder);

    ZuFilename description("Update.ini");
    description.MoveToFolder(sourceFolder);
    if (!description.Exists()) {
        description.ReplaceBaseName("Setup");
        if (!description.Exists()) {
            StartupFailure("Setup.ini is not available!", "Startup Error");
            return;
        }
    }

    // The signature check takes the digest of the bytes read here: the same
    // before and after they are read, else none.
    std::optional<plat::crypto::Sha256Digest> descriptionDigest = FileDigest(description.Text);
    auto ini = std::make_unique<TBasic_ini>(description.Text);
    const std::string appName = ini->ReadString("Startup", "AppName", "");
    if (appName.empty()) {
        StartupFailure("Application is not available!", "Startup Error");
        return;
    }
    ZuFilename appFile(appName);
    appFile.ChangeExtension(".exe");
    const std::string exeName = appFile.NamePart();

    std::string appPath;
    {
        // Only read: a user without administrator rights may open it for reading.
        ZusRegistry registry(plat::HKEY_LOCAL_MACHINE, kAppPathsKey + exeName, ZusRegistry::ReadOnlyKey{});
        appPath = registry.ReadStringDefault("Path", "");
    }
    if (appPath.empty()) {
        NotInstalled(exeName, sourceFolder);
        return;
    }

    Application->Log("installed folder: " + appPath);
    // Before anything else: no other updater on this installation, and an
    // interrupted update of it finished or undone.
    if (!FRun->Hold(appPath)) {
        FRun->MarkStartupFailed();
        Application->Terminate();
        return;
    }

    FProgramFiles = std::make_unique<TStringList>();
    if (!ReadStartupList(*ini, "Program Files", *FProgramFiles)) return;
    FProgramFiles->Insert(0, exeName);

    FSystemFiles = std::make_unique<TStringList>();
    if (!ReadStartupList(*ini, "System Files", *FSystemFiles)) return;

    if (!ReadOtherFileGroups(*ini, appPath)) return;
    if (!CheckStartupEntries()) return;

    ini.reset();
    if (descriptionDigest != FileDigest(description.Text)) descriptionDigest.reset();
    CheckPublisher(*FRun, description.Text, descriptionDigest);
    edAppPath->Text = appPath;
    MakePlan(sourceFolder);
}

void TfrmMain::NotInstalled(const std::string& exeName, const std::string& sourceFolder) {
    std::string message = "Application (" + exeName + ") not installed.";
    ZuFilename setupIni("Setup.ini");
    setupIni.MoveToFolder(sourceFolder);
    if (setupIni.Exists() && FRun->Driver().Attended()) {
        message += "  Do you want to run the Setup program.";
        if (Application->MessageBox(message, "Update Error", MB_YESNO) == IDYES) {
            // The setup program of the source folder, quoted: a folder with
            // blanks must not start another program.
            ZuFilename setupExe("Setup.exe");
            setupExe.MoveToFolder(sourceFolder);
            const std::string commandLine = "\"" + setupExe.Text + "\"";
            Application->Note("run", setupExe.Text);
            auto runner = std::make_unique<TRunApp>();
            runner->Run(commandLine);
        }
    } else {
        Application->MessageBox(message, "Update Error", MB_OK);
    }
    FRun->MarkStartupFailed();
    Application->Terminate();
}

bool TfrmMain::ReadOtherFileGroups(const TBasic_ini& ini, const std::string& appPath) {
    // The numbered groups, in order while they list files; the plain group
    // "Other Files" takes the slot of the first empty one.
    int n = 0;
    for (;;) {
        FOtherFiles[n] = std::make_unique<TOtherFiles>(appPath);
        const std::string section = "Other Files" + std::to_string(n);
        FOtherFiles[n]->SetDestPath(ini.ReadString(section, "DestPath", appPath));
        FOtherFiles[n]->Section = section;
        if (!ReadStartupList(ini, section, FOtherFiles[n]->Files)) return false;
        if (FOtherFiles[n]->Files.Count() == 0) break;
        if (n == MaxOtherFiles - 1) {
            // Every slot holds a numbered group: the plain group fits only when
            // it has nothing to copy.
            TStringList plain;
            if (!ReadStartupList(ini, "Other Files", plain)) return false;
            if (plain.Count() > 0) {
                StartupFailure("Too many file groups: \"Other Files0\" to \"Other Files9\" all list files, "
                               "so the files of \"Other Files\" have no group left. "
                               "Move them into one of the numbered groups.",
                               "Startup Error");
                return false;
            }
            FOtherFilesCount = MaxOtherFiles;
            break;
        }
        ++n;
    }
    if (FOtherFilesCount == 0) {
        FOtherFiles[n]->SetDestPath(ini.ReadString("Other Files", "DestPath", appPath));
        FOtherFiles[n]->Section = "Other Files";
        if (!ReadStartupList(ini, "Other Files", FOtherFiles[n]->Files)) return false;
        FOtherFilesCount = n + 1;
    }
    return true;
}

void TfrmMain::MakePlan(const std::string& sourceFolder) {
    // Every list in run order with its destination.
    TUpdatePlan plan;
    plan.SourceFolder = sourceFolder;
    plan.AddList("Program Files", *FProgramFiles, TUpdatePlan::FollowsTarget);
    plan.AddList("System Files", *FSystemFiles, SystemFolder().c_str());
    for (int i = 0; i < FOtherFilesCount; ++i) {
        const bool plain = FOtherFilesCount < MaxOtherFiles && i == FOtherFilesCount - 1;
        plan.AddList(plain ? std::string("Other Files") : "Other Files" + std::to_string(i), FOtherFiles[i]->Files,
                      FOtherFiles[i]->GetDestPath().c_str());
    }
    FRun->SetPlan(std::move(plan));
}

bool TfrmMain::ReadStartupList(const TBasic_ini& ini, const std::string& section, TStringList& list) {
    try {
        ini.ReadFileList(section, list);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    list.Clear();
    StartupFailure("The list [" + section + "] of the update description cannot be read: "
                   "there is not enough memory for it. Nothing has been copied.",
                   "Startup Error");
    return false;
}

bool TfrmMain::CheckStartupEntries() {
    const auto check = [this](const std::string& section, const TStringList& list, int first) {
        const int bad = FindEscapingEntry(list, first);
        if (bad < 0) return true;
        StartupFailure(EscapingEntryMessage(section, list[bad]), "Startup Error");
        return false;
    };
    // Element 0 of the program files is the executable name, a name without folders.
    if (!check("Program Files", *FProgramFiles, 1)) return false;
    if (!check("System Files", *FSystemFiles, 0)) return false;
    for (int i = 0; i < FOtherFilesCount; ++i)
        if (!check(FOtherFiles[i]->Section, FOtherFiles[i]->Files, 0)) return false;
    return true;
}

void TfrmMain::FormShow(TObject* Sender) {
    if (ApplySwitches()) StartRequestedRun();
    // The help box, or an update run that closed the window, ended the program.
    if (Application->Terminated || Plan().Empty()) return;
    ShowVersionInfo(ZuFilename(Plan().ExeName()));
}

bool TfrmMain::ApplySwitches() {
    TStringList elements;
    elements.SetCommaText(CommandLine);
    FGo = false;
    FRestart = false;
    for (int i = 0; i < elements.Count(); ++i) {
        const std::string element = plat::AsciiLower(elements[i]);
        if (Contains(element, "/go")) FGo = true;
        const size_t path = element.find("/path=");
        if (path != std::string::npos) edAppPath->Text = element.substr(path + 6);
        if (Contains(element, "/restart")) FRestart = true;
        if (Contains(element, "/backup"))
            cbBackup->Checked = true;
        else if (Contains(element, "/no-backup"))
            cbBackup->Checked = false;
        if (Contains(element, "/h")) {
            ShowHelp();
            return false;
        }
    }
    return true;
}

void TfrmMain::StartRequestedRun() {
    if (DryRun) {
        FRun->DryRun(edAppPath->Text(), cbBackup->Checked());
        Close();
    } else if (Rollback) {
        FRun->Rollback(edAppPath->Text());
        Close();
    } else if (FGo || !FRun->Driver().Attended()) {
        btnGoClick(this);
    }
}

bool TfrmMain::ReasonAccepted(TRunApp& runApp) {
    ZuFilename reason("Reason For Update.txt");
    reason.MoveToFolder(FUpdaterFile.FolderPart());
    if (!reason.Exists()) return true;
    if (!FRun->Driver().Attended()) {
        // Nobody is there to read it: the log names it and the update goes on.
        Application->Log("reason for the update: " + reason.Text + " (not opened)");
        return true;
    }
    Application->Note("open", reason.Text);
    try {
        runApp.ShellOpen(reason.Text);
    } catch (const ZuErrorMessage&) {
        // No program to open it with (or the one there failed): the
        // program's own text window shows it, and the question follows.
        if (!ShowTextFile(reason.Text)) throw;
    }
    return Application->MessageBox("Do you still want to do the update?", "Update", MB_YESNO) == IDYES;
}

void TfrmMain::btnGoClick(TObject* Sender) {
    // One launcher for the whole run, released on every way out.
    std::unique_ptr<TRunApp> runApp(new TRunApp());
    FRun->BeginRequest();
    if (!ReasonAccepted(*runApp)) {
        FRun->MarkDeclined();
        if (FGo) Close();
        return;
    }
    const std::string target = WithBackslash(edAppPath->Text());
    const std::string exeName = Plan().ExeName();
    switch (FRun->Update(target, cbBackup->Checked())) {
        case TUpdateResult::NotHeld:
            if (FGo) Close();
            return;
        case TUpdateResult::NotApplied:
            ShowVersionInfo(ZuFilename(exeName));
            return;
        case TUpdateResult::Applied:
            break;
    }
    bool launch = FRestart;
    if (!launch && FRun->Driver().Attended())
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

void TfrmMain::ShowHelp() {
    Application->MessageBox("/go/path=/restart/[no-]backup/[H]elp\t\t-'this box'", "Help", MB_OK);
    Close();
}

void TfrmMain::ShowVersionInfo(const ZuFilename& appFile) {
    ZuFilename newFile(FUpdaterFile.Text);
    newFile.ReplaceName(appFile.NamePart());
    ZuFilename oldFile(appFile);
    oldFile.MoveToFolder(edAppPath->Text());
    ShowVersionSide(oldFile, lblOldFileVersion, lblOldBuildInfo, iOldFile);
    ShowVersionSide(newFile, lblNewFileVersion, lblNewBuildInfo, iNewFile);
}

void TfrmMain::ShowVersionSide(const ZuFilename& file, TLabel* version, TLabel* buildInfo, TImage* image) {
    version->Hint = file.Text;   // the whole path, where it is shortened
    version->ShowHint = !file.Exists();
    if (!file.Exists()) {
        version->Caption = file.Text;
        buildInfo->Caption = " is not available.";
        return;
    }
    ApplicationInfo1->set_Filename(file.Text);
    if (ApplicationInfo1->Valid) {
        version->Caption = ApplicationInfo1->VersionText;
        buildInfo->Caption = ApplicationInfo1->BuildInfoText;
    } else {
        // The reader keeps the values of the file it read before (the other
        // side, or the updater itself); showing those would name a version
        // this file does not have.
        version->Caption = file.Text;
        version->ShowHint = true;
        buildInfo->Caption = " has no version information.";
    }
    image->Picture = file.GetIcon(0);
}

void TfrmMain::FormClose(TObject* Sender, TCloseAction& Action) {
    FProgramFiles.reset();
    FSystemFiles.reset();
    Application->Terminate();
}

void TfrmMain::btnCloseClick(TObject* Sender) { Close(); }

void TfrmMain::iNewFileDblClick(TObject* Sender) { About->Show(); }

void TfrmMain::btnBrowseClick(TObject* Sender) {
    PathDialog1->SetDirectory(edAppPath->Text());
    if (PathDialog1->Execute()) edAppPath->Text = PathDialog1->Directory();
}

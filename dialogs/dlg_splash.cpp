/*
 * Builds the splash window and the TSplashDlg component that shows it. The window's four labels
 * are handed to a TApplicationInfo, its icon is set when it shows, and it closes when CloseTimeout
 * fires or on Esc. TSplashDlg::Loaded creates the shared frmSplashBox, sets the timer from
 * SplashOnTime, runs the window modally and then destroys it.
 */
#include "dialogs/dlg_splash.h"

#include <algorithm>

#include "toolkit/application.h"

TfrmSplashBox* frmSplashBox = nullptr;

TfrmSplashBox::TfrmSplashBox(TComponent* owner) : TForm(owner) {
    Name = "frmSplashBox";
    Caption = "Splash";
    BorderStyle = bsSingle;
    BorderIcons = 0;
    FormStyle = fsStayOnTop;
    Position = poDesktopCenter;
    // KeyPreview lets the form's OnKeyDown see Esc before the focused control does.
    KeyPreview = true;
    SetClientSize(295, 113);

    ProgramIcon = Add<TImage>("ProgramIcon", 8, 8, 64, 56);
    ProgramIcon->Center = true;

    lblProductName = Add<TLabel>("lblProductName", 80, 8, 0, 0);
    lblProductName->Caption = "Product Name";
    lblVersion = Add<TLabel>("lblVersion", 80, 32, 0, 0);
    lblVersion->Caption = "Version";
    lblFileDate = Add<TLabel>("lblFileDate", 80, 48, 185, 25);
    lblFileDate->AutoSize = false;
    lblFileDate->WordWrap = true;
    lblFileDate->Caption = "File Date";
    lblCopyright = Add<TLabel>("lblCopyright", 8, 80, 201, 0);
    lblCopyright->Caption = "Copyright";

    CloseTimeout = new TTimer(this);
    CloseTimeout->Name = "CloseTimeout";
    // The 5000 ms holds only until Loaded replaces it with SplashOnTime.
    CloseTimeout->SetInterval(5000);
    CloseTimeout->SetEnabled(true);
    CloseTimeout->OnTimer = [this](TObject* s) { CloseTimeoutTimer(s); };

    ApplicationInfo1 = new TApplicationInfo(this);
    ApplicationInfo1->Name = "ApplicationInfo1";
    ApplicationInfo1->SetFileVersionLabel(lblVersion);
    ApplicationInfo1->SetProductNameLabel(lblProductName);
    ApplicationInfo1->SetBuildInfoLabel(lblFileDate);
    ApplicationInfo1->SetCopyRightLabel(lblCopyright);

    OnShow = [this](TObject* s) { FormShow(s); };
    OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) { FormKeyDown(s, key, shift); };

    FinishDesign();
}

void TfrmSplashBox::FormShow(TObject*) {
    // No title bar, only a thin border; the outer height loses the title bar's
    // height so that the client area keeps its size.
    TitleBar = false;
    Height = Height() - TSystemMetrics::CaptionHeight;
    // Without an Application, an empty icon handle is assigned.
    ProgramIcon->Picture = Application ? Application->Icon : plat::HICON();
}

void TfrmSplashBox::CloseTimeoutTimer(TObject*) { Close(); }

void TfrmSplashBox::FormKeyDown(TObject*, uint16_t& key, TShiftState) {
    if (key == VK_ESCAPE) Close();
}

TSplashDlg::TSplashDlg(TComponent* owner) : TComponent(owner) {}

void TSplashDlg::Loaded() {
    TComponent::Loaded();
    // In the designer nothing is shown, so the component can sit on a design without the splash
    // appearing.
    if (Designing()) return;
    if (!frmSplashBox) frmSplashBox = new TfrmSplashBox(Application);
    TfrmSplashBox* form = frmSplashBox;
    try {
        // A negative time counts as none: the timer never runs.
        form->CloseTimeout->SetInterval(static_cast<unsigned>(std::max(0, SplashOnTime)));
        form->ShowModal();
    } catch (...) {
        // Dropped: the carrying window's construction goes on.
    }
    // The window is deleted after the modal run or a failure, with the global cleared, so each
    // Loaded builds a fresh splash.
    delete form;
    frmSplashBox = nullptr;
}

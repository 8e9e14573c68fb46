#pragma once
// TSplashDlg: placed on a window's design, it shows the splash box with the
// program's icon and version information as soon as that window has been
// built, until its time runs out or the user presses Esc.
#include "support/applicationinfo.h"
#include "toolkit/component.h"
#include "toolkit/forms.h"

class TfrmSplashBox : public TForm {
public:
    explicit TfrmSplashBox(TComponent* owner);
    const char* ClassName() const override { return "TfrmSplashBox"; }

    TImage* ProgramIcon;
    TLabel* lblProductName;
    TLabel* lblVersion;
    TLabel* lblFileDate;
    TLabel* lblCopyright;
    TTimer* CloseTimeout;
    TApplicationInfo* ApplicationInfo1;

    void FormShow(TObject* sender);
    void CloseTimeoutTimer(TObject* sender);
    void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
};

// The one splash window while it exists.
extern TfrmSplashBox* frmSplashBox;

class TSplashDlg : public TComponent {
public:
    explicit TSplashDlg(TComponent* owner);

    // How long the splash stays up, in milliseconds; 0 leaves it up until Esc.
    int SplashOnTime = 1000;

    // Run when the window that carries the component has been built from its
    // design: shows the splash modally, so the carrying window's construction
    // waits until it has closed. A TSplashDlg created by code later never shows.
    void Loaded() override;
};

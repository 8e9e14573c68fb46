#pragma once
// The about box: a component that shows a modal window with the running
// program's icon and version information, and a foldable memo of extra lines
// behind a "More" button.
#include <string>

#include "toolkit/component.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"

class TApplicationInfo;

class TAboutBoxDlg : public TComponent {
public:
    explicit TAboutBoxDlg(TComponent* owner) : TComponent(owner) {}

    // Shows the about window modally; anything raised meanwhile is dropped.
    void Show();
    // The same, with the "More" button offered; a non-empty `text` enables it
    // and becomes its extra lines (split by SplitInfoText).
    void ShowMore(const std::string& text);
    // Prepares the window for a later Show: "More" visible, `hint` as its tooltip.
    void MoreSettings(const std::string& hint);

    // The extra lines as comma text while a window exists; empty otherwise.
    std::string get_MoreInfo() const;
    // Replaces the extra lines while a window exists; otherwise the value is lost.
    void set_MoreInfo(const std::string& text);
};

class TfrmAboutBox : public TForm {
public:
    explicit TfrmAboutBox(TComponent* owner);
    ~TfrmAboutBox() override;
    const char* ClassName() const override { return "TfrmAboutBox"; }

    TPanel* Panel1;
    TImage* ProgramIcon;
    TLabel* lblProductName;
    TLabel* lblVersion;
    TLabel* lblFileDate;
    TLabel* lblCopyright;
    TButton* btnOK;
    TButton* btnMore;
    TMemo* memComment;
    TMemo* memExtraInfo;
    TApplicationInfo* ApplicationInfo1;

    void FormShow(TObject* Sender);
    void btnOKClick(TObject* Sender);
    void btnMoreClick(TObject* Sender);
};

// The about window while it exists (owned by the application object).
extern TfrmAboutBox* frmAboutBox;

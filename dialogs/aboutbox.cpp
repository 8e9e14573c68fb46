/*
 * Implements the about-box component and its single window, held in frmAboutBox. Each component
 * call first creates that window if there is none, so MoreSettings or set_MoreInfo applied before
 * Show or ShowMore affect the window that is then shown. Show and ShowMore run it modally and then
 * destroy it, so the next call starts from a freshly built window. get_MoreInfo and set_MoreInfo
 * only act while a window exists, and the window's destructor clears the global slot when it is
 * the window held there.
 */
#include "dialogs/aboutbox.h"

#include "support/applicationinfo.h"
#include "support/splitinfotext.h"
#include "toolkit/application.h"

// The one about window, or null; created on demand and destroyed after each modal run.
TfrmAboutBox* frmAboutBox = nullptr;

namespace {

void CreateWindowIfNone() {
    // An existing window is reused, keeping what MoreSettings or set_MoreInfo put on it.
    if (!frmAboutBox) frmAboutBox = new TfrmAboutBox(Application);
}

// With no window this deletes null, which does nothing, and the slot stays null.
void DestroyWindow() {
    delete frmAboutBox;   // its destructor empties the slot
    frmAboutBox = nullptr;
}

}  // namespace

// ---- the component -------------------------------------------------------

void TAboutBoxDlg::Show() {
    CreateWindowIfNone();
    // The catch keeps a failure in ShowModal from escaping, so DestroyWindow below always runs.
    try {
        frmAboutBox->ShowModal();
    } catch (...) {
        // The window goes all the same; the exception display says what happened.
        Application->HandleException(std::current_exception());
    }
    DestroyWindow();
}

void TAboutBoxDlg::ShowMore(const std::string& text) {
    CreateWindowIfNone();
    try {
        frmAboutBox->btnMore->Visible = true;
        // With empty text the button shows but stays disabled, as the constructor leaves it, and
        // the memo keeps its current lines.
        if (!text.empty()) {
            frmAboutBox->btnMore->Enabled = true;
            TStringList lines;
            // The result of SplitInfoText is parsed as comma text into separate memo lines.
            lines.SetCommaText(SplitInfoText(text));
            frmAboutBox->memExtraInfo->Lines.Assign(lines);
        }
        frmAboutBox->ShowModal();
    } catch (...) {
        // The window goes all the same; the exception display says what happened.
        Application->HandleException(std::current_exception());
    }
    DestroyWindow();
}

// Creates the window without showing it; it lasts until the next Show or ShowMore destroys it. The
// button is made visible but not enabled.
void TAboutBoxDlg::MoreSettings(const std::string& hint) {
    CreateWindowIfNone();
    frmAboutBox->btnMore->Visible = true;
    // An empty hint turns the tooltip off; the earlier Hint text is left in place.
    if (hint.empty()) {
        frmAboutBox->btnMore->ShowHint = false;
    } else {
        frmAboutBox->btnMore->Hint = hint;
        frmAboutBox->btnMore->ShowHint = true;
    }
}

std::string TAboutBoxDlg::get_MoreInfo() const {
    // CommaText joins the lines again, so reading after set_MoreInfo gives the split lines in
    // comma form, not the text that was passed in.
    return frmAboutBox ? frmAboutBox->memExtraInfo->Lines.CommaText() : std::string();
}

void TAboutBoxDlg::set_MoreInfo(const std::string& text) {
    // MoreSettings creates the window, so calling it first keeps these lines for the next Show.
    if (!frmAboutBox) return;
    TStringList lines;
    lines.SetCommaText(SplitInfoText(text));
    frmAboutBox->memExtraInfo->Lines.Assign(lines);
}

// ---- the window ----------------------------------------------------------

TfrmAboutBox::TfrmAboutBox(TComponent* owner) : TForm(owner) {
    Name = "frmAboutBox";
    Caption = "About";
    BorderStyle = bsDialog;
    BorderIcons = biSystemMenu;
    Position = poMainFormCenter;
    SetClientSize(296, 274);

    Panel1 = Add<TPanel>("Panel1", 8, 0, 281, 185);
    Panel1->BevelInner = bvRaised;
    Panel1->BevelOuter = bvLowered;

    ProgramIcon = Add<TImage>("ProgramIcon", 8, 8, 64, 56, Panel1);
    ProgramIcon->Center = true;
    lblProductName = Add<TLabel>("lblProductName", 80, 8, 0, 13, Panel1);
    lblVersion = Add<TLabel>("lblVersion", 80, 32, 0, 13, Panel1);
    // Fixed size with word wrap, so long build information wraps within 185 by 25.
    lblFileDate = Add<TLabel>("lblFileDate", 80, 48, 185, 25, Panel1);
    lblFileDate->AutoSize = false;
    lblFileDate->WordWrap = true;
    lblCopyright = Add<TLabel>("lblCopyright", 8, 80, 0, 13, Panel1);

    btnOK = Add<TButton>("btnOK", 95, 152, 75, 25, Panel1);
    btnOK->Caption = "OK";
    btnOK->Default = true;
    // Being both Default and Cancel, OK answers both the default and the cancel key.
    btnOK->Cancel = true;
    btnOK->TabStop = true;
    btnOK->TabOrder = 0;
    btnOK->OnClick = [this](TObject* s) { btnOKClick(s); };

    btnMore = Add<TButton>("btnMore", 175, 152, 75, 25, Panel1);
    btnMore->Default = true;
    btnMore->Cancel = true;
    btnMore->Enabled = false;
    btnMore->Visible = false;
    btnMore->ShowHint = true;
    btnMore->TabStop = true;
    btnMore->TabOrder = 1;
    btnMore->OnClick = [this](TObject* s) { btnMoreClick(s); };

    memComment = Add<TMemo>("memComment", 16, 96, 265, 49);
    memComment->ReadOnly = true;
    memComment->ScrollBars = ssVertical;
    memComment->TabStop = true;

    memExtraInfo = Add<TMemo>("memExtraInfo", 8, 192, 281, 73);
    memExtraInfo->ReadOnly = true;
    memExtraInfo->ScrollBars = ssVertical;
    memExtraInfo->TabStop = true;
    // Lines from the design, shown until ShowMore or set_MoreInfo replaces them.
    memExtraInfo->Lines.Assign(TStringList{"this ", "is ", "the", "extra", "section"});

    ApplicationInfo1 = new TApplicationInfo(this);
    ApplicationInfo1->Name = "ApplicationInfo1";
    ApplicationInfo1->SetFileVersionLabel(lblVersion);
    ApplicationInfo1->SetProductNameLabel(lblProductName);
    ApplicationInfo1->SetBuildInfoLabel(lblFileDate);
    ApplicationInfo1->SetCopyRightLabel(lblCopyright);
    ApplicationInfo1->SetCommentsMemo(memComment);

    ActiveControl = btnOK;
    OnShow = [this](TObject* s) { FormShow(s); };
    FinishDesign();

    // The design has the extra lines unfolded: every window starts folded.
    btnMoreClick(this);
}

TfrmAboutBox::~TfrmAboutBox() {
    // Clears the global only when it holds this window, so deleting another instance leaves the
    // shown one reachable.
    if (frmAboutBox == this) frmAboutBox = nullptr;
}

void TfrmAboutBox::FormShow(TObject* Sender) {
    // Runs on every show, so the icon and the caption follow the application at that moment and
    // replace the "About" set above.
    ProgramIcon->Picture = Application->Icon;
    Caption = "About " + Application->Title;
}

void TfrmAboutBox::btnOKClick(TObject* Sender) { Close(); }

void TfrmAboutBox::btnMoreClick(TObject* Sender) {
    // The memo sits at top 192 with height 73, ending at 265, so it fits in the 300-high window;
    // at 225 the window ends just below the panel, which ends at 185.
    memExtraInfo->Visible = !memExtraInfo->Visible();
    if (memExtraInfo->Visible()) {
        Height = 300;
        btnMore->Caption = "More <<";
    } else {
        Height = 225;
        btnMore->Caption = "More >>";
    }
}

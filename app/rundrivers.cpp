/*
 * Implements the run's front ends. The base driver sends questions, warnings, progress, errors and
 * log lines to the application; each subclass picks where the dry run's list goes: a modal window,
 * transcript notes, or standard output. MakeRunDriver picks the subclass from the application
 * mode. Busy(true) disables the window given to SetWindow until Busy(false) is called.
 */
#include "app/rundrivers.h"

#include <cstdio>

#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/forms.h"
#include "transfer/prgform.h"

// While it lives, a window takes no input (its controls disabled, Enter, Esc
// and the close box ignored) and shows the busy cursor.
class TProgramDriver::TBusyWindow {
public:
    // The window's enabled state and cursor are saved before they are changed, so the destructor
    // puts back what was there rather than forcing the window on.
    explicit TBusyWindow(TForm* form) : FForm(form), FEnabled(form->Enabled()), FCursor(form->Cursor()) {
        FForm->Enabled = false;
        FForm->Cursor = crHourGlass;
    }
    ~TBusyWindow() {
        FForm->Cursor = FCursor;
        FForm->Enabled = FEnabled;
    }
    // Not copyable, so only one object restores the saved state.
    TBusyWindow(const TBusyWindow&) = delete;
    TBusyWindow& operator=(const TBusyWindow&) = delete;

private:
    TForm* FForm;
    bool FEnabled;
    TCursor FCursor;
};

namespace {

// The window that shows the dry run's list: a form with a read-only memo and a Close button.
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
        // The button sits in the bottom-right corner: its right edge is 477 + 75 = 552, the memo's
        // right edge (8 + 544), and its top is 8 pixels below the memo's bottom (8 + 288 = 296).
        Close1 = Add<TButton>("btnClose", 477, 304, 75, 25);
        Close1->Caption = "Close";
        // With Cancel and Default both set, Esc and Enter each press the button, and mrOk ends the
        // modal loop.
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

}  // namespace

TProgramDriver::TProgramDriver() = default;
TProgramDriver::~TProgramDriver() = default;

int TProgramDriver::Ask(const std::string& text, const std::string& caption, unsigned flags) {
    return Application->MessageBox(text, caption, flags);
}

std::unique_ptr<TCopyProgressView> TProgramDriver::Progress(const std::string& caption, const std::string& line) {
    return ShowProgressWindow(caption, line);
}

void TProgramDriver::Warn(const std::string& text) { MessageDlg(text, mtWarning, mbOK); }

void TProgramDriver::ShowError(std::exception_ptr e) { Application->HandleException(e); }

void TProgramDriver::Log(const std::string& line) { Application->Log(line); }

void TProgramDriver::Busy(bool on) {
    // A second Busy(true) keeps the first guard, so what is restored is the state from before the
    // run; with no window set, Busy(true) does nothing.
    if (!on) FBusy.reset();
    else if (FWindow && !FBusy) FBusy = std::make_unique<TBusyWindow>(FWindow);
}

void TWindowDriver::ShowDryRun(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) Application->Log("dry run: " + l);
    // The window is created with Application as its owner and deleted as soon as the modal loop
    // returns, so each dry run gets a new one.
    TfrmDryRun* window = new TfrmDryRun(Application, lines);
    window->ShowModal();
    delete window;
}

void THeadlessDriver::ShowDryRun(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) Application->Note("dry run: " + l);
}

void TSilentDriver::ShowDryRun(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        std::fputs((l + "\n").c_str(), stdout);
        Application->Log("dry run: " + l);
    }
    // Flushed once after the whole list, so a reader of the output has every line before the run
    // goes on.
    std::fflush(stdout);
}

std::unique_ptr<TProgramDriver> MakeRunDriver(TApplication::TMode mode) {
    switch (mode) {
        case TApplication::Silent: return std::make_unique<TSilentDriver>();
        case TApplication::Headless: return std::make_unique<THeadlessDriver>();
        // InWindows breaks out of the switch, so any mode value the switch does not list also gets
        // the window driver.
        case TApplication::InWindows: break;
    }
    return std::make_unique<TWindowDriver>();
}

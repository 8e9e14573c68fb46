/*
 * Builds the copier's progress form in code: a fixed-size, screen-centred window with a file-name
 * label above a bar that runs from 0 to 100. TProgressWindowView owns one such form. It shows the
 * form when it is made, moves the bar through Position, and hides the form when it goes. The
 * unique_ptr member then destroys the form. ShowProgressWindow hands such a view to whoever shows
 * a copy's progress.
 */
#include "transfer/prgform.h"

#include "toolkit/application.h"

Tprogform::Tprogform(TComponent* owner) : TForm(owner) {
    Name = "progform";
    Caption = "progform";
    BorderStyle = bsSingle;
    // Zero border icons leave the window with no system menu and so no way to close it by hand.
    BorderIcons = 0u;   // no system menu, hence no close box
    Position = poScreenCenter;
    SetClientSize(275, 73);
    ProgressWindow = true;

    LFilename = Add<TLabel>("LFilename", 8, 16, 48, 13);
    LFilename->Caption = "LFilename";

    ProgressBar1 = Add<TProgressBar>("ProgressBar1", 8, 32, 257, 13);
    ProgressBar1->Min = 0;
    ProgressBar1->Max = 100;
    ProgressBar1->SetPosition(0);

    FinishDesign();
}

namespace {

class TProgressWindowView : public TCopyProgressView {
public:
    TProgressWindowView(const std::string& caption, const std::string& line)
        : FForm(std::make_unique<Tprogform>(Application)) {
        // The user may go on working in another program.
        FForm->PopupParent = Application ? Application->MainForm : nullptr;
        FForm->ShowActivated = false;
        FForm->Cursor = crHourGlass;
        FForm->Show();
        FForm->LFilename->Caption = line;
        FForm->Caption = caption;
    }
    // Hide runs in the body, before the FForm member is destroyed, so the form is hidden before it
    // goes.
    ~TProgressWindowView() override { FForm->Hide(); }
    void Position(int percent) override {
        // An unchanged percentage returns at once, so repeated calls with the same value cost no
        // repaint.
        if (FForm->ProgressBar1->Position() == percent) return;
        FForm->ProgressBar1->SetPosition(percent);
        FForm->Repaint();
    }

private:
    std::unique_ptr<Tprogform> FForm;
};

}  // namespace

std::unique_ptr<TCopyProgressView> ShowProgressWindow(const std::string& caption, const std::string& line) {
    return std::make_unique<TProgressWindowView>(caption, line);
}

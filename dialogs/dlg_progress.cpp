#include "dialogs/dlg_progress.h"

#include "toolkit/application.h"

TfrmProgress* frmProgress = nullptr;

TfrmProgress::TfrmProgress(TComponent* owner) : TForm(owner) {
    Name = "frmProgress";
    Caption = "Load ....";
    BorderStyle = bsToolWindow;
    BorderIcons = 0;
    Position = poScreenCenter;
    ProgressWindow = true;   // shows progress only and takes no input
    SetClientSize(289, 48);

    pbProgress = Add<TCGauge>("pbProgress", 40, 16, 209, 17);

    FinishDesign();
}

TProgressDialog::TProgressDialog(TComponent* owner) : TComponent(owner) {}

void TProgressDialog::Show(const std::string& caption, int minimum, int maximum) {
    if (!frmProgress) frmProgress = new TfrmProgress(Application);
    frmProgress->Caption = caption;
    TCGauge* gauge = frmProgress->pbProgress;
    // Minimum first, then maximum. When the new minimum lies above the range
    // left by an earlier Show (or the gauge's own 0..100), the maximum goes
    // first, so that a sound range is never refused because of the old one.
    if (minimum > gauge->MaxValue()) {
        gauge->SetMaxValue(maximum);
        gauge->SetMinValue(minimum);
    } else {
        gauge->SetMinValue(minimum);
        gauge->SetMaxValue(maximum);
    }
    gauge->SetProgress(minimum);
    frmProgress->Show();
}

void TProgressDialog::Hide() {
    if (!frmProgress) return;
    TfrmProgress* form = frmProgress;
    form->Hide();
    frmProgress = nullptr;
    delete form;
}

int TProgressDialog::Step(int delta) {
    if (!frmProgress) return 0;
    const int before = frmProgress->pbProgress->Progress();
    frmProgress->pbProgress->AddProgress(delta);
    return before;
}

int TProgressDialog::operator++() { return Step(1); }
int TProgressDialog::operator++(int) { return Step(1); }
int TProgressDialog::operator--() { return Step(-1); }
int TProgressDialog::operator--(int) { return Step(-1); }

int TProgressDialog::get_progress() const { return frmProgress ? frmProgress->pbProgress->Progress() : 0; }

void TProgressDialog::set_progress(int value) {
    if (frmProgress) frmProgress->pbProgress->SetProgress(value);
}

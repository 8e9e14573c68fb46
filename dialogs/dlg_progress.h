#pragma once
// TProgressDialog: a small modeless window with a caption and a gauge that its
// owner moves while work goes on, hidden afterwards.
#include <string>

#include "toolkit/component.h"
#include "toolkit/forms.h"

class TfrmProgress : public TForm {
public:
    explicit TfrmProgress(TComponent* owner);
    const char* ClassName() const override { return "TfrmProgress"; }

    TCGauge* pbProgress;
};

// The one progress window while it exists.
extern TfrmProgress* frmProgress;

class TProgressDialog : public TComponent {
public:
    explicit TProgressDialog(TComponent* owner);

    // Shows the progress window (created when there is none) with `caption`
    // and the range minimum..maximum, the gauge at `minimum`; returns at once.
    // A range the gauge refuses (minimum above maximum) raises its Exception.
    void Show(const std::string& caption, int minimum, int maximum);
    // Hides and destroys the progress window, if there is one.
    void Hide();

    // One step up or down. Both forms return the position from before the step;
    // without a window they do nothing and return 0.
    int operator++();
    int operator++(int);
    int operator--();
    int operator--(int);

    // The gauge position; 0 (and writes do nothing) without a window.
    int get_progress() const;
    void set_progress(int value);

private:
    int Step(int delta);
};

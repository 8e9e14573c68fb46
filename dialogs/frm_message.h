#pragma once
// The message window shown by TMessageDialog: a caption and one label.
#include <string>

#include "toolkit/forms.h"

class TfrmMessage : public TForm {
public:
    explicit TfrmMessage(TComponent* owner);
    const char* ClassName() const override { return "TfrmMessage"; }

    TLabel* lblMessage;

    // Sizes the window so that the whole message shows: the label wraps at
    // MaxTextWidth pixels and the window grows with it.
    void FitMessage();

    static constexpr int Margin = 16;
    static constexpr int MinTextWidth = 208;
    static constexpr int MaxTextWidth = 360;
    // Generous estimates for the 8-point sans-serif font (about 11 px).
    static constexpr int CharWidth = 7;
    static constexpr int LineHeight = 14;
};

// The one message window while it exists.
extern TfrmMessage* frmMessage;

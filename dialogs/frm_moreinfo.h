#pragma once
// The more-info window: an editable, word-wrapping memo above a bottom panel
// with a centred "&Close" button; sizeable.
#include "toolkit/forms.h"

class TfrmMoreInfo : public TForm {
public:
    explicit TfrmMoreInfo(TComponent* owner);
    const char* ClassName() const override { return "TfrmMoreInfo"; }

    TMemo* memInfo;
    TPanel* Panel1;
    TBitBtn* btnClose;

    // Keeps btnClose centred in Panel1.
    void FormResize(TObject* sender);
    void btnCloseClick(TObject* sender);
};

// The more-info window while it exists.
extern TfrmMoreInfo* frmMoreInfo;

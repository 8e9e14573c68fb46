#pragma once
// The copier's progress window: a caption, one line naming the files and a
// percentage bar. It takes no input and has no close box.
#include "toolkit/forms.h"

class Tprogform : public TForm {
public:
    explicit Tprogform(TComponent* owner);
    const char* ClassName() const override { return "Tprogform"; }

    TLabel* LFilename;
    TProgressBar* ProgressBar1;
};

#pragma once
// The copier's progress window: a caption, one line naming the files and a
// percentage bar. It takes no input and has no close box.
#include <memory>
#include <string>

#include "toolkit/forms.h"
#include "transfer/copyfile.h"

class Tprogform : public TForm {
public:
    explicit Tprogform(TComponent* owner);
    const char* ClassName() const override { return "Tprogform"; }

    TLabel* LFilename;
    TProgressBar* ProgressBar1;
};

// A copy's progress in a Tprogform of its own: it belongs to the main window
// (stays above it) and takes the focus from nobody; the bar is repainted when
// it moves; the window is hidden and destroyed with the view.
std::unique_ptr<TCopyProgressView> ShowProgressWindow(const std::string& caption, const std::string& line);

#pragma once
// The front ends of a run (transfer/updaterun.h): what the run asks and shows,
// in the main window, in the headless transcript and in a silent run. Boxes
// go through the application's renderer in all three; they differ in whether
// anybody is there to answer and in where the dry run's lines go.
#include <memory>

#include "toolkit/application.h"
#include "transfer/updaterun.h"

class TForm;

class TProgramDriver : public TRunDriver {
public:
    TProgramDriver();
    ~TProgramDriver() override;

    // The window that takes no input while the run writes; none until set.
    void SetWindow(TForm* form) { FWindow = form; }

    bool Attended() const override { return true; }
    int Ask(const std::string& text, const std::string& caption, unsigned flags) override;
    void Warn(const std::string& text) override;
    // The copier's progress window (transfer/prgform.h).
    std::unique_ptr<TCopyProgressView> Progress(const std::string& caption, const std::string& line) override;
    void ShowError(std::exception_ptr e) override;
    void Log(const std::string& line) override;
    void Busy(bool on) override;

private:
    TForm* FWindow = nullptr;
    class TBusyWindow;
    std::unique_ptr<TBusyWindow> FBusy;
};

// On a display: the dry run's lines in a window of their own (and in the log).
class TWindowDriver : public TProgramDriver {
public:
    void ShowDryRun(const std::vector<std::string>& lines) override;
};

// The scripted transcript: the dry run's lines as notes.
class THeadlessDriver : public TProgramDriver {
public:
    void ShowDryRun(const std::vector<std::string>& lines) override;
};

// Nobody there ("/silent"): the dry run's lines on standard output and in the log.
class TSilentDriver : public TProgramDriver {
public:
    bool Attended() const override { return false; }
    void ShowDryRun(const std::vector<std::string>& lines) override;
};

// The driver for the mode the application runs in.
std::unique_ptr<TProgramDriver> MakeRunDriver(TApplication::TMode mode);

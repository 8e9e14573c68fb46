#pragma once
// What a renderer does for the model: mirror forms and controls onto real
// widgets (Qt) or onto the transcript (headless), run the message loop and
// modal runs, answer message boxes and the folder chooser.
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TForm;
class TControl;
class TTimer;

// An open folder chooser, steered while it is shown.
class TFolderBrowser {
public:
    virtual ~TFolderBrowser() = default;
    virtual void SetSelection(const std::string& folder) = 0;   // Windows form
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void EnableOK(bool enable) = 0;
};

struct TFolderRequest {
    std::string Title;
    bool StatusLine = false;
    bool DesktopRoot = false;   // false: the computer's drives
    std::function<void(TFolderBrowser*)> OnInitialized;
    std::function<void(const std::string& folder)> OnSelectionChanged;   // "" for a non-folder item
};

class TRenderer {
public:
    virtual ~TRenderer() = default;
    virtual const char* Name() const = 0;

    virtual void FormShown(TForm* form) = 0;       // after OnShow, when it becomes visible
    virtual void FormHidden(TForm* form) = 0;
    virtual void FormDestroyed(TForm* form) = 0;
    virtual void ControlChanged(TControl* control) = 0;
    virtual void ControlDestroyed(TControl* control) = 0;
    virtual void TimerChanged(TTimer* timer) = 0;
    virtual void TimerDestroyed(TTimer* timer) = 0;

    // Processes input until form->ModalResult is not mrNone (or the program ends).
    virtual void RunModal(TForm* form) = 0;
    // Processes input until Application->Terminated.
    virtual void RunLoop() = 0;
    virtual void ProcessMessages() = 0;
    virtual void Repaint(TForm* form) = 0;

    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    virtual void ShowException(const std::string& title, const std::string& text) = 0;
    // The chosen folder (Windows form), or nullopt when cancelled.
    virtual std::optional<std::string> BrowseForFolder(TForm* owner, const TFolderRequest& request) = 0;

    // A line for the transcript of a headless run (a document opened, a program
    // started); a renderer with real windows ignores it.
    virtual void Note(const std::string& line) = 0;
};

// The renderers a program can choose from (each defined in its own library).
std::unique_ptr<TRenderer> MakeHeadlessRenderer();
std::unique_ptr<TRenderer> MakeQtRenderer(int& argc, char** argv);
// No windows and no boxes: every box goes to standard error and takes its
// unattended answer (toolkit/silent.cpp).
std::unique_ptr<TRenderer> MakeSilentRenderer();
// The system's own windows on Windows (toolkit/win32).
std::unique_ptr<TRenderer> MakeWin32Renderer();

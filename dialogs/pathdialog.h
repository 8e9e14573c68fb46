#pragma once
// A folder chooser component: shows the system's browse-for-folder dialog
// modally and reports the folder picked. Handlers of OnShow and OnSelect may
// steer the open dialog (SetDirectory, SetStatusText, setOKButton).
#include <functional>
#include <string>

#include "toolkit/component.h"

class TFolderBrowser;

enum TRootItem { riMyComputer, riDesktop };

using TSelectEvent = std::function<void(TObject* Sender, const std::string& Path)>;

class TPathDialog : public TComponent {
public:
    using TComponent::TComponent;

    // True when a folder was chosen; Directory then holds it as the chooser gave it.
    bool Execute();

    // Stores the folder to start at: one trailing backslash removed; an empty
    // value means the process's current folder. While the dialog is open, it
    // selects that folder.
    void SetDirectory(const std::string& value);
    const std::string& Directory() const { return FDirectory; }

    // Stores the status text; while the dialog is open with a status line, shows it.
    void SetStatusText(const std::string& text);
    const std::string& StatusText() const { return FStatusText; }

    // While the dialog is open: enables or disables its OK button and returns
    // true. Otherwise returns false.
    bool setOKButton(bool enable);
    // True while the dialog is open.
    bool getVisible() const { return FDialog != nullptr; }

    std::string Title;
    bool ShowStatus = false;
    TRootItem RootItem = riMyComputer;
    TNotifyEvent OnShow;
    TSelectEvent OnSelect;

private:
    // Runs a handler inside the chooser: a toolkit Exception is shown in a plain
    // box and the dialog stays open; anything else is swallowed.
    void Guard(const std::function<void()>& handler);

    TFolderBrowser* FDialog = nullptr;
    std::string FDirectory;
    std::string FStatusText;
};

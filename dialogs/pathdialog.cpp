#include "dialogs/pathdialog.h"

#include "platform/system.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "toolkit/exception.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"

void TPathDialog::SetDirectory(const std::string& value) {
    if (!value.empty() && value.back() == '\\')
        FDirectory = value.substr(0, value.size() - 1);
    else if (!value.empty())
        FDirectory = value;
    else
        FDirectory = plat::CurrentDirectory();
    if (FDialog && !FDirectory.empty()) FDialog->SetSelection(FDirectory);
}

void TPathDialog::SetStatusText(const std::string& text) {
    FStatusText = text;
    if (FDialog && ShowStatus) FDialog->SetStatusText(text);
}

bool TPathDialog::setOKButton(bool enable) {
    if (!FDialog) return false;
    FDialog->EnableOK(enable);
    return true;
}

void TPathDialog::Guard(const std::function<void()>& handler) {
    // A handler's failure is shown and the chooser stays open: its own
    // message in a plain box, anything else (and a box that could not be
    // shown) in the exception display.
    try {
        try {
            handler();
        } catch (const Exception& e) {
            ShowMessage(e.Message());
        }
    } catch (...) {
        if (Application) Application->HandleException(std::current_exception());
    }
}

bool TPathDialog::Execute() {
    // Without a renderer there is no chooser to show: as a root that cannot be had.
    TRenderer* renderer = Application ? Application->Renderer() : nullptr;
    if (!renderer) return false;

    // The owner window: the form that owns this component, else none (the
    // application's own window).
    TForm* owner = dynamic_cast<TForm*>(Owner());

    TFolderRequest request;
    request.Title = Title;
    request.StatusLine = ShowStatus;
    request.DesktopRoot = RootItem == riDesktop;
    request.OnInitialized = [this](TFolderBrowser* browser) {
        FDialog = browser;
        Guard([this] {
            SetDirectory(FDirectory);
            SetStatusText(FStatusText);
            if (OnShow) OnShow(this);
        });
    };
    request.OnSelectionChanged = [this](const std::string& folder) {
        if (OnSelect) Guard([this, &folder] { OnSelect(this, folder); });
    };

    std::optional<std::string> chosen;
    try {
        chosen = renderer->BrowseForFolder(owner, request);
    } catch (...) {
        FDialog = nullptr;
        throw;
    }
    FDialog = nullptr;
    if (!chosen || chosen->empty()) return false;   // cancelled, or an item that is no folder
    FDirectory = *chosen;
    return true;
}

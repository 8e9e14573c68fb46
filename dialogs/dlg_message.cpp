/*
 * Drives the shared frmMessage window. Title and message are kept in this component and copied
 * into the window, which EnsureWindow creates on demand and Hide destroys.
 */
#include "dialogs/dlg_message.h"

#include "toolkit/application.h"

TMessageDialog::TMessageDialog(TComponent* owner) : TComponent(owner) {
    FTitle = Application ? Application->Title : std::string();
    FMessage.clear();
}

void TMessageDialog::EnsureWindow() {
    if (!frmMessage) frmMessage = new TfrmMessage(Application);
}

void TMessageDialog::Show() {
    EnsureWindow();
    frmMessage->Caption = FTitle;
    frmMessage->lblMessage->Caption = FMessage;
    frmMessage->FitMessage();
    frmMessage->Show();
}

void TMessageDialog::ShowModal() {
    EnsureWindow();
    frmMessage->ShowModal();
}

void TMessageDialog::Hide() {
    if (!frmMessage) return;
    TfrmMessage* form = frmMessage;
    form->Hide();
    // The global is cleared before the delete, so a later call builds a new window instead of
    // reaching a freed one.
    frmMessage = nullptr;
    delete form;
}

// This reads the window rather than FTitle, so after Hide it gives "" although FTitle keeps its
// value.
std::string TMessageDialog::get_Title() const { return frmMessage ? frmMessage->Caption() : std::string(); }

void TMessageDialog::set_Title(const std::string& value) {
    EnsureWindow();
    FTitle = value;
    frmMessage->Caption = value;
}

std::string TMessageDialog::get_message() const {
    return frmMessage ? frmMessage->lblMessage->Caption() : std::string();
}

void TMessageDialog::set_message(const std::string& value) {
    EnsureWindow();
    FMessage = value;
    frmMessage->lblMessage->Caption = value;
    frmMessage->FitMessage();
}

/*
 * Runs a new TfrmMoreInfo modally around one text and collects the memo's lines into Result. The
 * window is destroyed and frmMoreInfo cleared afterwards, also when filling or running it fails.
 */
#include "dialogs/dlg_moreinfo.h"

#include "toolkit/application.h"

TMoreInfoDialog::TMoreInfoDialog(TComponent* owner) : TComponent(owner) {}

std::string TMoreInfoDialog::Execute(const std::string& text) {
    // A new window every time.
    frmMoreInfo = new TfrmMoreInfo(Application);
    TfrmMoreInfo* form = frmMoreInfo;
    try {
        form->memInfo->Lines.Clear();
        form->memInfo->Lines.SetText(text);
        form->memInfo->SelStart = 0;
        form->ShowModal();
        std::string joined;
        // With no separator between lines, two lines "a" and "b" come back as "ab".
        for (const std::string& line : form->memInfo->Lines.Items()) joined += line;
        Result = joined;
    } catch (...) {
        // Dropped: Result keeps the previous answer.
    }
    delete form;
    frmMoreInfo = nullptr;
    return Result;
}

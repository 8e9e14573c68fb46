/*
 * Builds the question window and the TQuestionDialog that drives it. LoadChoices fills the combo
 * box of the shared frmQuestion, creating the window if needed. Ask runs the window through
 * AskQuestion and then destroys it, so choices must be loaded again before each Ask. FormShow
 * shows the combo box when it has items and the edit box otherwise; btnOKClick reads the answer,
 * and FormClose empties and hides both controls.
 */
#include "dialogs/dlg_question.h"

#include <strings.h>

#include "toolkit/application.h"

TfrmQuestion* frmQuestion = nullptr;

TfrmQuestion::TfrmQuestion(TComponent* owner) : TForm(owner) {
    Name = "frmQuestion";
    Caption = "frmQuestion";
    BorderStyle = bsToolWindow;
    BorderIcons = biSystemMenu;
    Position = poScreenCenter;
    SetClientSize(280, 77);

    edAnswer = Add<TEdit>("edAnswer", 16, 8, 249, 21);
    edAnswer->Visible = false;
    edAnswer->TabStop = true;
    edAnswer->TabOrder = 0;

    cboChoices = Add<TComboBox>("cboChoices", 16, 8, 249, 21);
    cboChoices->Style = csDropDownList;
    cboChoices->Visible = false;
    cboChoices->TabStop = true;
    cboChoices->TabOrder = 1;

    btnOK = Add<TButton>("btnOK", 99, 40, 75, 25);
    btnOK->Caption = "&OK";
    btnOK->Default = true;
    // With OK as both Default and Cancel, Enter and Esc both go through btnOKClick and its check
    // for a required answer.
    btnOK->Cancel = true;
    btnOK->TabStop = true;
    btnOK->TabOrder = 2;
    btnOK->OnClick = [this](TObject* s) { btnOKClick(s); };

    OnShow = [this](TObject* s) { FormShow(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };

    FinishDesign();
}

std::string TfrmQuestion::AskQuestion(const std::string& question, const std::string& defaultAnswer) {
    Caption = question;
    FAnswer = defaultAnswer;
    FAnswerRequired = defaultAnswer.empty();
    ShowModal();
    return FAnswer;
}

void TfrmQuestion::FormShow(TObject*) {
    if (cboChoices->Items.Count() == 0) {
        edAnswer->Text = FAnswer;
        edAnswer->Visible = true;
        ActiveControl = edAnswer;
    } else {
        int found = -1;
        for (int i = 0; i < cboChoices->Items.Count(); ++i)
            if (strcasecmp(cboChoices->Items[i].c_str(), FAnswer.c_str()) == 0) {
                found = i;
                break;
            }
        cboChoices->SetItemIndex(found);
        cboChoices->Visible = true;
        ActiveControl = cboChoices;
    }
}

void TfrmQuestion::btnOKClick(TObject*) {
    // The combo box is read first. FormClose empties its text, so when only the edit box was
    // shown, the edit box's text is taken.
    if (!cboChoices->Text().empty())
        FAnswer = cboChoices->Text();
    else
        FAnswer = edAnswer->Text();
    // For example, AskQuestion("Name?", "") followed by OK with an empty edit box returns here,
    // and the question stays up.
    if (FAnswerRequired && FAnswer.empty()) return;   // the window stays open
    Close();
}

void TfrmQuestion::FormClose(TObject*, TCloseAction&) {
    // Because the choices are cleared here, a later AskQuestion on the same window falls back to
    // the edit box unless choices are loaded again.
    cboChoices->Items.Clear();
    cboChoices->SetText("");
    cboChoices->Visible = false;
    edAnswer->Visible = false;
}

TQuestionDialog::TQuestionDialog(TComponent* owner) : TComponent(owner) {}

void TQuestionDialog::LoadChoices(const std::string& text) {
    if (!frmQuestion) frmQuestion = new TfrmQuestion(Application);
    TStringList choices;
    choices.SetCommaText(text);
    frmQuestion->cboChoices->Items.Assign(choices);
}

std::string TQuestionDialog::Ask(const std::string& question, const std::string& defaultAnswer) {
    if (!frmQuestion) frmQuestion = new TfrmQuestion(Application);
    TfrmQuestion* form = frmQuestion;
    try {
        Result = form->AskQuestion(question, defaultAnswer);
    } catch (...) {
        // Dropped: Result keeps the previous answer.
    }
    // The window is deleted even after a failure, and the global is cleared, so the next
    // LoadChoices or Ask builds a new one.
    delete form;
    frmQuestion = nullptr;
    return Result;
}

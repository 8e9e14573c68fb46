#pragma once
// TQuestionDialog: asks one question in a small modal window; the answer is
// typed into an edit box, or picked from choices loaded beforehand.
#include <string>

#include "toolkit/component.h"
#include "toolkit/forms.h"

class TfrmQuestion : public TForm {
public:
    explicit TfrmQuestion(TComponent* owner);
    const char* ClassName() const override { return "TfrmQuestion"; }

    TEdit* edAnswer;
    TComboBox* cboChoices;
    TButton* btnOK;

    // Asks `question` with `defaultAnswer` preset, runs the window modally and
    // returns the answer held when it has closed. An empty default makes an
    // answer compulsory through "&OK".
    std::string AskQuestion(const std::string& question, const std::string& defaultAnswer);

    void FormShow(TObject* sender);
    void btnOKClick(TObject* sender);
    void FormClose(TObject* sender, TCloseAction& action);

private:
    std::string FAnswer;
    bool FAnswerRequired = false;
};

// The one question window while it exists.
extern TfrmQuestion* frmQuestion;

class TQuestionDialog : public TComponent {
public:
    explicit TQuestionDialog(TComponent* owner);

    // Replaces the choices of the next Ask with the items of a comma text.
    void LoadChoices(const std::string& text);
    // Asks the question; returns the answer and keeps it in Result. When the
    // window fails while prepared, run or read, Result keeps its value.
    std::string Ask(const std::string& question, const std::string& defaultAnswer);

    std::string Result;
};

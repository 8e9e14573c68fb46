#pragma once
// The toolkit's ready-made message boxes.
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };

// A box titled after its type ("Warning", "Error", "Information", "Confirm";
// the application title for mtCustom) with the given buttons ("&Yes", "&No",
// "OK", "Cancel"); returns mrYes, mrNo, mrOk or mrCancel.
int MessageDlg(const std::string& message, TMsgDlgType type, unsigned buttons);

// A plain box titled with the application title, with an OK button.
void ShowMessage(const std::string& message);

/*
 * Turns a message type and a set of button bits into a titled message box shown through the
 * application, and maps the box's answer back to a modal result.
 */
#include "toolkit/dialogs.h"

#include "toolkit/application.h"
#include "toolkit/controls.h"

int MessageDlg(const std::string& message, TMsgDlgType type, unsigned buttons) {
    std::string title;
    unsigned flags = 0;
    switch (type) {
        case mtWarning: title = "Warning"; flags = MB_ICONWARNING; break;
        case mtError: title = "Error"; flags = MB_ICONERROR; break;
        case mtInformation: title = "Information"; flags = MB_ICONINFORMATION; break;
        case mtConfirmation: title = "Confirm"; flags = MB_ICONQUESTION; break;
        case mtCustom: title = Application ? Application->Title : std::string(); break;
    }
    // The button sets a message box can carry.
    if (buttons & (mbYes | mbNo)) flags |= (buttons & mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
    else if (buttons & mbCancel) flags |= MB_OKCANCEL;
    else flags |= MB_OK;
    // Without an Application no box appears: offering Cancel yields mrCancel, otherwise mrOk. With
    // Yes, No and Cancel all requested the box carries all three, and the mbOK bit is then
    // ignored.
    if (!Application) return (buttons & mbCancel) ? mrCancel : mrOk;
    switch (Application->MessageBox(message, title, flags)) {
        case IDYES: return mrYes;
        case IDNO: return mrNo;
        case IDCANCEL: return mrCancel;
        default: return mrOk;
    }
}

void ShowMessage(const std::string& message) {
    if (Application) Application->MessageBox(message, Application->Title, MB_OK);
}

/*
 * A small dialog gallery: a window with one button per reusable dialog component, and a label that
 * reports what the last dialog returned. The eight buttons share one layout helper that places
 * them in two columns and routes each click to its handler. Each handler opens its dialog and
 * writes the outcome into lblResult. The progress dialog is moved forward by tmrProgress, one step
 * per tick, and the message button switches between showing and hiding a modeless window.
 * TfrmSplashCarrier is a throwaway window whose construction brings up a splash.
 */
#pragma once
// The gallery's window: a button per reusable dialog component, and a line
// that tells what the last one returned.
#include <cstdio>
#include <string>

#include "dialogs/dlg_commportconfig.h"
#include "dialogs/dlg_message.h"
#include "dialogs/dlg_moreinfo.h"
#include "dialogs/dlg_progress.h"
#include "dialogs/dlg_question.h"
#include "dialogs/dlg_splash.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"

// Shared with the gallery's screenshot tour in main.cpp, so both open the more-info dialog with
// the same two-line text.
inline const char* const kMoreInfoText =
    "This version copies every file through a temporary file, so an installed file is never left half "
    "written.\nBackups go into a folder named after the installed version.";

// A window whose design carries a splash component: building it shows the splash.
class TfrmSplashCarrier : public TForm {
public:
    // The splash time is set on SplashDlg1 before FinishDesign, so the value is in place when the
    // design is completed.
    TfrmSplashCarrier(TComponent* owner, int splashOnTime) : TForm(owner) {
        Name = "frmSplashCarrier";
        Caption = "Splash carrier";
        SplashDlg1 = new TSplashDlg(this);
        SplashDlg1->Name = "SplashDlg1";
        SplashDlg1->SplashOnTime = splashOnTime;
        FinishDesign();
    }
    TSplashDlg* SplashDlg1;
};

class TfrmGallery : public TForm {
public:
    explicit TfrmGallery(TComponent* owner) : TForm(owner) {
        Name = "frmGallery";
        Caption = "Dialog Gallery";
        BorderStyle = bsSingle;
        BorderIcons = biSystemMenu | biMinimize;
        Position = poScreenCenter;
        SetClientSize(344, 232);

        lblIntro = new TLabel(this);
        lblIntro->Name = "lblIntro";
        lblIntro->SetBounds(12, 10, 320, 13);
        lblIntro->Caption = "Each button opens one of the reusable dialog components.";

        // row counts the buttons made so far and is captured by reference, so each call to the
        // helper moves down one slot.
        int row = 0;
        auto button = [&](const char* name, const char* caption, int column, void (TfrmGallery::*handler)()) {
            TButton* b = new TButton(this);
            b->Name = name;
            b->Caption = caption;
            // Two buttons share a line: row / 2 picks the line and the caller's column picks the
            // side. For example, btnProgress is made with row 3 and column 1, so it lands at x =
            // 12 + 164 = 176 and y = 34 + 1 * 32 = 66. The last button (row 7) ends at y = 155,
            // above lblResult at 168.
            b->SetBounds(12 + column * 164, 34 + (row / 2) * 32, 156, 25);
            b->TabStop = true;
            // The member-function pointer is captured by value, and each click calls that handler
            // on this gallery.
            b->OnClick = [this, handler](TObject*) { (this->*handler)(); };
            ++row;
            return b;
        };
        btnMessage = button("btnMessage", "&Message (modeless)", 0, &TfrmGallery::btnMessageClick);
        btnMessageModal = button("btnMessageModal", "Message (mo&dal)", 1, &TfrmGallery::btnMessageModalClick);
        btnMoreInfo = button("btnMoreInfo", "More &Info", 0, &TfrmGallery::btnMoreInfoClick);
        btnProgress = button("btnProgress", "&Progress", 1, &TfrmGallery::btnProgressClick);
        btnQuestion = button("btnQuestion", "&Question", 0, &TfrmGallery::btnQuestionClick);
        btnChoices = button("btnChoices", "Question with &choices", 1, &TfrmGallery::btnChoicesClick);
        btnSplash = button("btnSplash", "&Splash", 0, &TfrmGallery::btnSplashClick);
        btnCommPort = button("btnCommPort", "Se&rial port settings", 1, &TfrmGallery::btnCommPortClick);

        lblResult = new TLabel(this);
        lblResult->Name = "lblResult";
        // Beside btnClose, not above it: a result of three or four lines
        // keeps clear of the button.
        lblResult->SetBounds(12, 168, 237, 56);
        lblResult->AutoSize = false;
        lblResult->WordWrap = true;
        lblResult->Caption = "Nothing opened yet.";

        btnClose = new TButton(this);
        btnClose->Name = "btnClose";
        btnClose->Caption = "Close";
        btnClose->SetBounds(257, 200, 75, 25);
        btnClose->Cancel = true;
        btnClose->TabStop = true;
        btnClose->OnClick = [this](TObject*) { Close(); };

        MessageDialog1 = new TMessageDialog(this);
        MoreInfoDialog1 = new TMoreInfoDialog(this);
        ProgressDialog1 = new TProgressDialog(this);
        QuestionDialog1 = new TQuestionDialog(this);
        ComPortDialog1 = new TComPortDialog(this);
        ComPortDialog1->Title = "Serial Port";

        tmrProgress = new TTimer(this);
        tmrProgress->Name = "tmrProgress";
        // The timer starts disabled; only btnProgressClick turns it on, and the tick handler turns
        // it off again.
        tmrProgress->SetEnabled(false);
        tmrProgress->SetInterval(150);
        tmrProgress->OnTimer = [this](TObject*) { tmrProgressTimer(); };

        ActiveControl = btnMessage;
        FinishDesign();
    }

    TLabel* lblIntro;
    TButton *btnMessage, *btnMessageModal, *btnMoreInfo, *btnProgress, *btnQuestion, *btnChoices, *btnSplash,
        *btnCommPort, *btnClose;
    TLabel* lblResult;
    TTimer* tmrProgress;
    TMessageDialog* MessageDialog1;
    TMoreInfoDialog* MoreInfoDialog1;
    TProgressDialog* ProgressDialog1;
    TQuestionDialog* QuestionDialog1;
    TComPortDialog* ComPortDialog1;

    void btnMessageClick() {
        // A second click while the modeless message is visible hides it instead of showing it
        // again.
        if (frmMessage && frmMessage->Visible()) {
            MessageDialog1->Hide();
            btnMessage->Caption = "&Message (modeless)";
            lblResult->Caption = "Message hidden.";
            return;
        }
        MessageDialog1->set_Title("Updater");
        MessageDialog1->set_message("Copying the new files, please wait ...");
        MessageDialog1->Show();
        // Closed by its close box (or Alt+F4), the message is hidden: the button offers it again.
        frmMessage->OnClose = [this](TObject*, TCloseAction&) { MessageClosed(); };
        btnMessage->Caption = "Hide &Message";
        lblResult->Caption = "Message shown; click again to hide it.";
    }

    void MessageClosed() {
        btnMessage->Caption = "&Message (modeless)";
        lblResult->Caption = "Message closed.";
    }

    void btnMessageModalClick() {
        // ShowModal runs the window as it is: start from a fresh one, filled by
        // the property writes.
        MessageDialog1->Hide();
        MessageDialog1->set_Title("Updater");
        MessageDialog1->set_message("The update is complete.\nClose this window to go on.");
        MessageDialog1->ShowModal();
        // After the modal run the window is hidden, and the modeless button is reset, since any
        // earlier modeless showing has ended too.
        MessageDialog1->Hide();
        btnMessage->Caption = "&Message (modeless)";
        lblResult->Caption = "Modal message closed.";
    }

    void btnMoreInfoClick() {
        const std::string result = MoreInfoDialog1->Execute(kMoreInfoText);
        lblResult->Caption = "More info returned: \"" + result + "\"";
    }

    void btnProgressClick() {
        // The range 0 to 20 matches the limit checked in tmrProgressTimer. At 150 ms a tick, the
        // run takes 20 × 150 = 3000 ms.
        ProgressDialog1->Show("Copying files", 0, 20);
        tmrProgress->SetEnabled(true);
        lblResult->Caption = "Progress running ...";
    }

    void tmrProgressTimer() {
        // before is the position ahead of the step, so before + 1 is the new one. The tick that
        // reaches 20 stops the timer and hides the dialog.
        const int before = (*ProgressDialog1)++;
        if (before + 1 >= 20) {
            tmrProgress->SetEnabled(false);
            ProgressDialog1->Hide();
            lblResult->Caption = "Progress done.";
        }
    }

    void btnQuestionClick() {
        const std::string answer = QuestionDialog1->Ask("What is your name?", "");
        lblResult->Caption = "Answer: \"" + answer + "\"";
    }

    void btnChoicesClick() {
        // The quoted item keeps its blank, giving three choices: Red, Green and Dark blue. The
        // default answer is given in lower case.
        QuestionDialog1->LoadChoices("Red,Green,\"Dark blue\"");
        const std::string answer = QuestionDialog1->Ask("Which colour?", "green");
        lblResult->Caption = "Answer: \"" + answer + "\"";
    }

    void btnSplashClick() {
        // The carrier lives only for its construction: building it brings up the splash, and it is
        // deleted at once.
        delete new TfrmSplashCarrier(Application, 2000);
        lblResult->Caption = "Splash closed.";
    }

    void btnCommPortClick() {
        const bool ok = ComPortDialog1->Execute();
        const TCustomCommSettings& s = *ComPortDialog1->CommSettings();
        char text[160];
        // snprintf cuts the text off at 159 characters rather than overrunning the buffer. The
        // settings are reported whether the dialog was confirmed or cancelled.
        std::snprintf(text, sizeof text,
                      "%s: port %d, baud %d, parity %d, length %d, stop %d, handshake %c, rx %d, tx %d",
                      ok ? "OK" : "Cancelled", static_cast<int>(s.CommPort), static_cast<int>(s.BaudRate),
                      static_cast<int>(s.Parity), static_cast<int>(s.WordLength), static_cast<int>(s.StopBits),
                      s.HandShake(), s.RxQueSize, s.TxQueSize);
        lblResult->Caption = text;
    }
};

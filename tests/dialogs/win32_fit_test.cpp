// Every window of the dialog components, and the system's boxes, in real Win32
// windows at 96 and 192 DPI: each visible text fits the control that draws it,
// measured with that control's own font, and each control lies inside its
// parent and its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/aboutbox.h"
#include "dialogs/dlg_commportconfig.h"
#include "dialogs/dlg_message.h"
#include "dialogs/dlg_moreinfo.h"
#include "dialogs/dlg_progress.h"
#include "dialogs/dlg_question.h"
#include "dialogs/dlg_splash.h"
#include "dialogs/frm_message.h"
#include "dialogs/frm_moreinfo.h"
#include "dialogs/pathdialog.h"
#include "gallery/frm_gallery.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "toolkit/textviewer.h"
#include "toolkit/win32/win32renderer.h"
#include "tests/toolkit/win32_fixture.h"
#include "tests/toolkit/win32_fit.h"

#include <windows.h>
#include <commctrl.h>

#undef MessageBox

namespace {

using namespace win32fit;

// BM_CLICK presses the button as the user would, and SendMessageW returns only after the button's
// handler has run.
void Click(TControl* c) { SendMessageW(Win32WindowOf(c), BM_CLICK, 0, 0); }

// A long text with a long path and \r separators, to see how the system's message box wraps it.
const char* const kLongPath =
    "Destination Directory C:\\Program Files\\Northwind Tools\\Demo Application\\Backup\\Version 1.0.0.0 "
    "of the demo application\\ doesn't exists...\r\rDo you want to create the directory ?";

// Each window in each state the user can bring it to: `look(window, state)`
// is called while it shows.
using Look = std::function<void(HWND, const std::string&)>;
// One window to check, with the code that opens it.
struct FormCase {
    const char* Name;
    // Opens the window, calls look once for each state it is brought to, and closes it again, so
    // the next form starts with nothing showing.
    std::function<void(const Look&)> Open;
};

// A function-local static, built on first use and shared by both DPI runs.
const std::vector<FormCase>& Forms() {
    static const std::vector<FormCase> forms = {
        {"about box", [](const Look& look) {
             TAboutBoxDlg about(Application);
             Later([&] {
                 look(Win32WindowOf(frmAboutBox), "folded");
                 Click(frmAboutBox->btnMore);
                 look(Win32WindowOf(frmAboutBox), "unfolded");
                 Click(frmAboutBox->btnOK);
             });
             about.ShowMore("Serial number: 12345|Licensed to: Northwind Tools International");
         }},
        {"splash", [](const Look& look) {
             // The key is posted rather than sent, so it reaches the splash through its message
             // queue as a keypress would.
             Later([&] {
                 look(Win32WindowOf(frmSplashBox), "up");
                 PostMessageW(Win32WindowOf(frmSplashBox), WM_KEYDOWN, VK_ESCAPE, 1);
             });
             // A time of 0 gives no timer, so only the posted Esc ends the construction; the
             // carrier is deleted at once because only its splash is wanted.
             delete new TfrmSplashCarrier(Application, 0);   // up until Esc
         }},
        {"more info", [](const Look& look) {
             TMoreInfoDialog dlg(Application);
             Later([&] {
                 look(Win32WindowOf(frmMoreInfo), "up");
                 Click(frmMoreInfo->btnClose);
             });
             dlg.Execute("Line one\nLine two");
         }},
        {"question", [](const Look& look) {
             TQuestionDialog dlg(Application);
             Later([&] {
                 look(Win32WindowOf(frmQuestion), "edit");
                 // With an empty default an answer is compulsory, so text is put straight into the
                 // edit before OK.
                 SetWindowTextW(Win32WindowOf(frmQuestion->edAnswer), L"Alice");
                 Click(frmQuestion->btnOK);
             });
             dlg.Ask("Which user account should the new version be installed for?", "");
             dlg.LoadChoices("Red,Green,\"Dark blue\"");
             Later([&] {
                 look(Win32WindowOf(frmQuestion), "choices");
                 Click(frmQuestion->btnOK);
             });
             dlg.Ask("Which colour?", "Dark blue");
         }},
        {"progress", [](const Look& look) {
             // The progress window is modeless: Show returns at once, so look runs directly
             // without Later.
             TProgressDialog dlg(Application);
             dlg.Show("Copying C:\\Program Files\\Northwind Tools\\Demo\\Demo.exe", 0, 10);
             dlg.set_progress(4);
             look(Win32WindowOf(frmProgress), "copying");
             dlg.Hide();
         }},
        {"message", [](const Look& look) {
             // A short text, a multi-line one and a long single line, each shown and looked at in
             // turn.
             TMessageDialog dlg(Application);
             for (const char* text : {"Done.", "First line\nSecond, much longer line of the message\nThird",
                                      "Copying the new files into the installed application folder, please wait "
                                      "until the copy has finished and the new version has been checked."}) {
                 dlg.set_message(text);
                 dlg.Show();
                 look(Win32WindowOf(frmMessage), text);
                 dlg.Hide();
             }
         }},
        {"serial port", [](const Look& look) {
             // Three states: folded, unfolded on its first tab, and on its second tab.
             TComPortDialog dlg(Application);
             dlg.Title = "Serial Port";
             Later([&] {
                 look(Win32WindowOf(frmCommPortConfig), "folded");
                 Click(frmCommPortConfig->btnMore);
                 look(Win32WindowOf(frmCommPortConfig), "first tab");
                 HWND tabs = Win32WindowOf(frmCommPortConfig->pageMore);
                 // The second tab as a click selects it: the selection, then its notice.
                 SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
                 // TCM_SETCURSEL sends no notice, so the TCN_SELCHANGE header (sender, its control
                 // id, the code) is built here and sent to the tab control's parent, as a click
                 // would.
                 NMHDR note{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
                 SendMessageW(GetParent(tabs), WM_NOTIFY, note.idFrom, reinterpret_cast<LPARAM>(&note));
                 // Confirms that the page control followed the notice before the window is looked
                 // at.
                 EXPECT_EQ(frmCommPortConfig->pageMore->ActivePageIndex(), 1);
                 look(Win32WindowOf(frmCommPortConfig), "second tab");
                 Click(frmCommPortConfig->btnCancel);
             });
             dlg.Execute();
         }},
        {"text viewer", [](const Look& look) {
             // Modeless, so it is looked at directly and then deleted.
             auto* viewer = new TTextViewer(Application);
             viewer->Caption = "Reason For Update.txt";
             viewer->memText->SetText("Demo 2.0.0.0\r\n\r\n- The start window opens twice as fast.\r\n");
             viewer->Show();
             look(Win32WindowOf(viewer), "up");
             delete viewer;
         }},
        {"gallery", [](const Look& look) {
             // Besides its first state, the gallery is looked at with the result left by the
             // cancelled serial-port dialog; that caption becomes the state's name.
             auto* gallery = new TfrmGallery(Application);
             gallery->Show();
             look(Win32WindowOf(gallery), "up");
             // The longest result: the serial-port settings, cancelled.
             Later([] { Click(frmCommPortConfig->btnCancel); });
             Click(gallery->btnCommPort);
             look(Win32WindowOf(gallery), gallery->lblResult->Caption());
             delete gallery;
         }},
        {"message box", [](const Look& look) {
             // The hook hands over the system box's window; posting IDNO answers it and ends
             // MessageBox.
             WhenSystemDialogShows([&](HWND box) {
                 look(box, "question");
                 PostMessageW(box, WM_COMMAND, IDNO, 0);
             });
             Application->MessageBox(kLongPath, "Confirm", MB_YESNO | MB_ICONQUESTION);
         }},
        {"folder chooser", [](const Look& look) {
             TPathDialog dlg(Application);
             dlg.Title = "Select the folder of the installed application";
             dlg.ShowStatus = true;
             // The status text is set once the chooser shows, so the look sees it filled.
             dlg.OnShow = [&](TObject*) { dlg.SetStatusText("C:\\Program Files\\Northwind Tools\\Demo"); };
             WhenSystemDialogShows([&](HWND box) {
                 look(box, "up");
                 PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
             });
             dlg.Execute();
         }},
    };
    return forms;
}

// The parameter is the screen DPI, applied before each test builds any window.
class Win32FitTest : public Win32App, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        Win32App::SetUp();
        win32fit::SetScreenDpi(GetParam());
    }
};

// Each form is opened in turn; every fault FaultsOfShown reports for a state becomes its own
// failure, labelled with the state's name.
TEST_P(Win32FitTest, EveryWindowShowsItsTextsWhole) {
    const int dpi = GetParam();
    for (const FormCase& form : Forms()) {
        SCOPED_TRACE(form.Name);
        int looked = 0;
        form.Open([&](HWND window, const std::string& state) {
            ASSERT_NE(window, nullptr) << state;
            ++looked;
            for (const std::string& f : FaultsOfShown(window, dpi)) ADD_FAILURE() << state << ": " << f;
        });
        // A form whose look never ran would otherwise pass without being checked.
        EXPECT_GT(looked, 0) << "never shown";
    }
}

// 96 DPI is the usual 100% scale, and 192 is twice that.
INSTANTIATE_TEST_SUITE_P(Dpi, Win32FitTest, ::testing::Values(96, 192));

// The walker itself: a text made too long for its control is found, for each
// kind of control it measures.
TEST_F(Win32App, FitCheckFindsATextTooLongForItsControl) {
    // One control of each kind the walker measures, each given a short or empty text first, plus a
    // button that fits, so a clean start can be asserted before each text is lengthened.
    auto* form = new TForm(app.get());
    form->SetClientSize(300, 200);
    const std::string longText = "A caption far too long for the control it is given";
    auto* label = new TLabel(form);
    label->SetBounds(8, 8, 60, 13);
    label->AutoSize = false;
    auto* wrapped = new TLabel(form);
    wrapped->SetBounds(8, 24, 60, 26);
    wrapped->AutoSize = false;
    wrapped->WordWrap = true;
    auto* button = new TButton(form);
    button->SetBounds(8, 56, 75, 25);
    auto* check = new TCheckBox(form);
    check->SetBounds(8, 88, 75, 17);
    auto* edit = new TEdit(form);
    edit->SetBounds(8, 110, 75, 21);
    auto* group = new TRadioGroup(form);
    group->SetBounds(100, 8, 90, 80);
    group->Items.Assign(TStringList{"One", "Two"});
    auto* fine = new TButton(form);
    fine->SetBounds(200, 8, 90, 25);
    fine->Caption = "OK";
    form->Show();
    HWND window = Win32WindowOf(form);
    EXPECT_EQ(Faults(window, 96), std::vector<std::string>{});
    struct Case {
        const char* Kind;
        std::function<void()> Lengthen;
        const char* Found;
    };
    // Cases that set the text through SetWindowTextW bypass the model, so the renderer never
    // widens the control. In "outside" the button moves to x 250, and with its width of 90 it
    // reaches 340, past the form's client width of 300.
    const std::vector<Case> cases = {
        // The renderer widens a label or a check box to its text: such a
        // control whose window was not widened (a measuring fault), and a
        // label that grows out of its window.
        {"label", [&] { SetWindowTextW(Win32WindowOf(label), L"A caption far too long"); }, "text needs"},
        {"wrapped label", [&] { SetWindowTextW(Win32WindowOf(wrapped), L"A caption far too long for it"); },
         "wrapped text needs"},
        {"label out of its window", [&] { label->Caption = longText + " " + longText; }, "lies outside its window"},
        {"button", [&] { button->Caption = longText; }, "caption needs"},
        {"check box", [&] { SetWindowTextW(Win32WindowOf(check), L"A caption far too long"); },
         "caption beside its box needs"},
        {"edit", [&] { edit->Text = longText; }, "text needs"},
        {"group caption", [&] { group->Caption = longText; }, "group caption needs"},
        {"radio item", [&] { group->Items.Assign(TStringList{"One", longText}); }, "caption beside its box needs"},
        {"outside", [&] { fine->SetBounds(250, 8, 90, 25); }, "lies outside its parent"},
    };
    // Each case starts from the clean state, so only the fault it provokes can show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        // The native texts are cleared as well, since the cases that set them bypassed the model's
        // captions.
        SetWindowTextW(Win32WindowOf(label), L"");
        SetWindowTextW(Win32WindowOf(wrapped), L"");
        SetWindowTextW(Win32WindowOf(check), L"");
        label->Caption = wrapped->Caption = button->Caption = check->Caption = group->Caption = "";
        edit->Text = "";
        group->Items.Assign(TStringList{"One", "Two"});
        fine->SetBounds(200, 8, 90, 25);
        ASSERT_EQ(Faults(window, 96), std::vector<std::string>{});
        c.Lengthen();
        const std::vector<std::string> found = Faults(window, 96);
        // The lengthened text must yield some fault, and one of them must carry the phrase
        // expected for this kind of control.
        ASSERT_FALSE(found.empty());
        EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                [&](const std::string& f) { return f.find(c.Found) != std::string::npos; }))
            << ::testing::PrintToString(found);
    }
}

}  // namespace

// Every window of the dialog components, and the boxes, in real Qt widgets at
// twice the size (QT_SCALE_FACTOR=2, as on a high-density screen; the offscreen
// platform): each visible text fits the widget that draws it, and each widget
// lies inside its parent and its window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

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
#include "toolkit/qt/qtrenderer.h"
#include "toolkit/renderer.h"
#include "toolkit/textviewer.h"
#include "tests/toolkit/qt_fit.h"

namespace {

// Runs `f` once the next event loop (a modal run) is running.
void Soon(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

// Runs `f` with the modal window once one is up.
void WhenModalShows(std::function<void(QWidget*)> f) {
    // The timer polls every 20 milliseconds instead of firing once, because the modal window may
    // not be up and visible on the first pass. It stops and schedules its own deletion before
    // calling `f`, so `f` runs once.
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, f = std::move(f)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        f(modal);
    });
    timer->start();
}

const char* const kLongPath =
    "Destination Directory C:\\Program Files\\Northwind Tools\\Demo Application\\Backup\\Version 1.0.0.0 "
    "of the demo application\\ doesn't exists...\r\rDo you want to create the directory ?";

// Each window in each state the user can bring it to: `look(window, state)`
// is called while it shows.
using Look = std::function<void(QWidget*, const std::string&)>;
// Name labels the trace. Open shows the window, calls `look` once for each state, and leaves the
// window closed again.
struct FormCase {
    const char* Name;
    std::function<void(const Look&)> Open;
};

// The list is built once. Each queued Soon callback captures `look` by reference, which stays
// valid because it runs inside the modal call made later in the same lambda.
const std::vector<FormCase>& Forms() {
    static const std::vector<FormCase> forms = {
        {"about box", [](const Look& look) {
             TAboutBoxDlg about(Application);
             Soon([&] {
                 look(QtWidgetOf(frmAboutBox), "folded");
                 QTest::mouseClick(QtWidgetOf(frmAboutBox->btnMore), Qt::LeftButton);
                 look(QtWidgetOf(frmAboutBox), "unfolded");
                 QTest::mouseClick(QtWidgetOf(frmAboutBox->btnOK), Qt::LeftButton);
             });
             about.ShowMore("Serial number: 12345|Licensed to: Northwind Tools International");
         }},
        {"splash", [](const Look& look) {
             Soon([&] {
                 look(QtWidgetOf(frmSplashBox), "up");
                 QTest::keyClick(QtWidgetOf(frmSplashBox), Qt::Key_Escape);
             });
             // Construction returns only once Esc has closed the splash, and the carrier is
             // deleted at once after that.
             delete new TfrmSplashCarrier(Application, 0);   // up until Esc
         }},
        {"more info", [](const Look& look) {
             TMoreInfoDialog dlg(Application);
             Soon([&] {
                 look(QtWidgetOf(frmMoreInfo), "up");
                 QTest::mouseClick(QtWidgetOf(frmMoreInfo->btnClose), Qt::LeftButton);
             });
             dlg.Execute("Line one\nLine two");
         }},
        {"question", [](const Look& look) {
             TQuestionDialog dlg(Application);
             Soon([&] {
                 look(QtWidgetOf(frmQuestion), "edit");
                 QTest::keyClicks(QtWidgetOf(frmQuestion->edAnswer), "Alice");
                 QTest::mouseClick(QtWidgetOf(frmQuestion->btnOK), Qt::LeftButton);
             });
             // The second Ask reuses the same dialog with a choice list. Its default, "Dark blue",
             // names one of the choices.
             dlg.Ask("Which user account should the new version be installed for?", "");
             dlg.LoadChoices("Red,Green,\"Dark blue\"");
             Soon([&] {
                 look(QtWidgetOf(frmQuestion), "choices");
                 QTest::mouseClick(QtWidgetOf(frmQuestion->btnOK), Qt::LeftButton);
             });
             dlg.Ask("Which colour?", "Dark blue");
         }},
        {"progress", [](const Look& look) {
             TProgressDialog dlg(Application);
             // Progress is not modal, so `look` is called directly while the window shows, and no
             // callback is queued.
             dlg.Show("Copying C:\\Program Files\\Northwind Tools\\Demo\\Demo.exe", 0, 10);
             dlg.set_progress(4);
             look(QtWidgetOf(frmProgress), "copying");
             dlg.Hide();
         }},
        {"message", [](const Look& look) {
             TMessageDialog dlg(Application);
             for (const char* text : {"Done.", "First line\nSecond, much longer line of the message\nThird",
                                      "Copying the new files into the installed application folder, please wait "
                                      "until the copy has finished and the new version has been checked."}) {
                 dlg.set_message(text);
                 dlg.Show();
                 // The message text itself serves as the state name in the trace.
                 look(QtWidgetOf(frmMessage), text);
                 dlg.Hide();
             }
         }},
        {"serial port", [](const Look& look) {
             TComPortDialog dlg(Application);
             dlg.Title = "Serial Port";
             Soon([&] {
                 look(QtWidgetOf(frmCommPortConfig), "folded");
                 QTest::mouseClick(QtWidgetOf(frmCommPortConfig->btnMore), Qt::LeftButton);
                 QApplication::processEvents();
                 look(QtWidgetOf(frmCommPortConfig), "first tab");
                 auto* tabs = qobject_cast<QTabWidget*>(QtWidgetOf(frmCommPortConfig->pageMore));
                 ASSERT_NE(tabs, nullptr);
                 QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
                 QApplication::processEvents();
                 EXPECT_EQ(frmCommPortConfig->pageMore->ActivePageIndex(), 1);
                 look(QtWidgetOf(frmCommPortConfig), "second tab");
                 QTest::mouseClick(QtWidgetOf(frmCommPortConfig->btnCancel), Qt::LeftButton);
             });
             dlg.Execute();
         }},
        {"text viewer", [](const Look& look) {
             auto* viewer = new TTextViewer(Application);
             viewer->Caption = "Reason For Update.txt";
             viewer->memText->SetText("Demo 2.0.0.0\r\n\r\n- The start window opens twice as fast.\r\n");
             viewer->Show();
             look(QtWidgetOf(viewer), "up");
             delete viewer;
         }},
        {"gallery", [](const Look& look) {
             // Clicking btnCommPort opens the serial-port dialog modally, so the cancel click is
             // queued first. The result label's caption, the longest one, then becomes the second
             // state.
             auto* gallery = new TfrmGallery(Application);
             gallery->Show();
             look(QtWidgetOf(gallery), "up");
             // The longest result: the serial-port settings, cancelled.
             Soon([] { QTest::mouseClick(QtWidgetOf(frmCommPortConfig->btnCancel), Qt::LeftButton); });
             QTest::mouseClick(QtWidgetOf(gallery->btnCommPort), Qt::LeftButton);
             look(QtWidgetOf(gallery), gallery->lblResult->Caption());
             delete gallery;
         }},
        {"message box", [](const Look& look) {
             // The box is found by polling, not by a single queued shot. Return inside the loop
             // ends the handler after clicking "No", and the failure is added only when no button
             // matches.
             WhenModalShows([&](QWidget* box) {
                 look(box, "question");
                 for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
                     if (qtfit::Plain(b->text()) == "No") return QTest::mouseClick(b, Qt::LeftButton);
                 ADD_FAILURE() << "no button No";
             });
             Application->MessageBox(kLongPath, "Confirm", MB_YESNO | MB_ICONQUESTION);
         }},
        {"folder chooser", [](const Look& look) {
             // The status text is set from OnShow, so the chooser is checked with its status line
             // filled. Esc closes it.
             TPathDialog dlg(Application);
             dlg.Title = "Select the folder of the installed application";
             dlg.ShowStatus = true;
             dlg.OnShow = [&](TObject*) { dlg.SetStatusText("/usr/share/doc"); };
             WhenModalShows([&](QWidget* box) {
                 look(box, "up");
                 QTest::keyClick(box, Qt::Key_Escape);
             });
             dlg.Execute();
         }},
    };
    return forms;
}

class QtFitTest : public ::testing::Test {
protected:
    // The factor only takes effect if this suite creates the QApplication. The test below first
    // checks that the device pixel ratio really is 2.
    static void SetUpTestSuite() {
        // Before the application object: Qt reads the factor once.
        qputenv("QT_SCALE_FACTOR", "2");
        static int argc = 1;
        static char name[] = "qt_fit_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    // Each test gets a fresh TApplication, titled "Updater", on the shared QApplication.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "qt_fit_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<TApplication>();
        app->Title = "Updater";
        app->SetRenderer(MakeQtRenderer(argc, argv));
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<TApplication> app;
};

// `looked` counts the calls to `look`, so a window that never showed fails the check.
// processEvents runs before each walk so that layout has settled.
TEST_F(QtFitTest, EveryWindowShowsItsTextsWholeAtScaleFactorTwo) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0);
    for (const FormCase& form : Forms()) {
        SCOPED_TRACE(form.Name);
        int looked = 0;
        form.Open([&](QWidget* window, const std::string& state) {
            ASSERT_NE(window, nullptr) << state;
            ++looked;
            QApplication::processEvents();
            for (const std::string& f : qtfit::Faults(window)) ADD_FAILURE() << state << ": " << f;
        });
        EXPECT_GT(looked, 0) << "never shown";
    }
}

// The walker itself: a text made too long for its widget is found, for each
// kind of widget it measures.
TEST_F(QtFitTest, FitCheckFindsATextTooLongForItsWidget) {
    // A form with one widget of each kind must first walk clean. Each case then makes exactly one
    // text too long.
    auto* form = new TForm(app.get());
    form->SetClientSize(300, 200);
    auto* button = new TButton(form);
    button->SetBounds(8, 8, 75, 25);
    auto* check = new TCheckBox(form);
    check->SetBounds(8, 40, 75, 17);
    auto* edit = new TEdit(form);
    edit->SetBounds(8, 64, 75, 21);
    auto* group = new TRadioGroup(form);
    group->SetBounds(100, 8, 90, 80);
    group->Items.Assign(TStringList{"One", "Two"});
    auto* label = new TLabel(form);
    label->SetBounds(8, 100, 60, 13);
    form->Show();
    QWidget* window = QtWidgetOf(form);
    const std::string longText = "A caption far too long for the control it is given";
    QApplication::processEvents();
    ASSERT_EQ(qtfit::Faults(window), std::vector<std::string>{});
    struct Case {
        const char* Kind;
        std::function<void()> Lengthen;
    };
    const std::vector<Case> cases = {
        {"button", [&] { button->Caption = longText; }},
        // The renderer widens a check box to its text: one whose widget was
        // not widened (a measuring fault).
        {"check box", [&] { qobject_cast<QCheckBox*>(QtWidgetOf(check))->setText(QString::fromStdString(longText)); }},
        {"edit", [&] { edit->Text = longText; }},
        {"group caption", [&] { group->Caption = longText; }},
        {"radio item", [&] { group->Items.Assign(TStringList{"One", longText}); }},
        // The renderer widens a label to its text: a label that grows out of its window.
        {"label", [&] { label->Caption = longText + " " + longText; }},
        // A label whose widget was not widened (a measuring fault).
        {"label not widened", [&] { qobject_cast<QLabel*>(QtWidgetOf(label))->setText(QString::fromStdString(longText)); }},
    };
    // Every case resets all texts through the model, and also clears the check box's Qt text
    // directly, because one case sets that text past the model. This way each case starts from no
    // faults.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        qobject_cast<QCheckBox*>(QtWidgetOf(check))->setText({});
        button->Caption = check->Caption = group->Caption = label->Caption = "";
        edit->Text = "";
        group->Items.Assign(TStringList{"One", "Two"});
        QApplication::processEvents();
        ASSERT_EQ(qtfit::Faults(window), std::vector<std::string>{});
        c.Lengthen();
        QApplication::processEvents();
        // At least one fault must be reported for the lengthened widget.
        EXPECT_FALSE(qtfit::Faults(window).empty());
    }
}

}  // namespace

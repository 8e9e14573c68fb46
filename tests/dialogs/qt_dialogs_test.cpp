// The dialog components in real Qt windows on the offscreen platform: a PNG of
// every window, no text cut off, and the sizes the designs give.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QPlainTextEdit>
#include <QPointer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/aboutbox.h"
#include "dialogs/dlg_commportconfig.h"
#include "dialogs/dlg_message.h"
#include "dialogs/dlg_moreinfo.h"
#include "dialogs/dlg_progress.h"
#include "dialogs/dlg_question.h"
#include "dialogs/dlg_splash.h"
#include "toolkit/application.h"
#include "toolkit/qt/qtrenderer.h"
#include "toolkit/renderer.h"
#include "toolkit/textviewer.h"
#include "tests/toolkit/qt_fit.h"

namespace {

// Every visible text of the window fits its widget, and every visible widget
// lies inside its parent and the window.
void ExpectNoClippedText(QWidget* window) {
    // The ASSERT only leaves this helper. Each fault the walker reports becomes its own test
    // failure, so every clipped text is listed.
    ASSERT_NE(window, nullptr);
    for (const std::string& fault : qtfit::Faults(window)) ADD_FAILURE() << fault;
}

class QtDialogs : public testing::Test {
protected:
    // A single QApplication serves the whole suite and is created only if none exists yet. Its
    // argc and argv are static because QApplication keeps references to them for its lifetime.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "qt_dialogs_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    // The screenshot variable is set before the renderer is created and points into FShots, which
    // is where Shot looks for the saved images. Each test gets a fresh TApplication titled
    // "Updater".
    void SetUp() override {
        ASSERT_TRUE(FShots.isValid());
        setenv("UPDATER_SCREENSHOT_DIR", qPrintable(FShots.path()), 1);
        static int argc = 1;
        static char name[] = "qt_dialogs_test";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<TApplication>();
        FApp->Title = "Updater";
        FApp->SetRenderer(MakeQtRenderer(argc, argv));
    }
    // The application is destroyed first, while the screenshot variable is still set, and only
    // then is the variable removed.
    void TearDown() override {
        FApp.reset();
        unsetenv("UPDATER_SCREENSHOT_DIR");
    }

    // Runs `f` once the next event loop (a modal run) is running.
    static void Soon(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

    // The screenshot the renderer saved for the n-th showing of a window.
    QImage Shot(const std::string& form, int n = 1) const {
        // The file name is the form name, a dash, the showing count and ".png", for example
        // "frmQuestion-2.png" for the second showing. The QImage is null when no such file exists.
        return QImage(QDir(FShots.path()).filePath(QString::fromStdString(form + "-" + std::to_string(n) + ".png")));
    }

    // The client size a window was saved at equals its client area in the model.
    void ExpectShotOfClient(const std::string& name, int width, int height, int n = 1) {
        const QImage img = Shot(name, n);
        ASSERT_FALSE(img.isNull()) << name << " was not saved";
        EXPECT_EQ(img.width(), width) << name;
        EXPECT_EQ(img.height(), height) << name;
    }

    // QTemporaryDir deletes the folder and its screenshots when the fixture is destroyed.
    QTemporaryDir FShots;
    std::unique_ptr<TApplication> FApp;
};

// The first message shown is "Done.", so the first screenshot, "frmMessage-1", is the smallest
// window, at 240 by 46.
TEST_F(QtDialogs, MessageWindowFitsItsMessage) {
    auto* dlg = new TMessageDialog(Application);
    for (const char* text : {"Done.", "Copying the new files into the installed application folder, please wait "
                                      "until the copy has finished and the new version has been checked.",
                             "First line\nSecond, much longer line of the message\nThird"}) {
        SCOPED_TRACE(text);
        dlg->set_message(text);
        dlg->Show();
        ExpectNoClippedText(QtWidgetOf(frmMessage));
        dlg->Hide();
    }
    ExpectShotOfClient("frmMessage", 240, 46);   // the one-word message: the smallest window
}

TEST_F(QtDialogs, MoreInfoWindow) {
    auto* dlg = new TMoreInfoDialog(Application);
    int clientW = 0, clientH = 0;
    // This callback runs inside Execute's modal loop. After the resize and processEvents, the
    // button's left edge must be half the panel width minus 37: a panel 400 wide puts it at 163.
    // The Qt widget must agree with the model.
    Soon([&] {
        ExpectNoClippedText(QtWidgetOf(frmMoreInfo));
        clientW = frmMoreInfo->ClientWidth();
        clientH = frmMoreInfo->ClientHeight();
        // The user makes the window larger: the button stays centred.
        QtWidgetOf(frmMoreInfo)->windowHandle()->resize(400, 200);   // as the window manager resizes it
        QApplication::processEvents();
        EXPECT_EQ(frmMoreInfo->btnClose->Left(), frmMoreInfo->Panel1->Width() / 2 - 37);
        EXPECT_EQ(QtWidgetOf(frmMoreInfo->btnClose)->geometry().left(), frmMoreInfo->btnClose->Left());
        QTest::mouseClick(QtWidgetOf(frmMoreInfo->btnClose), Qt::LeftButton);
    });
    // Execute returns the text with its line break dropped: "Line one\nLine two" becomes "Line
    // oneLine two". The client width is 275 - 8 = 267.
    EXPECT_EQ(dlg->Execute("Line one\nLine two"), "Line oneLine two");
    EXPECT_EQ(clientW, 275 - 8);
    ExpectShotOfClient("frmMoreInfo", clientW, clientH);
}

TEST_F(QtDialogs, ProgressWindow) {
    auto* dlg = new TProgressDialog(Application);
    dlg->Show("Copying files", 0, 10);
    dlg->set_progress(4);
    ExpectNoClippedText(QtWidgetOf(frmProgress));
    dlg->Hide();
    ExpectShotOfClient("frmProgress", 289, 48);
}

// The first Ask has an empty default and gets "Alice" typed into its edit. The choice list has a
// quoted item with a space in it. The default "green" selects "Green" even though the case
// differs, and Key_Down then moves the choice to "Dark blue". The two Asks give two screenshots.
TEST_F(QtDialogs, QuestionWindowWithEditAndWithChoices) {
    auto* dlg = new TQuestionDialog(Application);
    Soon([&] {
        ExpectNoClippedText(QtWidgetOf(frmQuestion));
        QTest::keyClicks(QtWidgetOf(frmQuestion->edAnswer), "Alice");
        QTest::mouseClick(QtWidgetOf(frmQuestion->btnOK), Qt::LeftButton);
    });
    EXPECT_EQ(dlg->Ask("What is your name?", ""), "Alice");
    dlg->LoadChoices("Red,Green,\"Dark blue\"");
    Soon([&] {
        ExpectNoClippedText(QtWidgetOf(frmQuestion));
        auto* combo = qobject_cast<QComboBox*>(QtWidgetOf(frmQuestion->cboChoices));
        ASSERT_NE(combo, nullptr);
        EXPECT_FALSE(combo->isEditable());
        EXPECT_EQ(combo->currentText().toStdString(), "Green");
        QTest::keyClick(combo, Qt::Key_Down);   // the next choice
        QTest::keyClick(QtWidgetOf(frmQuestion), Qt::Key_Return);
    });
    EXPECT_EQ(dlg->Ask("Which colour?", "green"), "Dark blue");
    ExpectShotOfClient("frmQuestion", 280, 77, 1);
    ExpectShotOfClient("frmQuestion", 280, 77, 2);
}

// Its constructor creates a splash owned by the form, which closes itself after SplashOnTime 100.
// The test below shows that construction does not return until the splash has closed.
class TfrmCarrier : public TForm {
public:
    explicit TfrmCarrier(TComponent* owner) : TForm(owner) {
        auto* splash = new TSplashDlg(this);
        splash->SplashOnTime = 100;   // closes by itself on the real clock
        FinishDesign();
    }
};

// The flags are read while the splash is up. Because the border is drawn inside the window, the
// test allows one pixel either way around the designed 296 by 114.
TEST_F(QtDialogs, SplashWithoutTitleBarClosesOnItsTimer) {
    bool checked = false;
    Soon([&] {
        QWidget* w = QtWidgetOf(frmSplashBox);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        ExpectNoClippedText(w);
        checked = true;
    });
    new TfrmCarrier(Application);   // returns once the splash has closed
    EXPECT_TRUE(checked);
    EXPECT_EQ(frmSplashBox, nullptr);
    // The client area as designed; the thin border is drawn inside the window.
    const QImage img = Shot("frmSplashBox");
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(img.width(), 295);
    EXPECT_LE(img.width(), 297);
    EXPECT_GE(img.height(), 113);
    EXPECT_LE(img.height(), 115);
}

// "More" unfolds the window to 300 minus its non-client height. Both tabs are clicked, 1 and then
// 0, and each one is checked for clipped text. The screenshot taken is the first showing, which is
// folded. It is compared with 130 minus the non-client height, and that height is taken from a new
// form with no owner because this dialog's window has been closed by then.
TEST_F(QtDialogs, SerialPortWindowFoldedAndUnfolded) {
    auto* dlg = new TComPortDialog(Application);
    dlg->Title = "Serial Port";
    Soon([&] {
        ExpectNoClippedText(QtWidgetOf(frmCommPortConfig));
        QTest::mouseClick(QtWidgetOf(frmCommPortConfig->btnMore), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(QtWidgetOf(frmCommPortConfig)->height(), 300 - frmCommPortConfig->NonClientHeight());
        auto* tabs = qobject_cast<QTabWidget*>(QtWidgetOf(frmCommPortConfig->pageMore));
        ASSERT_NE(tabs, nullptr);
        for (int page : {1, 0}) {
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(page).center());
            QApplication::processEvents();
            EXPECT_EQ(frmCommPortConfig->pageMore->ActivePageIndex(), page);
            ExpectNoClippedText(QtWidgetOf(frmCommPortConfig));
        }
        QTest::mouseClick(QtWidgetOf(frmCommPortConfig->btnOk), Qt::LeftButton);
    });
    EXPECT_TRUE(dlg->Execute());
    ExpectShotOfClient("frmCommPortConfig", 299, 130 - TfrmCommPortConfig(nullptr).NonClientHeight());
}

// The about box, folded and unfolded by a real click on "More".
TEST_F(QtDialogs, AboutBoxFoldedAndUnfolded) {
    // ShowMore runs modally, so the click and the Esc key must be queued before the call. Once the
    // box closes, `frmAboutBox` is null again.
    TAboutBoxDlg about(Application);
    bool unfolded = false;
    Soon([&] {
        ASSERT_NE(frmAboutBox, nullptr);
        ExpectNoClippedText(QtWidgetOf(frmAboutBox));
        QTest::mouseClick(QtWidgetOf(frmAboutBox->btnMore), Qt::LeftButton);
        unfolded = frmAboutBox->memExtraInfo->Visible();
        ExpectNoClippedText(QtWidgetOf(frmAboutBox));
        QTest::keyClick(QtWidgetOf(frmAboutBox), Qt::Key_Escape);
    });
    about.ShowMore("Serial number: 12345|Licensed to: Northwind Tools");
    EXPECT_TRUE(unfolded);
    EXPECT_EQ(frmAboutBox, nullptr);
}

// The updater's own text window: its text whole, closed by a real click.
TEST_F(QtDialogs, TextViewerShowsItsTextAndCloses) {
    // The viewer is not modal, so it is driven directly. The QPointer becomes null if the widget
    // is deleted, and qWait lets a deferred close take effect. Either a deleted window or a hidden
    // one passes.
    auto* viewer = new TTextViewer(Application);
    viewer->Caption = "Reason For Update.txt";
    viewer->memText->SetText("Demo 2.0.0.0\r\n\r\n- The start window opens twice as fast.\r\n");
    viewer->Show();
    QWidget* window = QtWidgetOf(viewer);
    ExpectNoClippedText(window);
    EXPECT_EQ(window->windowTitle(), "Reason For Update.txt");
    EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(QtWidgetOf(viewer->memText))->isReadOnly());
    QPointer<QWidget> alive(window);
    QTest::mouseClick(QtWidgetOf(viewer->btnClose), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(alive.isNull() || !alive->isVisible());
}

// Every kind of message box, with a text of several lines: nothing cut.
TEST_F(QtDialogs, MessageBoxesOfEveryKind) {
    // The cast makes MB_YESNOCANCEL an unsigned like the OR'd values, so the braced list deduces a
    // single element type. A Return is queued before each MessageBox call because each box runs
    // its own modal loop.
    for (unsigned flags : {MB_OK | MB_ICONERROR, MB_YESNO | MB_ICONQUESTION, MB_RETRYCANCEL | MB_ICONWARNING,
                           MB_OKCANCEL | MB_ICONINFORMATION, unsigned(MB_YESNOCANCEL)}) {
        SCOPED_TRACE(flags);
        Soon([&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            ExpectNoClippedText(box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        Application->MessageBox("Destination Directory C:\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\ doesn't "
                                "exists...\r\rDo you want to create the directory ?",
                                "Confirm", flags);
    }
}

}  // namespace

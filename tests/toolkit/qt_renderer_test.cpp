// The Qt renderer through real widgets on the offscreen platform: user input
// reaches the model, model changes reach the widgets, modal runs end on their
// result.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <QTabBar>
#include <QTabWidget>

#include "tests/toolkit/qt_fixture.h"

namespace {

using Events = std::vector<std::string>;

// Show creates the widgets on demand: before it QtWidgetOf gives null for the form. Controls are
// children of the client area, not of the outer window, so their geometry is measured from the
// client area's top-left corner, exactly as designed.
TEST_F(QtRendererTest, FormGetsAWindowWhenFirstShownWithControlsAtDesignGeometry) {
    auto* form = new TTestForm(app.get());
    EXPECT_EQ(QtWidgetOf(form), nullptr);
    form->Show();
    QWidget* window = QtWidgetOf(form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Test Form");
    EXPECT_EQ(QtClientAreaOf(form)->size(), QSize(320, 200));
    auto* edit = WidgetOf<QLineEdit>(form->edPath);
    EXPECT_EQ(edit->parentWidget(), QtClientAreaOf(form));
    // Left 8, top 24, 200 wide, 21 high: the design values unchanged, so no frame or title bar
    // offset is added at the control level.
    EXPECT_EQ(edit->geometry(), QRect(8, 24, 200, 21));
    EXPECT_EQ(WidgetOf<QPushButton>(form->btnGo)->geometry(), QRect(216, 168, 75, 25));
    // A fixed single border cannot be resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // The 8-point face: 11 pixels, bold where the design says so.
    EXPECT_EQ(edit->font().pixelSize(), 11);
    // btnGo and btnCancel are both checked so that the bold flag is shown to follow each button's
    // design and is not set for the whole form.
    EXPECT_TRUE(WidgetOf<QPushButton>(form->btnGo)->font().bold());
    EXPECT_FALSE(WidgetOf<QPushButton>(form->btnCancel)->font().bold());
    // Glyph buttons carry their picture.
    EXPECT_FALSE(WidgetOf<QPushButton>(form->btnGo)->icon().isNull());
    EXPECT_FALSE(WidgetOf<QPushButton>(form->btnCancel)->icon().isNull());
}

// With no position given, QTest::mouseClick presses and releases at the widget's centre, so the
// click lands inside the button whatever its size.
TEST_F(QtRendererTest, ClickOnTheRealButtonReachesOnClick) {
    auto* form = new TTestForm(app.get());
    form->Show();
    QTest::mouseClick(WidgetOf<QPushButton>(form->btnGo), Qt::LeftButton);
    EXPECT_EQ(form->Events, Events{"btnGo click"});
}

// A double click on an image, a label or a memo reaches OnDblClick once,
// after one OnClick where the control has no click of its own in Qt; a single
// click reaches OnClick once. A disabled control and a disabled form get none.
TEST_F(QtRendererTest, RealClicksAndDoubleClicksReachOnClickAndOnDblClick) {
    auto* form = new TTestForm(app.get());
    auto* image = form->Add<TImage>("iIcon", 8, 120, 41, 33);
    auto* panel = form->Add<TPanel>("Panel1", 60, 120, 60, 33);
    // The same pair of handlers goes on four kinds of control, each logging the control's name, so
    // the log shows which control fired and in what order.
    for (TControl* c : std::vector<TControl*>{image, form->lblName, form->memNotes, panel}) {
        c->OnClick = [form, c](TObject*) { form->Log(c->Name + " click"); };
        c->OnDblClick = [form, c](TObject*) { form->Log(c->Name + " dblclick"); };
    }
    form->Show();
    struct Case {
        TControl* control;
        bool dbl;
        Events want;
    };
    const Case cases[] = {
        {image, true, {"iIcon click", "iIcon dblclick"}},
        {image, false, {"iIcon click"}},
        {form->lblName, true, {"lblName click", "lblName dblclick"}},
        {panel, false, {"Panel1 click"}},
        {form->memNotes, true, {"memNotes dblclick"}},   // a memo has no OnClick of its own here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->Name + (c.dbl ? " double" : " single"));
        form->Events.clear();
        QWidget* w = QtWidgetOf(c.control);
        ASSERT_NE(w, nullptr);
        // A plain text edit is a scroll area whose mouse input arrives at its viewport, so the
        // events are sent there; sent to the outer widget they would hit the frame.
        if (qobject_cast<QPlainTextEdit*>(w)) w = qobject_cast<QPlainTextEdit*>(w)->viewport();
        // A point near the top-left corner lies inside each of the controls tried, including the
        // 41 by 33 image.
        const QPoint at(5, 5);
        if (c.dbl) {
            QTest::mouseClick(w, Qt::LeftButton, {}, at);   // a double click starts with a click
            QTest::mouseDClick(w, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(w, Qt::LeftButton, {}, at);
        }
        EXPECT_EQ(form->Events, c.want);
        // Without this pause the first click of the next case could fall within the double-click
        // interval of this one, and Qt would pair them into a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);   // the next click starts afresh
    }
    form->Events.clear();
    // First the control itself is disabled and then re-enabled. After that only the form is
    // disabled, which shows that the form's state alone is enough to block input to an enabled
    // child.
    image->Enabled = false;
    QTest::mouseDClick(QtWidgetOf(image), Qt::LeftButton, {}, QPoint(5, 5));
    image->Enabled = true;
    form->Enabled = false;
    QTest::mouseDClick(QtWidgetOf(image), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(QtWidgetOf(form->lblName), Qt::LeftButton, {}, QPoint(5, 5));
    // None of the three clicks, whether single or double, may leave anything in the log.
    EXPECT_EQ(form->Events, Events{});
}

TEST_F(QtRendererTest, EnterPressesTheDefaultButtonAndEscTheCancelButton) {
    auto* form = new TTestForm(app.get());
    ShowActive(form);
    auto* edit = WidgetOf<QLineEdit>(form->edPath);
    // Giving a widget Qt focus must move the model's ActiveControl with it, which the next line
    // checks.
    edit->setFocus();
    EXPECT_EQ(form->ActiveControl, form->edPath);
    // Return is sent to the edit and still presses btnGo, the default button. Escape presses
    // btnCancel, the cancel button. The order of the log shows each key handled as it came.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(form->Events, (Events{"btnGo click", "btnCancel click"}));
}

TEST_F(QtRendererTest, EnterOnAFocusedButtonPressesThatButton) {
    auto* form = new TTestForm(app.get());
    ShowActive(form);
    auto* cancel = WidgetOf<QPushButton>(form->btnCancel);
    cancel->setFocus();
    // Only btnCancel is logged, so Enter on a focused button is not also passed on to the default
    // button btnGo.
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(form->Events, Events{"btnCancel click"});
}

TEST_F(QtRendererTest, KeysAControlLeavesReachOnKeyDownOnce) {
    // A form without default and cancel buttons hands Enter and Esc to
    // OnKeyDown, from whichever control has the focus.
    auto* form = new TTestForm(app.get());
    // Both flags are cleared so that Enter and Esc have no button to go to and must fall through
    // to the form's OnKeyDown.
    form->btnGo->Default = false;
    form->btnCancel->Cancel = false;
    std::vector<int> keys;
    // The key arrives by reference. Here it is only recorded, so every control's key reaches the
    // same vector.
    form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { keys.push_back(key); };
    auto* typed = form->Add<TComboBox>("cboBaud", 8, 72, 100, 21);
    auto* picked = form->Add<TComboBox>("cboPort", 112, 72, 100, 21);
    // csDropDownList makes a combo box that cannot be edited (the combo test checks isEditable).
    // The typed combo box keeps an editable line edit.
    picked->Style = csDropDownList;
    ShowActive(form);
    // In an editable combo box the keys go to its line edit, so the focus is set there rather than
    // on the combo box itself.
    QWidget* typedEdit = WidgetOf<QComboBox>(typed)->lineEdit();
    for (QWidget* w : {QtWidgetOf(form->edPath), QtWidgetOf(form->cbBackup), QtWidgetOf(form->btnGo), typedEdit,
                       QtWidgetOf(picked)}) {
        keys.clear();
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Escape);
        // Exactly one VK_ESCAPE is expected, so a key seen both by a child widget and by the form
        // is reported only once. The class name in the message identifies the failing widget.
        EXPECT_EQ(keys, std::vector<int>{VK_ESCAPE}) << w->metaObject()->className();
    }
    EXPECT_TRUE(form->Events.empty());
    // The button and the check box are left out of the Enter round. A focused button takes Enter
    // itself, as the previous test shows.
    for (QWidget* w : {QtWidgetOf(form->edPath), typedEdit, QtWidgetOf(picked)}) {
        keys.clear();
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(keys, std::vector<int>{VK_RETURN}) << w->metaObject()->className();
    }
}

TEST_F(QtRendererTest, EnterInAMemoIsANewLineNotTheDefaultButton) {
    auto* form = new TTestForm(app.get());
    ShowActive(form);
    auto* memo = WidgetOf<QPlainTextEdit>(form->memNotes);
    memo->setFocus();
    // keyClicks sends one key per character, so the memo goes through the same key handling as
    // real typing.
    QTest::keyClicks(memo, "one");
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "two");
    EXPECT_TRUE(form->Events.empty());
    ASSERT_EQ(form->memNotes->Lines.Count(), 2);
    EXPECT_EQ(form->memNotes->Lines[0], "one");
    // Qt holds the line break as one character, which would put its cursor at 7. The model counts
    // CR LF, so "one" (3) plus the break (2) plus "two" (3) gives 8.
    EXPECT_EQ(form->memNotes->Lines[1], "two");
    // The caret in the model's text counts CR LF for the line break.
    EXPECT_EQ(form->memNotes->SelStart(), 8);
}

TEST_F(QtRendererTest, TypingIntoTheEditUpdatesTheModelAndFiresOnChange) {
    auto* form = new TTestForm(app.get());
    form->Show();
    auto* edit = WidgetOf<QLineEdit>(form->edPath);
    // The C++ literal holds four characters, C, colon, backslash and A. Each key changes the text
    // once, hence the four growing change events below.
    QTest::keyClicks(edit, "C:\\A");
    EXPECT_EQ(form->edPath->Text(), "C:\\A");
    EXPECT_EQ(form->Events, (Events{"edPath change C", "edPath change C:", "edPath change C:\\", "edPath change C:\\A"}));
}

TEST_F(QtRendererTest, ModelChangesReachTheWidgets) {
    auto* form = new TTestForm(app.get());
    form->Show();
    form->edPath->Text = "C:\\Program Files\\Demo";
    form->cbBackup->Checked = true;
    form->btnGo->Enabled = false;
    // The ampersand is passed through unchanged. QPushButton uses it as the mnemonic marker, as
    // the model's caption does.
    form->btnCancel->Caption = "&Quit";
    form->memNotes->Lines.Add("first");
    form->memNotes->Lines.Add("second");
    form->lblName->Visible = false;
    form->Caption = "Renamed";
    EXPECT_EQ(WidgetOf<QLineEdit>(form->edPath)->text(), "C:\\Program Files\\Demo");
    EXPECT_TRUE(WidgetOf<QCheckBox>(form->cbBackup)->isChecked());
    EXPECT_FALSE(WidgetOf<QPushButton>(form->btnGo)->isEnabled());
    EXPECT_EQ(WidgetOf<QPushButton>(form->btnCancel)->text(), "&Quit");
    // The model's two lines come out joined by a single "\n" in the widget, with no CR.
    EXPECT_EQ(WidgetOf<QPlainTextEdit>(form->memNotes)->toPlainText(), "first\nsecond");
    EXPECT_FALSE(WidgetOf<QLabel>(form->lblName)->isVisible());
    EXPECT_EQ(QtWidgetOf(form)->windowTitle(), "Renamed");
    // Model changes are not user input: no events.
    EXPECT_TRUE(form->Events.empty());
    // A disabled default button is not pressed by Enter.
    QTest::keyClick(WidgetOf<QLineEdit>(form->edPath), Qt::Key_Return);
    // btnGo was disabled at the top of this test, so Return in the edit must log nothing.
    EXPECT_TRUE(form->Events.empty());
}

TEST_F(QtRendererTest, ControlAddedAfterShowGetsItsWidget) {
    auto* form = new TTestForm(app.get());
    form->Show();
    // The control is added after the form already has its window, so its widget must be created
    // and shown at once, without another Show.
    auto* late = form->Add<TButton>("btnLate", 8, 130, 75, 25);
    late->Caption = "Late";
    auto* w = WidgetOf<QPushButton>(late);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->text(), "Late");
    // Deleting the model control breaks its link to a widget, and QtWidgetOf then gives null.
    delete late;
    EXPECT_EQ(QtWidgetOf(late), nullptr);
}

TEST_F(QtRendererTest, CheckBoxClickSetsCheckedBeforeOnClick) {
    auto* form = new TTestForm(app.get());
    form->Show();
    // The point near the left edge lands on the check indicator. Two clicks turn the box on and
    // then off again.
    QTest::mouseClick(WidgetOf<QCheckBox>(form->cbBackup), Qt::LeftButton, {}, QPoint(5, 8));
    QTest::mouseClick(WidgetOf<QCheckBox>(form->cbBackup), Qt::LeftButton, {}, QPoint(5, 8));
    // The logged "on" and "off" are the states the handler saw, which shows that Checked had
    // already changed when OnClick ran.
    EXPECT_EQ(form->Events, (Events{"cbBackup on", "cbBackup off"}));
    EXPECT_FALSE(form->cbBackup->Checked());
}

TEST_F(QtRendererTest, ModalRunEndsOnTheButtonsModalResult) {
    auto* form = new TTestForm(app.get());
    form->btnGo->ModalResult = mrOk;
    // ShowModal does not return until the run ends, so the click has to be queued through Soon
    // before the call and happen while the modal window is up.
    Soon([&] {
        EXPECT_TRUE(QtWidgetOf(form)->isVisible());
        EXPECT_TRUE(QtWidgetOf(form)->isModal());
        QTest::mouseClick(WidgetOf<QPushButton>(form->btnGo), Qt::LeftButton);
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_FALSE(QtWidgetOf(form)->isVisible());
    // The close entry comes after the click: the button's ModalResult ends the run by closing the
    // form once its handler has finished.
    EXPECT_EQ(form->Events, (Events{"btnGo click", "close"}));
}

TEST_F(QtRendererTest, EscEndsAModalRunThroughTheCancelButton) {
    auto* form = new TTestForm(app.get());
    form->btnCancel->ModalResult = mrCancel;
    // Escape is sent to the window itself, not to a child, and still reaches the cancel button.
    Soon([&] { QTest::keyClick(QtWidgetOf(form), Qt::Key_Escape); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(form->Events, (Events{"btnCancel click", "close"}));
}

TEST_F(QtRendererTest, TimerTickEndsASplashLikeModalRun) {
    auto* form = new TTestForm(app.get());
    auto* timer = new TTimer(form);
    // 20 ms, short enough that the modal run ends quickly.
    timer->SetInterval(20);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) {
        ++ticks;
        // The timer is stopped before Close, so no second tick can arrive before the run is over.
        // That is why ticks is checked to be exactly 1.
        timer->SetEnabled(false);
        form->Close();
    };
    // No button set a ModalResult, and Close alone ends the run with mrCancel.
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(ticks, 1);
}

TEST_F(QtRendererTest, CloseBoxGoesToTheModelAndIsRefusedWithoutSystemMenu) {
    auto* form = new TTestForm(app.get());
    form->Show();
    QWidget* window = QtWidgetOf(form);
    // The first round, with the default border icons, takes the close box to OnClose and hides the
    // form both in the model and on screen.
    PressCloseBox(window);
    EXPECT_EQ(form->Events, Events{"close"});
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(window->isVisible());

    form->Events.clear();
    // Clearing BorderIcons removes the system menu. The window must then lose its close button
    // hint and turn down the close request.
    form->BorderIcons = 0;
    form->Show();
    EXPECT_FALSE(QtWidgetOf(form)->windowFlags() & Qt::WindowCloseButtonHint);
    PressCloseBox(QtWidgetOf(form));
    EXPECT_TRUE(form->Events.empty());
    // The refused close leaves no "close" entry, and the form stays visible in the model as well
    // as on screen.
    EXPECT_TRUE(form->Visible());
    EXPECT_TRUE(QtWidgetOf(form)->isVisible());
}

TEST_F(QtRendererTest, UserResizeOfASizeableFormReachesTheModel) {
    auto* form = new TTestForm(app.get());
    // Only a sizeable border lets the window be resized; fixed borders get equal minimum and
    // maximum sizes.
    form->BorderStyle = bsSizeable;
    form->SetClientSize(320, 200);
    auto* panel = new TPanel(form);
    panel->Align = alBottom;
    // The panel is 41 high and aligned to the bottom. After the resize to 400 by 300 it should
    // span the full width 400 at y = 300 - 41 = 259.
    panel->Height = 41;
    form->Show();
    form->Events.clear();
    // The QWindow is resized, as the comment says, and processEvents then delivers the resulting
    // resize to the widgets and the model.
    QtWidgetOf(form)->windowHandle()->resize(400, 300);   // as the window manager resizes it
    QApplication::processEvents();
    EXPECT_EQ(form->ClientWidth(), 400);
    EXPECT_EQ(form->ClientHeight(), 300);
    // Exactly one resize event: the size the model takes on from the window does not fire OnResize
    // a second time.
    EXPECT_EQ(form->Events, Events{"resize"});
    // The aligned panel followed, in the model and on screen.
    EXPECT_EQ(QtWidgetOf(panel)->geometry(), QRect(0, 259, 400, 41));
}

TEST_F(QtRendererTest, FormWithoutTitleBarKeepsItsClientSize) {
    // As the splash box does: the title bar goes in OnShow and the outer
    // height shrinks by the caption height.
    auto* form = new TTestForm(app.get());
    // The client size of 295 by 113 is what the window has to keep after the title bar is removed.
    form->SetClientSize(295, 113);
    form->BorderIcons = 0;
    form->FormStyle = fsStayOnTop;
    form->OnShow = [form](TObject*) {
        form->TitleBar = false;
        // OnShow runs while the form is being shown. The height has to drop by the caption height
        // at the same moment the title bar goes, or the client area would grow by that amount.
        form->Height = form->Height() - TSystemMetrics::CaptionHeight;
    };
    form->Show();
    auto* window = QtWidgetOf(form);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // One pixel of border on each side: 295 + 2 = 297 wide and 113 + 2 = 115 high, as the next
    // check expects.
    EXPECT_EQ(QtClientAreaOf(form)->size(), QSize(295, 113));
    // The thin border is drawn around the client area.
    EXPECT_EQ(window->size(), QSize(297, 115));
    const QImage shot = window->grab().toImage();
    // (0, 0) and (296, 114) are the first and last pixels of the 297 by 115 window, so both
    // corners must show the border in the palette's text colour.
    EXPECT_EQ(shot.pixelColor(0, 0), window->palette().color(QPalette::WindowText));
    EXPECT_EQ(shot.pixelColor(296, 114), window->palette().color(QPalette::WindowText));
}

TEST_F(QtRendererTest, BorderStylesAndIconsGiveTheWindowFlags) {
    struct Case {
        TBorderStyle style;
        unsigned icons;
        bool tool, closeBox, minBox, fixed;
    };
    // Each row gives the expected tool type, close box, minimise box and fixed size. bsDialog
    // drops the minimise box even though biMinimize is asked for, and bsToolWindow with no icons
    // gets no close box.
    const Case cases[] = {
        {bsSingle, biSystemMenu | biMinimize, false, true, true, true},
        {bsDialog, biSystemMenu | biMinimize, false, true, false, true},
        {bsSizeable, biSystemMenu, false, true, false, false},
        {bsToolWindow, 0, true, false, false, true},
        {bsSizeToolWin, biSystemMenu, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        auto* form = new TTestForm(app.get());
        form->BorderStyle = c.style;
        form->BorderIcons = c.icons;
        form->Show();
        QWidget* w = QtWidgetOf(form);
        EXPECT_EQ(w->windowType() == Qt::Tool, c.tool);
        EXPECT_EQ(bool(w->windowFlags() & Qt::WindowCloseButtonHint), c.closeBox);
        EXPECT_EQ(bool(w->windowFlags() & Qt::WindowMinimizeButtonHint), c.minBox);
        EXPECT_EQ(w->minimumSize() == w->maximumSize(), c.fixed);
        // Each form is deleted inside the loop, so the windows of earlier rows do not stay open
        // alongside later ones.
        delete form;
    }
}

TEST_F(QtRendererTest, WindowsAreCentredAsTheirPositionSays) {
    TTestForm* main = nullptr;
    // CreateForm makes this form the application's main form, which is the form poMainFormCenter
    // later centres on.
    app->CreateForm(main);
    main->Position = poDesigned;
    main->Left = 40;
    main->Top = 30;
    main->Show();
    EXPECT_EQ(QtWidgetOf(main)->pos(), QPoint(40, 30));

    // The available geometry leaves out the areas the desktop reserves. Centring is measured
    // within it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto* centred = new TTestForm(app.get());
    centred->Show();
    // Integer division places the form. For example, a screen starting at 0 and 1024 wide with a
    // form 336 wide gives Left = 0 + (1024 - 336) / 2 = 344.
    EXPECT_EQ(centred->Left(), screen.left() + (screen.width() - centred->Width()) / 2);
    EXPECT_EQ(centred->Top(), screen.top() + (screen.height() - centred->Height()) / 2);
    EXPECT_EQ(QtWidgetOf(centred)->pos(), QPoint(centred->Left(), centred->Top()));

    auto* over = new TTestForm(app.get());
    // Centring on the main form uses the main window's frame geometry, title bar and border
    // included, not only its client area.
    over->Position = poMainFormCenter;
    over->SetClientSize(100, 50);
    over->Show();
    const QRect mainFrame = QtWidgetOf(main)->frameGeometry();
    EXPECT_EQ(over->Left(), mainFrame.left() + (mainFrame.width() - over->Width()) / 2);
    EXPECT_EQ(over->Top(), mainFrame.top() + (mainFrame.height() - over->Height()) / 2);
}

TEST_F(QtRendererTest, TabOrderFollowsTheDesign) {
    auto* form = new TTestForm(app.get());
    ShowActive(form);
    // edPath (0), btnCancel (1), btnGo (2), then the rest in creation order.
    auto* edit = WidgetOf<QLineEdit>(form->edPath);
    // Showing the form active gives the focus to the control first in tab order, not the one first
    // created.
    EXPECT_TRUE(edit->hasFocus()) << "the first control in tab order has the focus";
    EXPECT_EQ(edit->nextInFocusChain(), WidgetOf<QPushButton>(form->btnCancel));
    EXPECT_EQ(WidgetOf<QPushButton>(form->btnCancel)->nextInFocusChain(), WidgetOf<QPushButton>(form->btnGo));
    // Tab follows the focus chain set from the design, and ActiveControl must follow the focus to
    // btnCancel.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(form->ActiveControl, form->btnCancel);
    // The model moves the focus too.
    form->cbBackup->SetFocus();
    EXPECT_TRUE(WidgetOf<QCheckBox>(form->cbBackup)->hasFocus());
}

TEST_F(QtRendererTest, ComboRadioAndPagesWriteUserChoicesBack) {
    auto* form = new TTestForm(app.get());
    auto* combo = form->Add<TComboBox>("cboPort", 8, 72, 100, 21);
    combo->Style = csDropDownList;
    combo->Items.Add("COM1");
    combo->Items.Add("COM2");
    // The index is set before OnChange is assigned, so this setup is not counted in comboChanges.
    combo->SetItemIndex(0);
    int comboChanges = 0;
    combo->OnChange = [&](TObject*) { ++comboChanges; };
    auto* typed = form->Add<TComboBox>("cboBaud", 112, 72, 100, 21);
    typed->Items.Add("9600");
    typed->Items.Add("19200");
    auto* pages = form->Add<TPageControl>("pcPages", 8, 100, 200, 60);
    for (const char* caption : {"First", "Second"}) {
        // Each sheet is owned by the form but parented to the page control. The order of SetParent
        // calls becomes the order of the tabs, with "Second" at index 1.
        auto* sheet = new TTabSheet(form);
        sheet->Caption = caption;
        sheet->SetParent(pages);
    }
    auto* radio = new TRadioGroup(form);
    radio->Name = "rgParity";
    radio->SetBounds(216, 72, 96, 80);
    radio->Caption = "Parity";
    radio->Items.Add("None");
    radio->Items.Add("Odd");
    radio->Items.Add("Even");
    int radioClicks = 0;
    radio->OnClick = [&](TObject*) { ++radioClicks; };
    form->Show();

    auto* box = WidgetOf<QComboBox>(combo);
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(box->currentText(), "COM1");
    // Down on a combo box that cannot be edited moves to the next item without opening the list.
    // The model index, its text and a single OnChange must all follow.
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(combo->Text(), "COM2");
    EXPECT_EQ(comboChanges, 1);

    auto* typedBox = WidgetOf<QComboBox>(typed);
    ASSERT_TRUE(typedBox->isEditable());
    // Typing text equal to an item, "19200", must also select that item, index 1, not only set the
    // text.
    QTest::keyClicks(typedBox->lineEdit(), "19200");
    EXPECT_EQ(typed->Text(), "19200");
    EXPECT_EQ(typed->ItemIndex(), 1);

    auto* tabs = WidgetOf<QTabWidget>(pages);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), "Second");
    // The click goes to the centre of the second tab's rectangle on the tab bar, where a user
    // would press.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    // Setting the page in the model must move the widget's current tab back to 0.
    pages->ActivePageIndex = 0;
    EXPECT_EQ(tabs->currentIndex(), 0);

    auto* group = WidgetOf<QGroupBox>(radio);
    EXPECT_EQ(group->title(), "Parity");
    QList<QRadioButton*> buttons = group->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 3);
    // No ItemIndex was given, so no radio button may start checked.
    EXPECT_FALSE(buttons[0]->isChecked() || buttons[1]->isChecked() || buttons[2]->isChecked());
    QTest::mouseClick(buttons[2], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(radio->ItemIndex(), 2);
    EXPECT_EQ(radioClicks, 1);
    // Qt will not uncheck the checked button of an exclusive group through setChecked(false)
    // alone, so this checks that -1 still leaves no button checked.
    radio->SetItemIndex(-1);
    EXPECT_FALSE(buttons[2]->isChecked());
}

TEST_F(QtRendererTest, ProgressBarAndGaugeShowTheModelsPosition) {
    auto* form = new TTestForm(app.get());
    auto* bar = form->Add<TProgressBar>("ProgressBar1", 8, 130, 200, 13);
    auto* gauge = form->Add<TCGauge>("pbProgress", 8, 146, 200, 20);
    form->Show();
    bar->SetPosition(40);
    EXPECT_EQ(WidgetOf<QProgressBar>(bar)->value(), 40);
    gauge->SetMaxValue(60);
    // 30 of 60 is half. On the 200-pixel-wide gauge the fill ends near x = 100, so 10 and 95 lie
    // in the fill and 105 and 190 beyond it. Row 3 keeps the probes above the centred text.
    gauge->SetProgress(30);   // 50 %
    const QImage img = QtWidgetOf(gauge)->grab().toImage();
    const QColor fill = QtWidgetOf(gauge)->palette().color(QPalette::Highlight);
    // Filled to the middle, white beyond; the text sits in the centre.
    EXPECT_EQ(img.pixelColor(10, 3), fill);
    EXPECT_EQ(img.pixelColor(95, 3), fill);
    EXPECT_EQ(img.pixelColor(105, 3), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(190, 3), QColor(Qt::white));
}

TEST_F(QtRendererTest, MessageBoxButtonsAndEscapeAnswerAsTheSystemDoes) {
    struct Case {
        unsigned flags;
        QStringList buttons;
        const char* press;   // a button's text, or "Esc"
        int answer;
    };
    // A box with OK alone answers Esc with IDOK. Boxes with Cancel answer Esc with IDCANCEL. Yes
    // and No carry an ampersand for their mnemonic.
    const Case cases[] = {
        {MB_OK, {"OK"}, "Esc", IDOK},
        {MB_OKCANCEL, {"OK", "Cancel"}, "Esc", IDCANCEL},
        {MB_OKCANCEL, {"OK", "Cancel"}, "OK", IDOK},
        {MB_YESNOCANCEL, {"&Yes", "&No", "Cancel"}, "Esc", IDCANCEL},
        {MB_YESNO, {"&Yes", "&No"}, "&No", IDNO},
        {MB_YESNO, {"&Yes", "&No"}, "&Yes", IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.press) + " " + std::to_string(c.flags));
        QString title, text;
        QStringList seen;
        bool iconless = false;
        Soon([&] {
            // While the box runs its own loop it is the active modal widget, which is how the
            // queued lambda finds it.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            iconless = box->icon() == QMessageBox::NoIcon;
            for (QAbstractButton* b : box->buttons()) seen << b->text();
            if (std::string(c.press) == "Esc") QTest::keyClick(box, Qt::Key_Escape);
            else ClickButton(box, c.press);
        });
        EXPECT_EQ(app->MessageBox("Do you want to go on?", "Update", c.flags), c.answer);
        EXPECT_EQ(title, "Update");
        EXPECT_EQ(text, "Do you want to go on?");
        EXPECT_TRUE(iconless);
        // Sorting both lists compares the sets of button texts and ignores the order the box lays
        // them out in.
        seen.sort();
        QStringList want = c.buttons;
        want.sort();
        EXPECT_EQ(seen, want);
    }
}

// With no Cancel button, neither Esc nor the close box may answer a Yes/No box. stillUp records
// that it was still shown after both, and Yes then ends it with IDYES.
TEST_F(QtRendererTest, EscDoesNotAnswerAYesNoBox) {
    bool stillUp = false;
    Soon([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
        PressCloseBox(box);
        stillUp = box->isVisible();
        ClickButton(box, "&Yes");
    });
    EXPECT_EQ(app->MessageBox("Launch?", "Launch New Version", MB_YESNO), IDYES);
    EXPECT_TRUE(stillUp);
}

// While the program works and repaints a window (a copy), another window that
// takes input can still be read, scrolled by the wheel and the keys; but no
// handler runs: a click on its button, Esc to it, its close box, the wheel
// over its combo box and a timer tick are dropped, not run inside the work
// and not kept for after it.
// (Posted events: QTest delivers at once, not while the work repaints.)
TEST_F(QtRendererTest, DuringWorkAWindowCanBeScrolledButNoHandlerRuns) {
    auto* main = new TTestForm(app.get());
    auto* viewer = new TTestForm(app.get());
    // The viewer is placed at its designed position, not centred.
    viewer->Position = poDesigned;
    viewer->memNotes->ReadOnly = true;
    // 200 lines make the read-only memo taller than its view, so its scroll bar has a range to
    // move through; the assertion below checks this.
    for (int i = 0; i < 200; ++i) viewer->memNotes->Lines.Add("line " + std::to_string(i));
    auto* combo = viewer->Add<TComboBox>("cboPort", 8, 72, 100, 21);
    combo->Style = csDropDownList;
    combo->Items.Add("COM1");
    combo->Items.Add("COM2");
    combo->SetItemIndex(0);
    combo->OnChange = [viewer](TObject*) { viewer->Log("cboPort change"); };
    auto* timer = new TTimer(viewer);
    // A 1 ms interval means ticks would certainly fall inside the work if they were let through.
    timer->SetInterval(1);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    main->Show();
    viewer->Show();
    auto* memo = WidgetOf<QPlainTextEdit>(viewer->memNotes);
    QScrollBar* bar = memo->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // -1 marks values the work handler has not yet written, so a handler that never ran cannot
    // pass as a result of 0.
    int wheeled = -1, keyed = -1, ticksDuringWork = -1;
    bool keyedToEnd = false;
    main->btnGo->OnClick = [&](TObject*) {
        main->Enabled = false;
        // The count is reset at the start of the work, so ticksDuringWork counts only ticks
        // delivered inside it.
        ticks = 0;
        // postEvent takes ownership of each event allocated with new, and Qt deletes it after
        // delivery.
        auto post = [](QWidget* to, QEvent* e) { QCoreApplication::postEvent(to, e); };
        const QPointF at(10, 10);
        // A delta of -120 is one wheel notch downward over the memo's viewport.
        post(memo->viewport(), new QWheelEvent(at, memo->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
        QWidget* go = QtWidgetOf(viewer->btnGo);
        // A press followed by a release posted to the viewer's btnGo makes up a click. The test
        // expects it to be dropped.
        post(go, new QMouseEvent(QEvent::MouseButtonPress, at, go->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                                 Qt::NoModifier));
        post(go, new QMouseEvent(QEvent::MouseButtonRelease, at, go->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                 Qt::NoModifier));
        post(QtWidgetOf(viewer), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        post(QtWidgetOf(viewer), new QCloseEvent());
        QWidget* box = QtWidgetOf(combo);
        // A wheel notch over the drop-down list would normally change its item; the last check of
        // the test shows that it did not.
        post(box, new QWheelEvent(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false));
        // The posted events are handled within these repaints, and wheeled then shows whether the
        // memo scrolled during the work.
        for (int i = 0; i < 5; ++i) {
            main->Repaint();
            QTest::qSleep(5);
        }
        wheeled = bar->value();
        // Ctrl+End moves the memo's cursor to the end of the text and scrolls there, so keyed must
        // come out larger than wheeled.
        post(memo, new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier));
        main->Repaint();
        keyed = bar->value();
        keyedToEnd = memo->textCursor().atEnd();
        ticksDuringWork = ticks;
        main->Enabled = true;
    };
    // The click runs the whole work handler before returning. The 50 ms wait afterwards lets the
    // normal loop run, so timer ticks can resume and anything that was held back would show up in
    // viewer's log.
    QTest::mouseClick(WidgetOf<QPushButton>(main->btnGo), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_GT(wheeled, 0) << "the wheel did not scroll";
    EXPECT_TRUE(keyedToEnd) << "Ctrl+End did not reach the end";
    EXPECT_GT(keyed, wheeled);
    EXPECT_EQ(ticksDuringWork, 0);
    EXPECT_GT(ticks, 0) << "the timer stopped for good";
    // No click, Esc or close reached the viewer, not even after the work, and the form is still
    // visible.
    EXPECT_EQ(viewer->Events, Events{});
    EXPECT_TRUE(viewer->Visible());
    EXPECT_EQ(combo->ItemIndex(), 0);
}

TEST_F(QtRendererTest, ExceptionInAHandlerGoesToTheExceptionDisplay) {
    auto* form = new TTestForm(app.get());
    // The handler throws instead of handling the click. The test expects the message to end up in
    // a box, not to escape from QTest::mouseClick.
    form->btnGo->OnClick = [](TObject*) { throw Exception("The copy failed."); };
    form->Show();
    QString shown;
    Soon([&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            // The box is closed through its first button, so the loop that shows it returns and
            // the test goes on.
            QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        }
    });
    QTest::mouseClick(WidgetOf<QPushButton>(form->btnGo), Qt::LeftButton);
    EXPECT_EQ(shown, "The copy failed.");
}

TEST_F(QtRendererTest, RunLoopEndsWhenTheMainFormCloses) {
    TTestForm* form = nullptr;
    app->CreateForm(form);
    // btnCancel closes the main form, which must end Run and set Terminated.
    form->btnCancel->OnClick = [form](TObject*) { form->Close(); };
    Soon([&] { QTest::mouseClick(WidgetOf<QPushButton>(form->btnCancel), Qt::LeftButton); });
    app->Run();
    EXPECT_TRUE(app->Terminated);
    EXPECT_FALSE(QtWidgetOf(form)->isVisible());
}

TEST_F(QtRendererTest, FormDestroyedWhileShownTakesItsWindowAlong) {
    auto* form = new TTestForm(app.get());
    form->Show();
    // QPointer turns null when the QObject it points to is destroyed, so it can watch the widgets
    // without keeping them alive.
    QPointer<QWidget> window = QtWidgetOf(form);
    QPointer<QWidget> button = QtWidgetOf(form->btnGo);
    delete form;
    // Widgets whose deletion was deferred are destroyed here, so the check does not depend on
    // whether they went at once or through a deferred delete.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(button.isNull());
}

TEST_F(QtRendererTest, ReleaseInAClickHandlerFreesTheFormAfterTheEvent) {
    auto* form = new TTestForm(app.get());
    bool destroyed = false;
    auto* probe = new TLabel(form);
    struct Watch : TComponent {
        bool* flag;
        // The component is owned by the form, and its destructor sets the flag when the form frees
        // what it owns.
        Watch(TComponent* o, bool* f) : TComponent(o), flag(f) {}
        ~Watch() override { *flag = true; }
    };
    new Watch(form, &destroyed);
    (void)probe;
    form->btnGo->OnClick = [form](TObject*) {
        // Release is called inside the click handler, and the form must stay usable until the
        // handler returns; Log after Release depends on that. It is freed once the event is over,
        // before QTest::mouseClick returns.
        form->Release();
        form->Log("still alive inside the handler");
    };
    form->Show();
    QTest::mouseClick(WidgetOf<QPushButton>(form->btnGo), Qt::LeftButton);
    EXPECT_TRUE(destroyed);
}

// A small window of work in progress, as a copier shows one for each file: a
// label and a bar, and it never takes the focus.
class TWorkForm : public TForm {
public:
    // A 275 by 73 client area centred on the screen, holding a label and a bar, with ShowActivated
    // false so that showing it does not take the focus.
    explicit TWorkForm(TComponent* owner) : TForm(owner) {
        Name = "frmWork";
        Caption = "work";
        BorderStyle = bsSingle;
        SetClientSize(275, 73);
        Position = poScreenCenter;
        ShowActivated = false;
        lblFile = Add<TLabel>("lblFile", 8, 16, 48, 13);
        lblFile->Caption = "lblFile";
        pbDone = Add<TProgressBar>("pbDone", 8, 32, 257, 13);
        FinishDesign();
    }
    // Reports the class name "TWorkForm" through the ClassName override.
    const char* ClassName() const override { return "TWorkForm"; }
    TLabel* lblFile;
    TProgressBar* pbDone;
};

// One piece of work as a copier does it: its window shown, given its texts,
// its bar moved and repainted, then hidden and destroyed. `seen` gets the
// window and what it showed after the repaint.
struct WorkSeen {
    // A QPointer, so a window destroyed after DoWork returns reads as null instead of dangling.
    QPointer<QWidget> Window;
    bool Shown = false;
    QString Title, Label;
    // -1 until the bar's widget is found and read.
    int Bar = -1;
};
// Runs one piece of work from Show to delete. It reads the widgets after Repaint and before Hide,
// so the result shows what was on screen at that moment.
WorkSeen DoWork(TApplication* app, const std::string& file) {
    auto* work = new TWorkForm(app);
    work->Show();
    work->lblFile->Caption = file;
    work->Caption = " Working ";
    work->pbDone->SetPosition(100);
    work->Repaint();
    WorkSeen seen;
    seen.Window = QtWidgetOf(work);
    // Shown stays false when the form has no widget. The casts below leave Label and Bar at their
    // defaults when a widget is missing or of another type.
    seen.Shown = seen.Window && seen.Window->isVisible();
    if (seen.Window) seen.Title = seen.Window->windowTitle();
    if (auto* l = qobject_cast<QLabel*>(QtWidgetOf(work->lblFile))) seen.Label = l->text();
    if (auto* b = qobject_cast<QProgressBar*>(QtWidgetOf(work->pbDone))) seen.Bar = b->value();
    work->Hide();
    // The form is gone when this returns. The returned Window pointer is checked by the callers,
    // and the next test finds it still visible.
    delete work;
    return seen;
}

// Work windows shown one after another while the program works share one
// window, which shows each form's own state; it goes once the loop runs.
TEST_F(QtRendererTest, WorkWindowsOneAfterAnotherShareOneWindowUntilTheLoopRuns) {
    auto* main = new TTestForm(app.get());
    main->Show();
    std::vector<WorkSeen> seen;
    for (const char* file : {"a.dat", "b.dat", "c.dat"}) {
        // Each DoWork deletes its form, yet the window must still be up when the next one is
        // shown.
        seen.push_back(DoWork(app.get(), file));
        EXPECT_TRUE(seen.back().Window && seen.back().Window->isVisible()) << "gone before the next one came";
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].Shown);
        // Every piece of work reports the same window as the first, while Title, Bar and Label
        // show that form's own values.
        EXPECT_EQ(seen[i].Window, seen[0].Window) << "work " << i << " has a window of its own";
        EXPECT_EQ(seen[i].Title, " Working ");
        EXPECT_EQ(seen[i].Bar, 100);
    }
    EXPECT_EQ(seen[0].Label, "a.dat");
    EXPECT_EQ(seen[2].Label, "c.dat");
    // Letting the event loop run once is what makes the shared work window go.
    QCoreApplication::processEvents();
    EXPECT_TRUE(!seen[2].Window || !seen[2].Window->isVisible()) << "the work window stayed after the work";
    // A window that takes input goes at once when hidden.
    main->Hide();
    EXPECT_FALSE(QtWidgetOf(main)->isVisible());
}

// A box between two pieces of work comes up without the last work window, and
// so does any other window.
TEST_F(QtRendererTest, ABoxOrAWindowBetweenWorkWindowsComesWithoutTheLastOne) {
    auto* main = new TTestForm(app.get());
    main->Show();
    QPointer<QWidget> work = DoWork(app.get(), "a.dat").Window;
    ASSERT_TRUE(work && work->isVisible());
    // Looked at as the box shows, before its loop runs.
    struct OnShow : QObject {
        QPointer<QWidget> Work;
        int WorkShown = -1;
        bool eventFilter(QObject* o, QEvent* e) override {
            // The result is recorded as the box's Show event passes: 0 if the work window was
            // hidden, 1 if it was shown, -1 if no box showed.
            if (e->type() == QEvent::Show && qobject_cast<QMessageBox*>(o)) WorkShown = Work && Work->isVisible();
            // Returning false lets the Show event go on to the box unchanged.
            return false;
        }
    } onShow;
    onShow.Work = work;
    // The filter is installed on the application so it sees the box's Show event without knowing
    // the box in advance.
    qApp->installEventFilter(&onShow);
    Soon([&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) ClickButton(box, "OK");
    });
    app->MessageBox("Next?", "Confirm", MB_OK);
    qApp->removeEventFilter(&onShow);
    EXPECT_EQ(onShow.WorkShown, 0) << "the work window was still shown with the box";

    work = DoWork(app.get(), "b.dat").Window;
    ASSERT_TRUE(work && work->isVisible());
    auto* other = new TTestForm(app.get());
    // Showing an ordinary window while the work window is up must hide the work window as well.
    other->Show();
    EXPECT_TRUE(!work || !work->isVisible()) << "the work window stayed when another window came";
}

// A repaint paints what changed, at once, and nothing when nothing changed;
// the bar looks as the style's own progress bar does.
TEST_F(QtRendererTest, RepaintPaintsWhatChangedAtOnceAndNothingElse) {
    auto* work = new TWorkForm(app.get());
    work->Show();
    // The wait lets the first paints after Show finish, so they are not counted below.
    QTest::qWait(20);
    QWidget* bar = QtWidgetOf(work->pbDone);
    ASSERT_NE(bar, nullptr);
    struct Paints : QObject {
        int N = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++N;
            return false;
        }
    } paints;
    bar->installEventFilter(&paints);
    // Moving the bar and then repainting must paint it before Repaint returns; a paint left for
    // later would not be counted.
    work->pbDone->SetPosition(50);
    work->Repaint();
    EXPECT_GE(paints.N, 1) << "the moved bar was not painted by the repaint";
    paints.N = 0;
    work->Repaint();
    // The caption is set to the value it already has. The bar must not be repainted for that, nor
    // for the two repaints with nothing changed.
    work->lblFile->Caption = "lblFile";   // as it was
    work->Repaint();
    EXPECT_EQ(paints.N, 0) << "painted again with nothing changed";
    bar->removeEventFilter(&paints);

    // A plain QProgressBar with the same parent, geometry and value and no text. Its image must
    // match the bar's pixel for pixel.
    QProgressBar plain(bar->parentWidget());
    plain.setTextVisible(false);
    plain.setGeometry(bar->geometry());
    plain.setValue(50);
    EXPECT_EQ(bar->grab().toImage(), plain.grab().toImage());
}

// A window of the program other than the main one belongs to the main window
// (transient for it), so that the window manager keeps it above the main
// window and minimises the two together; a box belongs to the main window
// too, and comes up centred on it, not on the window shown last.
TEST_F(QtRendererTest, WindowsAndBoxesBelongToTheMainWindowAndBoxesAreCentredOnIt) {
    TTestForm* main = nullptr;
    app->CreateForm(main);
    main->Position = poDesigned;
    // The main form is moved to 40, 40 and keeps its size.
    main->SetBounds(40, 40, main->Width(), main->Height());
    ShowActive(main);
    auto* other = new TTestForm(app.get());
    other->Position = poDesigned;
    // The other window is placed far from the main one, so a box centred on it would land clearly
    // away from the main window's centre.
    other->SetBounds(600, 500, other->Width(), other->Height());
    ShowActive(other);   // the active window now, as the reason window is
    QWidget* mainWindow = QtWidgetOf(main);
    ASSERT_NE(QtWidgetOf(other)->windowHandle(), nullptr);
    // The window handle's transient parent must be the main window's handle, not merely a widget
    // parent.
    EXPECT_EQ(QtWidgetOf(other)->windowHandle()->transientParent(), mainWindow->windowHandle());

    QWidget* owner = nullptr;
    QPoint boxCentre, mainCentre = mainWindow->frameGeometry().center();
    Soon([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        owner = box->parentWidget();
        boxCentre = box->frameGeometry().center();
        ClickButton(box, "OK");
    });
    app->MessageBox("Create the folder?", "Confirm", MB_OKCANCEL);
    EXPECT_EQ(owner, mainWindow);
    // A tolerance of 2 in Manhattan length allows for the halving of odd frame sizes on each axis.
    EXPECT_LE((boxCentre - mainCentre).manhattanLength(), 2) << "box centre " << boxCentre.x() << "," << boxCentre.y()
                                                             << ", main window centre " << mainCentre.x() << ","
                                                             << mainCentre.y();
    // Deleting the other form here means its window is not left behind.
    delete other;
}

// Ctrl+C in a box copies its text as the program gave it: a long path, shown
// with break opportunities between its folders, comes out without them.
TEST_F(QtRendererTest, CtrlCInABoxCopiesTheTextAsGiven) {
    const std::string path = "C:\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\Help";
    QString copied, selected;
    bool selectable = false;
    Soon([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // The clipboard is cleared first, so text left from earlier cannot satisfy the check.
        QApplication::clipboard()->clear();
        // Ctrl+C goes to whichever widget in the box has the focus, or to the box itself when none
        // does.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : box;
        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
        copied = QApplication::clipboard()->text();
        // The text selected in the box and copied.
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        selectable = (label->textInteractionFlags() & Qt::TextSelectableByMouse) != 0;
        // The whole label text is selected and then copied. The result must be the message exactly
        // as given.
        label->setSelection(0, static_cast<int>(label->text().size()));
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        selected = QApplication::clipboard()->text();
        // No closes the box. The answer of the MessageBox call is not checked.
        ClickButton(box, "&No");
    });
    app->MessageBox("Create the folder " + path + "?", "Confirm", MB_YESNO);
    EXPECT_TRUE(copied.contains(QString::fromStdString("Create the folder " + path + "?"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains("Confirm")) << copied.toStdString();
    // Break opportunities added between the folders for display must not come out in the copy;
    // 0x200B, the zero-width space, is checked.
    EXPECT_FALSE(copied.contains(QChar(0x200B))) << "a zero-width space in the copied text";
    EXPECT_TRUE(selectable);
    EXPECT_EQ(selected.toStdString(), "Create the folder " + path + "?");
}

// A label of fixed width shortens a long path in its middle, keeping the
// drive and the file name; the model keeps the whole caption, and the hint
// shows it. The wrapping line under it starts without a blank.
TEST_F(QtRendererTest, ALongPathIsShortenedInItsMiddleAndItsHintShowsItWhole) {
    auto* form = new TTestForm(app.get());
    const std::string path = "C:\\Program Files\\A Vendor With A Long Name\\Some Product\\bin\\Demo.exe";
    // AutoSize is off, so the 150-pixel width holds. epPathEllipsis asks for the middle of the
    // path to be cut.
    form->lblName->AutoSize = false;
    form->lblName->Width = 150;
    form->lblName->EllipsisPosition = epPathEllipsis;
    form->lblName->Caption = path;
    form->lblName->Hint = path;
    form->lblName->ShowHint = true;
    form->Show();
    auto* label = WidgetOf<QLabel>(form->lblName);
    const QString shown = label->text();
    EXPECT_NE(shown.toStdString(), path);
    EXPECT_TRUE(shown.startsWith("C:\\Prog")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("Demo.exe")) << shown.toStdString();
    // U+2026, the ellipsis character, marks the place where the middle of the path was cut.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The shortened text is measured with the label's own font and must fit in the 150 pixels.
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(shown), 150);
    EXPECT_EQ(label->width(), 150);
    // Only the widget shows the shortened text; the model caption and the tooltip keep the full
    // path.
    EXPECT_EQ(form->lblName->Caption(), path);
    EXPECT_EQ(label->toolTip().toStdString(), path);
    // A short caption shows whole.
    form->lblName->Caption = "C:\\Demo.exe";
    // The short caption fits in 150 pixels and is shown unchanged, with no ellipsis added.
    EXPECT_EQ(label->text(), "C:\\Demo.exe");
    // The line under it, as the main window has it, starts without a blank.
    form->lblBold->AutoSize = false;
    form->lblBold->WordWrap = true;
    form->lblBold->Caption = " is not available.";
    // The widget drops the leading blank of the wrapped caption, while the model caption keeps it,
    // as the next line checks.
    EXPECT_EQ(WidgetOf<QLabel>(form->lblBold)->text(), "is not available.");
    EXPECT_EQ(form->lblBold->Caption(), " is not available.");
}

}  // namespace

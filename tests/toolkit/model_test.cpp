// The toolkit's model: ownership, forms, buttons and keys, closing, timers,
// gauges, lists and the application object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "tests/toolkit/headless_harness.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/exception.h"

namespace {

// Records what its owner tells it about its siblings.
class TWatcher : public TComponent {
public:
    using TComponent::TComponent;
    // Appends each notification as it arrives. Its owner reports the insertion and removal of the
    // other components it owns.
    void Notification(TComponent* c, TOperation op) override { seen.push_back({c, op}); }
    std::vector<std::pair<TComponent*, TOperation>> seen;
};

class TCounted : public TComponent {
public:
    // Holds a reference to the caller's counter, raising it on construction and lowering it on
    // destruction; the counter must outlive the object.
    TCounted(TComponent* owner, int& alive) : TComponent(owner), FAlive(alive) { ++FAlive; }
    ~TCounted() override { --FAlive; }

private:
    int& FAlive;
};

// A small dialog: a label, an edit, OK (default, mrOk) and Cancel (cancel, mrCancel).
class TTestDialog : public TForm {
public:
    // OK is Default, so Enter presses it, and Cancel is Cancel, so Esc presses it. Each hands its
    // ModalResult to the form.
    explicit TTestDialog(TComponent* owner) : TForm(owner) {
        Name = "dlgTest";
        Caption = "Test";
        BorderStyle = bsDialog;
        SetClientSize(200, 100);
        lblText = new TLabel(this);
        lblText->Name = "lblText";
        lblText->Caption = "Hello";
        edName = new TEdit(this);
        edName->Name = "edName";
        btnOk = new TButton(this);
        btnOk->Name = "btnOk";
        btnOk->Caption = "OK";
        btnOk->Default = true;
        btnOk->ModalResult = mrOk;
        btnCancel = new TButton(this);
        btnCancel->Name = "btnCancel";
        btnCancel->Caption = "Cancel";
        btnCancel->Cancel = true;
        btnCancel->ModalResult = mrCancel;
        FinishDesign();
    }
    TLabel* lblText;
    TEdit* edName;
    TButton* btnOk;
    TButton* btnCancel;
};

using Model = HeadlessApp;

TEST_F(Model, OwnerDestroysOwnedComponentsAndNotifiesSiblings) {
    int alive = 0;
    auto* owner = new TComponent(nullptr);
    auto* watcher = new TWatcher(owner);
    auto* a = new TCounted(owner, alive);
    auto* b = new TCounted(owner, alive);
    EXPECT_EQ(alive, 2);
    // Two inserts, for a and b; the watcher is not told about its own insertion.
    ASSERT_EQ(watcher->seen.size(), 2u);
    EXPECT_EQ(watcher->seen[0].first, a);
    EXPECT_EQ(watcher->seen[0].second, opInsert);
    // Deleting an owned component directly takes it out of its owner, leaving the watcher and a,
    // and tells the siblings it went.
    delete b;
    EXPECT_EQ(alive, 1);
    ASSERT_EQ(watcher->seen.size(), 3u);
    EXPECT_EQ(watcher->seen[2].first, b);
    EXPECT_EQ(watcher->seen[2].second, opRemove);
    EXPECT_EQ(owner->ComponentCount(), 2);
    // Deleting the owner destroys everything it still owns.
    delete owner;
    EXPECT_EQ(alive, 0);
}

TEST_F(Model, FormDestroysItsControlsAndTheirParentLinks) {
    int alive = 0;
    auto* form = new TForm(app.get());
    auto* panel = new TPanel(form);
    // The owner and the parent differ. The label is owned by the form but placed on the panel, and
    // ParentForm goes up through parents to the form.
    auto* label = new TLabel(form);
    label->SetParent(panel);
    new TCounted(form, alive);
    EXPECT_EQ(label->Parent(), panel);
    EXPECT_EQ(label->ParentForm(), form);
    EXPECT_EQ(panel->ControlCount(), 1);
    EXPECT_EQ(form->ControlCount(), 1);   // the panel only
    delete label;
    EXPECT_EQ(panel->ControlCount(), 0);
    EXPECT_EQ(alive, 1);
    // The form destroys all it owns, the non-control TCounted included, and leaves the
    // application's list of components.
    delete form;
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(app->ComponentCount(), 0);
}

TEST_F(Model, FormOwnedByFormIsNotItsChild) {
    auto* outer = new TForm(app.get());
    // Being owned by a form does not make a form its child: inner has no parent and is its own
    // ParentForm.
    auto* inner = new TForm(outer);
    EXPECT_EQ(inner->Parent(), nullptr);
    EXPECT_EQ(outer->ControlCount(), 0);
    EXPECT_EQ(inner->ParentForm(), inner);
}

TEST_F(Model, ShowingNeedsEveryParentVisibleAndTheActivePage) {
    auto* form = new TForm(app.get());
    auto* pages = new TPageControl(form);
    auto* sheet1 = new TTabSheet(form);
    auto* sheet2 = new TTabSheet(form);
    sheet1->SetParent(pages);
    sheet2->SetParent(pages);
    auto* onFirst = new TEdit(form);
    onFirst->SetParent(sheet1);
    auto* onSecond = new TEdit(form);
    onSecond->SetParent(sheet2);
    EXPECT_FALSE(onFirst->Showing());   // the form is not shown yet
    // VisibleOnForm ignores whether the form itself is shown, but needs the control's sheet to be
    // the active page; Showing needs both.
    EXPECT_TRUE(onFirst->VisibleOnForm());
    EXPECT_FALSE(onSecond->VisibleOnForm());
    form->Show();
    EXPECT_TRUE(onFirst->Showing());
    // Changing ActivePageIndex swaps which sheet's controls are showing.
    pages->ActivePageIndex = 1;
    EXPECT_FALSE(onFirst->Showing());
    EXPECT_TRUE(onSecond->Showing());
    EXPECT_EQ(pages->ActivePage(), sheet2);
    EXPECT_EQ(pages->PageCount(), 2);
    pages->Visible = false;
    EXPECT_FALSE(onSecond->Showing());
    pages->Visible = true;
    // A disabled parent makes its children unfocusable even while they are showing.
    pages->Enabled = false;
    EXPECT_FALSE(onSecond->CanFocus());
}

TEST_F(Model, ButtonClickRunsHandlerThenGivesModalResultToForm) {
    auto* dlg = new TTestDialog(app.get());
    int seenResult = -1;
    dlg->btnOk->OnClick = [&](TObject*) { seenResult = dlg->ModalResult; };
    // Click runs OnClick first, while the form's ModalResult is still mrNone, then copies the
    // button's ModalResult to the form.
    dlg->btnOk->Click();
    EXPECT_EQ(seenResult, mrNone);
    EXPECT_EQ(dlg->ModalResult, mrOk);
}

TEST_F(Model, ShowModalReturnsTheModalResultOfTheButtonPressed) {
    struct Case {
        const char* script;
        int result;
    } cases[] = {
        {"click btnOk", mrOk},
        {"click btnCancel", mrCancel},
        {"key Enter", mrOk},
        {"key Esc", mrCancel},
        {"close", mrCancel},
        {"", mrCancel},   // the script ended: the window is closed
    };
    for (const Case& c : cases) {
        // Each case starts a fresh application with its own script. Whatever ends the modal run,
        // the dialog is hidden, no longer modal, and its first and last lines are show modal and
        // close.
        Start(c.script);
        auto* dlg = new TTestDialog(app.get());
        EXPECT_EQ(dlg->ShowModal(), c.result) << c.script;
        EXPECT_FALSE(dlg->Visible());
        EXPECT_FALSE(dlg->Modal());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front().rfind("show modal dlgTest \"Test\":", 0), 0u) << lines.front();
        EXPECT_EQ(lines.back().rfind("close dlgTest \"Test\":", 0), 0u) << lines.back();
    }
}

TEST_F(Model, EnterPressesTheFocusedButtonBeforeTheDefault) {
    auto* dlg = new TTestDialog(app.get());
    dlg->Show();
    // The focused button, Cancel here, takes Enter before the Default button does; KeyDown returns
    // true when some button took the key.
    dlg->btnCancel->SetFocus();
    EXPECT_TRUE(dlg->btnCancel->Focused());
    EXPECT_TRUE(dlg->KeyDown(VK_RETURN));
    EXPECT_EQ(dlg->ModalResult, mrCancel);
    // A focused edit leaves Enter to the default button.
    dlg->ModalResult = mrNone;
    dlg->edName->SetFocus();
    EXPECT_TRUE(dlg->KeyDown(VK_RETURN));
    EXPECT_EQ(dlg->ModalResult, mrOk);
}

TEST_F(Model, DisabledOrHiddenDefaultAndCancelButtonsIgnoreKeys) {
    auto* dlg = new TTestDialog(app.get());
    dlg->Show();
    dlg->btnOk->Enabled = false;
    dlg->btnCancel->Visible = false;
    // Neither key finds a usable button and the form has no OnKeyDown, so KeyDown returns false
    // and ModalResult stays mrNone.
    EXPECT_FALSE(dlg->KeyDown(VK_RETURN));
    EXPECT_FALSE(dlg->KeyDown(VK_ESCAPE));
    EXPECT_EQ(dlg->ModalResult, mrNone);
}

TEST_F(Model, KeyPreviewHandlerRunsFirstAndCanSwallowTheKey) {
    auto* dlg = new TTestDialog(app.get());
    std::vector<uint16_t> keys;
    dlg->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
        keys.push_back(key);
        if (key == VK_ESCAPE) key = 0;
    };
    // Without KeyPreview the form's handler only gets keys no button takes.
    EXPECT_TRUE(dlg->KeyDown(VK_ESCAPE));
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(dlg->ModalResult, mrCancel);
    dlg->ModalResult = mrNone;
    dlg->KeyPreview = true;
    // With KeyPreview the handler runs before the buttons. Setting the key to 0 swallows it, while
    // an untouched key goes on to the buttons.
    EXPECT_TRUE(dlg->KeyDown(VK_ESCAPE));
    EXPECT_EQ(keys, std::vector<uint16_t>{VK_ESCAPE});
    EXPECT_EQ(dlg->ModalResult, mrNone);   // swallowed
    EXPECT_TRUE(dlg->KeyDown(VK_RETURN));
    EXPECT_EQ(dlg->ModalResult, mrOk);     // seen, then passed on
    EXPECT_EQ(keys.size(), 2u);
}

TEST_F(Model, FormWithoutCancelButtonGetsEscInItsHandler) {
    auto* form = new TForm(app.get());
    bool closed = false;
    form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
        if (key == VK_ESCAPE) closed = true;
    };
    // A form without a Cancel button passes Esc to its OnKeyDown, and KeyDown returns true. With
    // no handler either, as for bare, it returns false.
    EXPECT_TRUE(form->KeyDown(VK_ESCAPE));
    EXPECT_TRUE(closed);
    auto* bare = new TForm(app.get());
    EXPECT_FALSE(bare->KeyDown(VK_ESCAPE));
}

TEST_F(Model, OnShowRunsBeforeTheWindowAppears) {
    auto* form = new TForm(app.get());
    form->Name = "frmA";
    bool visibleInShow = true;
    size_t linesInShow = 99;
    // OnShow runs before Visible is set and before the show line is written.
    form->OnShow = [&](TObject*) {
        visibleInShow = form->Visible();
        linesInShow = lines.size();
    };
    form->Show();
    EXPECT_FALSE(visibleInShow);
    EXPECT_EQ(linesInShow, 0u);
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(lines, std::vector<std::string>{"show frmA \"\":"});
}

TEST_F(Model, WindowClosedDuringOnShowNeverAppears) {
    auto* form = new TForm(app.get());
    // Close inside OnShow keeps the window from ever appearing. ShowModal then returns mrCancel
    // without taking steps, and no show or close line is written.
    form->OnShow = [&](TObject*) { form->Close(); };
    form->Show();
    EXPECT_FALSE(form->Visible());
    auto* dlg = new TTestDialog(app.get());
    dlg->OnShow = [&](TObject*) { dlg->Close(); };
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    EXPECT_TRUE(lines.empty()) << Transcript();
}

TEST_F(Model, CloseActions) {
    auto* form = new TForm(app.get());
    TCloseAction next = caNone;
    int calls = 0;
    // OnClose is always handed caHide. caNone refuses, caHide hides, and caFree hides but defers
    // deletion until FreeReleased.
    form->OnClose = [&](TObject*, TCloseAction& action) {
        EXPECT_EQ(action, caHide);
        ++calls;
        action = next;
    };
    form->Show();
    form->Close();   // refused
    EXPECT_TRUE(form->Visible());
    next = caHide;
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(app->ComponentCount(), 1);
    form->Show();
    next = caFree;
    form->Close();
    EXPECT_FALSE(form->Visible());
    // The released form stays owned by the application until FreeReleased runs; a plain Close of a
    // form that is not the main form never terminates.
    EXPECT_EQ(app->ComponentCount(), 1);   // still there until the event returns
    app->FreeReleased();
    EXPECT_EQ(app->ComponentCount(), 0);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(app->Terminated);
}

TEST_F(Model, ClosingTheMainFormEndsTheProgram) {
    TForm* main = nullptr;
    // The first form created becomes MainForm; closing any other form leaves the run going.
    app->CreateForm(main);
    TForm* other = nullptr;
    app->CreateForm(other);
    EXPECT_EQ(app->MainForm, main);
    other->Show();
    other->Close();
    EXPECT_FALSE(app->Terminated);
    main->Show();
    main->Close();
    EXPECT_TRUE(app->Terminated);
    EXPECT_FALSE(main->Visible());
}

TEST_F(Model, ModalOnCloseCanRefuseTheEndOfTheRun) {
    // The first click sets mrOk and OnClose refuses, so the dialog stays up and takes the next
    // step. The second click's mrCancel is accepted and ShowModal returns it.
    Start("click btnOk; click btnCancel");
    auto* dlg = new TTestDialog(app.get());
    std::vector<int> results;
    dlg->OnClose = [&](TObject*, TCloseAction& action) {
        results.push_back(dlg->ModalResult);
        if (dlg->ModalResult == mrOk) action = caNone;
    };
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    EXPECT_EQ(results, (std::vector<int>{mrOk, mrCancel}));
}

TEST_F(Model, HidingAModalWindowEndsItsRunAndCaFreeReleasesIt) {
    Start("click edName");
    auto* dlg = new TTestDialog(app.get());
    // Hide inside a modal run ends it as Close would, calling OnClose. The result is mrCancel
    // because edName carries no ModalResult.
    dlg->edName->OnClick = [&](TObject*) { dlg->Hide(); };
    dlg->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    EXPECT_EQ(app->ComponentCount(), 1);
    app->FreeReleased();
    EXPECT_EQ(app->ComponentCount(), 0);
}

TEST_F(Model, ClientSizeFollowsBorderStyleAndTitleBar) {
    auto* form = new TForm(app.get());
    struct Case {
        TBorderStyle style;
        bool title;
        int ncw, nch;
    } cases[] = {
        {bsSingle, true, 6, 24},      {bsDialog, true, 6, 24},   {bsSizeable, true, 8, 26},
        {bsToolWindow, true, 6, 21},  {bsSizeToolWin, true, 8, 23}, {bsNone, true, 0, 0},
        {bsSingle, false, 6, 6},
    };
    for (const Case& c : cases) {
        // Outer size is client size plus a border-dependent frame. For example bsSingle with a
        // title bar gives 339 + 6 = 345 wide and 261 + 24 = 285 high, and without a title bar 261
        // + 6 = 267.
        form->BorderStyle = c.style;
        form->TitleBar = c.title;
        form->SetClientSize(339, 261);
        EXPECT_EQ(form->Width(), 339 + c.ncw) << c.style;
        EXPECT_EQ(form->Height(), 261 + c.nch) << c.style;
        EXPECT_EQ(form->ClientWidth(), 339);
        EXPECT_EQ(form->ClientHeight(), 261);
    }
    // Removing the title bar and the caption height keeps the client area.
    form->BorderStyle = bsSingle;
    form->TitleBar = true;
    form->SetClientSize(295, 113);
    // Turning TitleBar off leaves Height unchanged, so the client grows by the caption until
    // Height is reduced by CaptionHeight.
    form->TitleBar = false;
    form->Height = form->Height() - TSystemMetrics::CaptionHeight;
    EXPECT_EQ(form->ClientHeight(), 113);
}

TEST_F(Model, AlignedControlsFillTheClientArea) {
    auto* form = new TForm(app.get());
    form->BorderStyle = bsSizeToolWin;
    form->Width = 275;
    form->Height = 137;
    auto* memo = new TMemo(form);
    memo->Align = alClient;
    auto* panel = new TPanel(form);
    panel->Height = 41;
    // The bottom-aligned panel takes the last 41 rows at full client width, and the client-aligned
    // memo fills the rest. This holds even though the memo was made first.
    panel->Align = alBottom;
    const int cw = form->ClientWidth(), ch = form->ClientHeight();
    EXPECT_EQ(panel->Top(), ch - 41);
    EXPECT_EQ(panel->Width(), cw);
    EXPECT_EQ(memo->Top(), 0);
    EXPECT_EQ(memo->Height(), ch - 41);
    EXPECT_EQ(memo->Width(), cw);
    int resized = 0;
    form->OnResize = [&](TObject*) { ++resized; };
    // Resized calls OnResize once and lays the aligned controls out again for the new client size.
    form->Resized(400, 300);
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(panel->Top(), form->ClientHeight() - 41);
    EXPECT_EQ(memo->Width(), form->ClientWidth());
    EXPECT_EQ(memo->Height(), form->ClientHeight() - 41);
}

TEST_F(Model, AUserResizeBelowTheFormsSmallestSizeIsRaisedToIt) {
    TForm form(nullptr);
    form.BorderStyle = bsSizeable;
    form.SetBounds(0, 0, 300, 200);
    form.MinWidth = 150;
    form.MinHeight = 100;
    struct Case {
        int w, h, wantW, wantH;
    } cases[] = {{13, 31, 150, 100}, {149, 250, 150, 250}, {400, 99, 400, 100}, {150, 100, 150, 100}};
    for (const Case& c : cases) {
        // Each dimension is raised to its own minimum separately: 149x250 becomes 150x250, and
        // 400x99 becomes 400x100.
        form.Resized(c.w, c.h);
        EXPECT_EQ(form.Width(), c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(form.Height(), c.wantH) << c.w << "x" << c.h;
    }
    // A minimum of 0 lets any size through.
    form.MinWidth = 0;   // no limit
    form.MinHeight = 0;
    form.Resized(40, 30);
    EXPECT_EQ(form.Width(), 40);
    EXPECT_EQ(form.Height(), 30);
}

// A sizeable window's list grows with it and its button keeps to the
// bottom-right corner; controls without anchors stay where they are.
TEST_F(Model, AnchoredControlsFollowTheClientAreasChangeInSize) {
    TForm form(nullptr);
    form.BorderStyle = bsSizeable;
    form.SetClientSize(560, 340);
    auto* memo = form.Add<TMemo>("memo", 8, 8, 544, 288);
    memo->Anchors = akLeft | akTop | akRight | akBottom;
    auto* button = form.Add<TButton>("button", 477, 304, 75, 25);
    button->Anchors = akRight | akBottom;
    auto* label = form.Add<TLabel>("label", 8, 310, 100, 13);
    auto* wide = form.Add<TEdit>("wide", 8, 300, 200, 21);
    wide->Anchors = akLeft | akRight;

    // The outer size grows by 200 by 100, and the client area by the same. The memo, anchored on
    // all sides, grows from 544x288 to 744x388. The button keeps its distance to the right and
    // bottom, moving from 477,304 to 677,404 at the same width. The label has no anchors set and
    // stays put. The edit anchored left and right widens from 200 to 400 and keeps its top.
    form.Resized(form.Width() + 200, form.Height() + 100);
    EXPECT_EQ(memo->Width(), 744);
    EXPECT_EQ(memo->Height(), 388);
    EXPECT_EQ(button->Left(), 677);
    EXPECT_EQ(button->Top(), 404);
    EXPECT_EQ(button->Width(), 75);
    EXPECT_EQ(label->Left(), 8);
    EXPECT_EQ(label->Top(), 310);
    EXPECT_EQ(wide->Width(), 400);
    EXPECT_EQ(wide->Top(), 300);

    // Anchors also follow size changes made by the program, so returning to the design size
    // restores every design position.
    form.SetClientSize(560, 340);   // back to the design's size, through the program
    EXPECT_EQ(memo->Width(), 544);
    EXPECT_EQ(memo->Height(), 288);
    EXPECT_EQ(button->Left(), 477);
    EXPECT_EQ(button->Top(), 304);
}

TEST_F(Model, GaugeKeepsItsProgressWithinItsRange) {
    TCGauge gauge(nullptr);
    struct Case {
        int set, progress, percent;
    } cases[] = {{-5, 0, 0}, {0, 0, 0}, {37, 37, 37}, {100, 100, 100}, {250, 100, 100}};
    for (const Case& c : cases) {
        // Progress is clamped to the range, 0 to 100 by default, and PercentDone is the share of
        // the range covered.
        gauge.SetProgress(c.set);
        EXPECT_EQ(gauge.Progress(), c.progress) << c.set;
        EXPECT_EQ(gauge.PercentDone(), c.percent) << c.set;
    }
    gauge.SetMaxValue(400);
    gauge.SetProgress(100);
    EXPECT_EQ(gauge.PercentDone(), 25);
    // Raising the minimum pulls the progress up with it, so 200 in 200 to 400 is 0%.
    gauge.SetMinValue(200);   // pulls the progress up
    EXPECT_EQ(gauge.Progress(), 200);
    EXPECT_EQ(gauge.PercentDone(), 0);
    // A minimum above the maximum, or a maximum below the minimum, throws and leaves the range as
    // it was.
    EXPECT_THROW(gauge.SetMinValue(401), Exception);
    EXPECT_THROW(gauge.SetMaxValue(199), Exception);
    EXPECT_EQ(gauge.MinValue(), 200);
    EXPECT_EQ(gauge.MaxValue(), 400);
    // An empty range reports 0% rather than dividing by zero.
    gauge.SetMaxValue(200);   // an empty range
    EXPECT_EQ(gauge.PercentDone(), 0);
    TCGauge wide(nullptr);
    wide.SetMaxValue(2000000000);
    // 1999999999 * 100 exceeds int, yet the expected value is the truncated 99 percent.
    wide.SetProgress(1999999999);
    EXPECT_EQ(wide.PercentDone(), 99);   // no overflow
}

TEST_F(Model, ProgressBarClampsItsPosition) {
    TProgressBar bar(nullptr);
    // Position is clamped to 0 to 100 in both directions.
    bar.SetPosition(150);
    EXPECT_EQ(bar.Position(), 100);
    bar.SetPosition(-1);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetPosition(42);
    EXPECT_EQ(bar.Position(), 42);
}

TEST_F(Model, ComboBoxIndexAndTextRules) {
    TComboBox combo(nullptr);
    combo.Items.SetCommaText("COM1,COM2,COM3");
    combo.SetItemIndex(1);
    EXPECT_EQ(combo.Text(), "COM2");
    // An index past the end sets -1 and clears the text.
    combo.SetItemIndex(3);
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Text(), "");
    combo.SetText("com3");   // typing allowed: finds the item without regard to case
    EXPECT_EQ(combo.ItemIndex(), 2);
    EXPECT_EQ(combo.Text(), "com3");
    combo.SetText("COM9");
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Text(), "COM9");
    // In the default style typed text is kept as typed, and a match ignoring case selects that
    // item. In csDropDownList the item's own spelling replaces the text, or the text is cleared
    // when nothing matches.
    combo.Style = csDropDownList;   // pick only
    combo.SetText("com1");
    EXPECT_EQ(combo.ItemIndex(), 0);
    EXPECT_EQ(combo.Text(), "COM1");
    combo.SetText("COM9");
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Text(), "");
    combo.SetItemIndex(2);
    // Deleting the selected item drops the selection.
    combo.Items.Delete(2);   // the selected item went away
    EXPECT_EQ(combo.ItemIndex(), -1);
}

TEST_F(Model, RadioGroupIndexRules) {
    TRadioGroup group(nullptr);
    // With no items every index is refused, and a negative index gives -1.
    group.SetItemIndex(0);
    EXPECT_EQ(group.ItemIndex(), -1);   // no items yet
    group.Items.SetCommaText("XON/XOFF,RTS/CTS,None");
    group.SetItemIndex(2);
    EXPECT_EQ(group.ItemIndex(), 2);
    group.SetItemIndex(-7);
    EXPECT_EQ(group.ItemIndex(), -1);
    group.SetItemIndex(1);
    group.Items.Clear();
    EXPECT_EQ(group.ItemIndex(), -1);
}

TEST_F(Model, MemoLinesAndTheirCommaText) {
    TMemo memo(nullptr);
    // SetText accepts CRLF or LF line breaks, while Text joins with CRLF and ends with one.
    // CommaText quotes items holding a space, comma or quote, doubling the quotes.
    memo.SetText("first line\r\nsecond, with comma\n\"quoted\"");
    ASSERT_EQ(memo.Lines.Count(), 3);
    EXPECT_EQ(memo.Lines[1], "second, with comma");
    EXPECT_EQ(memo.Lines.CommaText(), "\"first line\",\"second, with comma\",\"\"\"quoted\"\"\"");
    EXPECT_EQ(memo.Text(), "first line\r\nsecond, with comma\r\n\"quoted\"\r\n");
}

// Counts what the model tells the renderer.
class TCountingRenderer : public TRenderer {
public:
    // Records what the model reports and stubs the rest; every message box gets IDOK and every
    // folder request gets nothing.
    const char* Name() const override { return "counting"; }
    void FormShown(TForm*) override {}
    void FormHidden(TForm*) override {}
    void FormDestroyed(TForm* f) override { destroyedForms.push_back(f); }
    void ControlChanged(TControl* c) override { changed.push_back(c); }
    void ControlDestroyed(TControl*) override {}
    void TimerChanged(TTimer* t) override { timerChanges.push_back(t); }
    void TimerDestroyed(TTimer* t) override { timersGone.push_back(t); }
    void RunModal(TForm*) override {}
    void RunLoop() override {}
    void ProcessMessages() override {}
    void Repaint(TForm*) override { ++repaints; }
    int MessageBox(const std::string&, const std::string&, unsigned) override { return IDOK; }
    void ShowException(const std::string& t, const std::string& x) override { exceptions.push_back(t + "|" + x); }
    std::optional<std::string> BrowseForFolder(TForm*, const TFolderRequest&) override { return std::nullopt; }
    void Note(const std::string&) override {}
    std::vector<TControl*> changed;
    std::vector<TTimer*> timerChanges, timersGone;
    std::vector<TForm*> destroyedForms;
    std::vector<std::string> exceptions;
    int repaints = 0;
};

TEST_F(Model, ChangesReachTheRendererOnlyForControlsOnAForm) {
    auto owned = std::make_unique<TCountingRenderer>();
    TCountingRenderer* r = owned.get();
    app->SetRenderer(std::move(owned));
    auto* form = new TForm(app.get());
    auto* label = new TLabel(form);
    // Only a real change is reported, so the second identical caption adds nothing.
    label->Caption = "one";
    label->Caption = "one";   // unchanged: nothing to tell
    auto memo = std::make_unique<TMemo>(nullptr);   // on no form
    // A memo with no form reports nothing, while the same change on a form's memo does.
    memo->Lines.Add("x");
    auto* memoOnForm = new TMemo(form);
    memoOnForm->Lines.Add("y");
    EXPECT_EQ(r->changed, (std::vector<TControl*>{label, memoOnForm}));
    form->Repaint();
    // Repaint of a form that is not shown never reaches the renderer.
    EXPECT_EQ(r->repaints, 0);   // not shown
    form->Show();
    form->Repaint();
    EXPECT_EQ(r->repaints, 1);
    delete form;
    // Deleting the form reports FormDestroyed with that form.
    EXPECT_EQ(r->destroyedForms, std::vector<TForm*>{form});
}

TEST_F(Model, TimersTellTheRendererAndFireOnTheVirtualClock) {
    auto owned = std::make_unique<TCountingRenderer>();
    TCountingRenderer* r = owned.get();
    app->SetRenderer(std::move(owned));
    auto* t = new TTimer(app.get());
    // Creating the timer reports once. Setting the interval to its current 1000 reports nothing,
    // while the new interval and the disable each report.
    EXPECT_EQ(r->timerChanges.size(), 1u);
    t->SetInterval(1000);   // unchanged
    t->SetInterval(250);
    t->SetEnabled(false);
    EXPECT_EQ(r->timerChanges.size(), 3u);
    delete t;
    // Deleting a timer reports TimerDestroyed with it.
    EXPECT_EQ(r->timersGone, std::vector<TTimer*>{t});

    // Headless: `wait` fires what falls due, in order.
    Start("wait 250; wait 100; wait 500; close");
    auto* form = new TForm(app.get());
    form->Name = "frmT";
    auto* fast = new TTimer(form);
    fast->Name = "Fast";
    fast->SetInterval(200);
    auto* slow = new TTimer(form);
    slow->Name = "Slow";
    slow->SetInterval(300);
    int fastTicks = 0;
    fast->OnTimer = [&](TObject*) {
        // Fast disables itself after its second tick, so no third tick appears.
        if (++fastTicks == 2) fast->SetEnabled(false);
    };
    form->Show();
    app->Run();
    // The virtual clock advances only on wait, firing what falls due in time order. At 250, Fast
    // is due at 200. At 350, Slow is due at 300. At 850, Fast is due at 400, then Slow at 600,
    // while Slow's next tick at 900 is not yet due.
    EXPECT_EQ(Transcript(),
              "show frmT \"\":\n"
              "step wait 250\n"
              "tick frmT.Fast\n"
              "step wait 100\n"
              "tick frmT.Slow\n"
              "step wait 500\n"
              "tick frmT.Fast\n"
              "tick frmT.Slow\n"
              "step close\n"
              "close frmT \"\":\n");
    EXPECT_EQ(fastTicks, 2);
}

TEST_F(Model, ExceptionDisplayTexts) {
    auto owned = std::make_unique<TCountingRenderer>();
    TCountingRenderer* r = owned.get();
    app->SetRenderer(std::move(owned));
    struct Custom {
        int code;
    };
    // Text handlers are asked first. Returning true supplies the title and text, and returning
    // false leaves the exception to the built-in texts.
    app->AddExceptionText([](std::exception_ptr e, std::string& title, std::string& text) {
        try {
            std::rethrow_exception(e);
        } catch (const Custom& c) {
            title = "Custom";
            text = "code " + std::to_string(c.code);
            return true;
        } catch (...) {
            return false;
        }
    });
    // CallEvent returns false when the call threw, after showing the text. An Exception shows its
    // message under the application's title, and an unknown type shows a fixed line.
    EXPECT_FALSE(app->CallEvent([] { throw Exception("Disk full"); }));
    EXPECT_FALSE(app->CallEvent([] { throw Custom{5}; }));
    EXPECT_FALSE(app->CallEvent([] { throw 42; }));
    EXPECT_TRUE(app->CallEvent([] {}));
    EXPECT_EQ(r->exceptions,
              (std::vector<std::string>{"Test|Disk full", "Custom|code 5", "Test|Unexpected error."}));
}

// The library's own exception texts never reach the display: each kind names
// its cause in words a user reads.
TEST_F(Model, ExceptionDisplayNamesTheCauseNotTheLibrarysText) {
    auto owned = std::make_unique<TCountingRenderer>();
    TCountingRenderer* r = owned.get();
    app->SetRenderer(std::move(owned));
    // Out of memory and a length error share one text. An out-of-range access gets a generic line,
    // and a system_error shows its error code's message.
    const std::string memory = "Test|There is not enough memory to go on.";
    const struct {
        std::function<void()> fail;
        std::string shown;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, memory},
        {[] { std::vector<char> v; v.reserve(v.max_size() + 1); }, memory},   // std::length_error
        {[] { (void)std::vector<int>().at(3); }, "Test|Unexpected error: the program met a state it does not handle."},
        {[] { throw std::system_error(std::make_error_code(std::errc::no_space_on_device)); },
         "Test|No space left on device."},
    };
    for (const auto& c : cases) {
        r->exceptions.clear();
        EXPECT_FALSE(app->CallEvent(c.fail));
        EXPECT_EQ(r->exceptions, std::vector<std::string>{c.shown});
        // No shown text may carry library internals such as namespace or member prefixes.
        for (const std::string& text : r->exceptions) {
            EXPECT_EQ(text.find("std::"), std::string::npos) << text;
            EXPECT_EQ(text.find("_M_"), std::string::npos) << text;
        }
    }
    // A file system failure: the system's reason, then the file.
    r->exceptions.clear();
    // The non-throwing overload gives the system's wording for the same failure, which differs
    // between platforms, so the expected line is built from it.
    std::error_code reason;
    (void)std::filesystem::file_size("no-such-dir/no-such-file", reason);
    EXPECT_FALSE(app->CallEvent([] { (void)std::filesystem::file_size("no-such-dir/no-such-file"); }));
    EXPECT_EQ(r->exceptions, std::vector<std::string>{"Test|" + reason.message() + ": no-such-dir/no-such-file."});
}

TEST_F(Model, MessageDlgTitlesButtonsAndAnswers) {
    Start("yes; ok; close");
    EXPECT_EQ(MessageDlg("Go on?", mtConfirmation, mbYes | mbNo), mrYes);
    EXPECT_EQ(MessageDlg("Careful", mtWarning, mbOK | mbCancel), mrOk);
    EXPECT_EQ(MessageDlg("Broken", mtError, mbYes | mbNo | mbCancel), mrCancel);
    ShowMessage("Done");
    EXPECT_EQ(Transcript(),
              "step yes\n"
              "msgbox \"Confirm\" \"Go on?\" [Yes|No] -> Yes\n"
              "step ok\n"
              "msgbox \"Warning\" \"Careful\" [OK|Cancel] -> OK\n"
              "step close\n"
              "msgbox \"Error\" \"Broken\" [Yes|No|Cancel] -> Cancel\n"
              "msgbox \"Test\" \"Done\" [OK] -> OK (script ended)\n");
}

#ifndef _WIN32  // the Windows build chooses its own windows (tests/toolkit/win32_*)
// Initialize reads the environment; each case sets it and restores it.
class Env {
public:
    // Saves any existing value, then sets the new one, or unsets it when the value is null. The
    // destructor puts the environment back as it was.
    Env(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old, FHad = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Env() {
        if (FHad) setenv(FName.c_str(), FOld.c_str(), 1);
        else unsetenv(FName.c_str());
    }

private:
    std::string FName, FOld;
    bool FHad = false;
};

TEST(Initialize, ChoosesTheRendererFromTheEnvironment) {
    char arg0[] = "updater";
    char* argv[] = {arg0, nullptr};
    {
        // UPDATER_UI=headless gives the headless renderer even with an empty UPDATER_SCRIPT.
        Env ui("UPDATER_UI", "headless"), script("UPDATER_SCRIPT", "");
        TApplication app;
        EXPECT_TRUE(app.Initialize(1, argv));
        ASSERT_NE(app.Renderer(), nullptr);
        EXPECT_STREQ(app.Renderer()->Name(), "headless");
    }
    {
        // With UPDATER_UI and every display variable the test clears unset, Initialize fails,
        // prints this hint and sets no renderer.
        Env ui("UPDATER_UI", nullptr), d("DISPLAY", nullptr), w("WAYLAND_DISPLAY", nullptr),
            q("QT_QPA_PLATFORM", nullptr);
        TApplication app;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(app.Initialize(1, argv));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "updater: no display; set UPDATER_UI=headless (and UPDATER_SCRIPT) to run without windows\n");
        EXPECT_EQ(app.Renderer(), nullptr);
    }
    {
        // An unknown UI name also fails, and the message names the value given.
        Env ui("UPDATER_UI", "curses");
        TApplication app;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(app.Initialize(1, argv));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("UPDATER_UI=curses"), std::string::npos);
    }
}
#endif

}  // namespace

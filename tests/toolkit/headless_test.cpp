// The headless renderer: script steps acting on a small form, errors for steps
// that do not fit, the end of a script, and the transcript byte for byte.
#include <gtest/gtest.h>

#include "tests/toolkit/headless_harness.h"
#include "toolkit/controls.h"
#include "toolkit/exception.h"

namespace {

// One control of each kind, with handlers that leave a trace.
class TfrmSample : public TForm {
public:
    // Every starting value set here appears in kSampleControls, so changing one changes what the
    // show and close lines must read.
    explicit TfrmSample(TComponent* owner) : TForm(owner) {
        Name = "frmSample";
        // The embedded quotes exercise transcript quoting, which doubles each quote inside a
        // quoted caption.
        Caption = "Sample \"one\"";
        BorderStyle = bsSingle;
        SetClientSize(300, 200);
        lblPath = Make<TLabel>("lblPath");
        lblPath->Caption = "C:\\Program Files\\Demo";
        edName = Make<TEdit>("edName");
        edName->Text = "x";
        edName->OnChange = [this](TObject*) { changes.push_back("edName=" + edName->Text()); };
        memNotes = Make<TMemo>("memNotes");
        // SetCommaText splits on commas and strips the quotes, leaving the two lines a and b c.
        memNotes->Lines.SetCommaText("a,\"b c\"");
        cbBackup = Make<TCheckBox>("cbBackup");
        cbBackup->Checked = true;
        cbBackup->OnClick = [this](TObject*) { changes.push_back(cbBackup->Checked() ? "checked" : "unchecked"); };
        cboPort = Make<TComboBox>("cboPort");
        // A drop-down list accepts only its own items, which is why "set cboPort=COM9" is refused
        // in the errors test.
        cboPort->Style = csDropDownList;
        cboPort->Items.SetCommaText("COM1,COM2");
        cboPort->OnChange = [this](TObject*) { changes.push_back("cboPort#" + std::to_string(cboPort->ItemIndex())); };
        rgBits = Make<TRadioGroup>("rgBits");
        rgBits->Items.SetCommaText("7,8");
        // Selects the second item, "8", shown as rgBits=#1.
        rgBits->SetItemIndex(1);
        iIcon = Make<TImage>("iIcon");
        pnlBottom = Make<TPanel>("pnlBottom");
        btnGo = Make<TButton>("btnGo");
        // btnGo sits on the panel, yet the transcript lists it by name while pnlBottom itself
        // never appears.
        btnGo->SetParent(pnlBottom);
        btnGo->Caption = "&Go";
        // Default lets "key Enter" press it, which is why StepsActOnTheActiveWindow records "go"
        // twice: once from the click and once from Enter.
        btnGo->Default = true;
        btnGo->OnClick = [this](TObject*) { changes.push_back("go"); };
        btnOff = Make<TBitBtn>("btnOff");
        btnOff->Caption = "Off";
        // The disabled and hidden buttons are the targets the errors test clicks, to get "is
        // disabled" and "is hidden".
        btnOff->Enabled = false;
        btnHidden = Make<TButton>("btnHidden");
        // A hidden control is left out of the show and close lines, so btnHidden is absent from
        // kSampleControls.
        btnHidden->Visible = false;
        pbBar = Make<TProgressBar>("pbBar");
        pbBar->SetPosition(30);
        gauge = Make<TCGauge>("gauge");
        gauge->SetMaxValue(200);
        // With the range 0 to 200 and progress 50, the gauge reports 50 * 100 / 200 = 25, printed
        // as gauge=25%.
        gauge->SetProgress(50);
        pages = Make<TPageControl>("pages");
        tabA = Make<TTabSheet>("tabA");
        // Sheets parented to the page control become its pages in order. The first is active at
        // the start, so the transcript reads pages=page "Basic".
        tabA->SetParent(pages);
        tabA->Caption = "Basic";
        tabB = Make<TTabSheet>("tabB");
        tabB->SetParent(pages);
        tabB->Caption = "Advanced";
        edOnB = Make<TEdit>("edOnB");
        // edOnB lies on the second page, so it is not showing until "select pages=1". Until then,
        // steps on it are refused and the transcript omits it.
        edOnB->SetParent(tabB);
        FinishDesign();
    }

    template <class T>
    T* Make(const char* name) {
        // The form owns each control it makes and so destroys it. The name set next is what script
        // steps and transcript lines use to find it.
        T* c = new T(this);
        c->Name = name;
        return c;
    }

    TLabel* lblPath;
    TEdit* edName;
    TMemo* memNotes;
    TCheckBox* cbBackup;
    TComboBox* cboPort;
    TRadioGroup* rgBits;
    TImage* iIcon;
    TPanel* pnlBottom;
    TButton* btnGo;
    TBitBtn* btnOff;
    TButton* btnHidden;
    TProgressBar* pbBar;
    TCGauge* gauge;
    TPageControl* pages;
    TTabSheet *tabA, *tabB;
    TEdit* edOnB;
    // Handler calls in the order they ran; tests compare the whole list.
    std::vector<std::string> changes;
};

using Headless = HeadlessApp;

// The state of the untouched form, as both its show and close lines print it: each showing control
// as name=value, separated by "; ". The combo prints index, text and items; a button prints its
// caption and whether it is disabled. A radio group prints its index and items.
const char* const kSampleControls =
    "lblPath=\"C:\\Program Files\\Demo\"; edName=\"x\"; memNotes=[\"a\", \"b c\"]; cbBackup=checked; "
    "cboPort=#-1 \"\" [\"COM1\", \"COM2\"]; rgBits=#1 [\"7\", \"8\"]; iIcon=empty; btnGo=button \"&Go\"; "
    "btnOff=button \"Off\" disabled; pbBar=30; gauge=25%; pages=page \"Basic\"";

// The script from SetUp is empty, so right after the show line the run closes the main form.
// Closing it ends the run and sets Terminated.
TEST_F(Headless, ShowAndCloseLinesListTheShowingControls) {
    TfrmSample* form = nullptr;
    app->CreateForm(form);
    app->Run();
    EXPECT_EQ(Transcript(), std::string("show frmSample \"Sample \"\"one\"\"\": ") + kSampleControls +
                                "\nclose frmSample \"Sample \"\"one\"\"\": " + kSampleControls + "\n");
    EXPECT_TRUE(app->Terminated);
}

TEST_F(Headless, StepsActOnTheActiveWindow) {
    // <TAB> and <LF> are escapes that become real characters in the control. "com1 " is trimmed
    // and matches COM1 without regard to case. Each step acts on whichever window is active, here
    // the one form.
    Start("set edName=new<TAB>name; uncheck cbBackup; check cbBackup; click cbBackup; select cboPort=1;"
          " set cboPort=com1 ; select rgBits=0; select pages=1; set edOnB=b; set memNotes=one<LF>two;"
          " dblclick lblPath; click btnGo; key Enter; close");
    TfrmSample* form = nullptr;
    app->CreateForm(form);
    int dbl = 0;
    // Set after CreateForm and before Run, so the dblclick step finds a handler to count.
    form->lblPath->OnDblClick = [&](TObject*) { ++dbl; };
    app->Run();
    // "click cbBackup" toggles the box back to unchecked. The two cboPort entries come from select
    // by index and set by text. The radio group and page changes leave no trace because those
    // controls have no handlers here.
    EXPECT_EQ(form->changes, (std::vector<std::string>{"edName=new\tname", "unchecked", "checked", "unchecked",
                                                       "cboPort#1", "cboPort#0", "go", "go"}));
    EXPECT_EQ(form->rgBits->ItemIndex(), 0);
    EXPECT_EQ(form->pages->ActivePageIndex(), 1);
    EXPECT_EQ(form->edOnB->Text(), "b");
    EXPECT_EQ(form->memNotes->Lines.CommaText(), "one,two");
    EXPECT_EQ(dbl, 1);
    // 16 = the show line, one step line for each of the 14 script steps, and the close line.
    ASSERT_EQ(lines.size(), 16u) << Transcript();
    EXPECT_EQ(lines[1], "step set edName=new<TAB>name");
    // Index 14 is the last step line, since the steps fill lines[1] to lines[14].
    EXPECT_EQ(lines[14], "step close");
    // Text is printed with its escapes restored, so the real tab shows as <TAB>. edOnB now appears
    // because its page, Advanced, is active.
    EXPECT_EQ(lines[15],
              "close frmSample \"Sample \"\"one\"\"\": lblPath=\"C:\\Program Files\\Demo\"; edName=\"new<TAB>name\"; "
              "memNotes=[\"one\", \"two\"]; cbBackup=unchecked; cboPort=#0 \"COM1\" [\"COM1\", \"COM2\"]; "
              "rgBits=#0 [\"7\", \"8\"]; iIcon=empty; btnGo=button \"&Go\"; btnOff=button \"Off\" disabled; "
              "pbBar=30; gauge=25%; pages=page \"Advanced\"; edOnB=\"b\"");
}

TEST_F(Headless, StepsThatDoNotFitAreErrorsAndTheRunGoesOn) {
    // Every step but the last is refused. Each refusal writes an error line in place of a step
    // line, and the run goes on to the next step.
    Start("click btnNone; click btnOff; click btnHidden; set edOnB=x; yes; key F1; key Esc; select cboPort=5;"
          " set cboPort=COM9; check edName; wait soon; jump; set btnGo=x; click btnGo");
    TfrmSample* form = nullptr;
    app->CreateForm(form);
    app->Run();
    // Only the final click reaches a handler.
    EXPECT_EQ(form->changes, std::vector<std::string>{"go"});
    // Drops the show line at the front and the close line the script's end produces.
    std::vector<std::string> middle(lines.begin() + 1, lines.end() - 1);
    EXPECT_EQ(middle, (std::vector<std::string>{
                          "error click btnNone: no control btnNone in frmSample",
                          "error click btnOff: btnOff is disabled",
                          "error click btnHidden: btnHidden is hidden",
                          "error set edOnB=x: edOnB is hidden",
                          "error yes: no message box is up",
                          "error key F1: unknown key (use Esc or Enter)",
                          "error key Esc: no cancel button",
                          "error select cboPort=5: no item 5",
                          "error set cboPort=COM9: cboPort has no item \"COM9\"",
                          "error check edName: edName is not a check box",
                          "error wait soon: not a number of milliseconds",
                          "error jump: unknown step",
                          "error set btnGo=x: btnGo takes no text",
                          "step click btnGo",
                      }));
}

TEST_F(Headless, MessageBoxesTakeTheirAnswersFromTheScript) {
    // Answers go to whatever is waiting. "no" answers the first box. "ok" is refused because a
    // Yes/No box has no OK. "yes" answers the second box. The third box comes after the script has
    // ended.
    Start("click btnGo; no; click btnGo; ok; yes; click btnGo");
    TfrmSample* form = nullptr;
    app->CreateForm(form);
    std::vector<int> answers;
    form->btnGo->OnClick = [&](TObject*) {
        answers.push_back(app->MessageBox("Launch?", "Launch New Version", MB_YESNO));
    };
    app->Run();
    // A Yes/No box that outlives the script is answered No.
    EXPECT_EQ(answers, (std::vector<int>{IDNO, IDYES, IDNO}));
    std::vector<std::string> middle(lines.begin() + 1, lines.end() - 1);
    EXPECT_EQ(middle, (std::vector<std::string>{
                          "step click btnGo",
                          "step no",
                          "msgbox \"Launch New Version\" \"Launch?\" [Yes|No] -> No",
                          "step click btnGo",
                          "error ok: the message box has no such button",
                          "step yes",
                          "msgbox \"Launch New Version\" \"Launch?\" [Yes|No] -> Yes",
                          "step click btnGo",
                          "msgbox \"Launch New Version\" \"Launch?\" [Yes|No] -> No (script ended)",
                      }));
}

// With no script left, each box gets the answer Esc would give: Cancel when it has one, otherwise
// No, or OK for an OK-only box. The CR and LF in the text are printed as escapes.
TEST_F(Headless, ScriptEndAnswersBoxesAsEsc) {
    struct Case {
        unsigned flags;
        int answer;
        const char* line;
    } cases[] = {
        {MB_OK, IDOK, "msgbox \"T\" \"X<CR><LF>Y\" [OK] -> OK (script ended)"},
        {MB_OKCANCEL, IDCANCEL, "msgbox \"T\" \"X<CR><LF>Y\" [OK|Cancel] -> Cancel (script ended)"},
        {MB_YESNO | MB_ICONQUESTION, IDNO, "msgbox \"T\" \"X<CR><LF>Y\" [Yes|No] -> No (script ended)"},
        {MB_YESNOCANCEL, IDCANCEL, "msgbox \"T\" \"X<CR><LF>Y\" [Yes|No|Cancel] -> Cancel (script ended)"},
    };
    for (const Case& c : cases) {
        // Start before each case clears the transcript, so every case sees exactly one line.
        Start("");
        EXPECT_EQ(app->MessageBox("X\r\nY", "T", c.flags), c.answer);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
}

TEST_F(Headless, ModalRunInsideAClickAndExceptionsFromHandlers) {
    // Steps reach whichever window is active. While the dialog is up, "set edName=z" fills the
    // dialog's edit rather than the form's. "key Enter" presses the dialog's default OK.
    Start("click btnGo; set edName=z; key Enter; click btnGo");
    TfrmSample* form = nullptr;
    app->CreateForm(form);
    int result = -1;
    form->btnGo->OnClick = [&](TObject*) {
        // The second click finds result already set and throws. The run catches this, writes an
        // exception line with the application's title, and carries on.
        if (result >= 0) throw Exception("Nothing more to do");
        auto* dlg = new TForm(app.get());
        dlg->Name = "dlgAsk";
        dlg->Caption = "Ask";
        auto* ed = new TEdit(dlg);
        ed->Name = "edName";
        auto* ok = new TButton(dlg);
        ok->Name = "btnOk";
        ok->Caption = "OK";
        ok->Default = true;
        ok->ModalResult = mrOk;
        // ShowModal runs nested inside the click handler, taking script steps until the dialog
        // closes.
        result = dlg->ShowModal();
        // The dialog is deleted only after its result has been read.
        delete dlg;
    };
    app->Run();
    EXPECT_EQ(result, mrOk);
    std::vector<std::string> middle(lines.begin() + 1, lines.end() - 1);
    EXPECT_EQ(middle, (std::vector<std::string>{
                          "step click btnGo",
                          "show modal dlgAsk \"Ask\": edName=\"\"; btnOk=button \"OK\"",
                          "step set edName=z",
                          "step key Enter",
                          "close dlgAsk \"Ask\": edName=\"z\"; btnOk=button \"OK\"",
                          "step click btnGo",
                          "exception \"Test\" \"Nothing more to do\"",
                      }));
}

TEST_F(Headless, ScriptEndFiresTimersOfTheWindowThenClosesIt) {
    // A splash-like window closed by its timer's first tick.
    auto* splash = new TForm(app.get());
    // With no border icons the window has no close box, as
    // WindowWithoutCloseBoxRefusesTheCloseStep relies on.
    splash->Name = "frmSplash";
    splash->BorderIcons = 0;
    auto* timer = new TTimer(splash);
    timer->Name = "CloseTimeout";
    timer->SetInterval(1000);
    timer->OnTimer = [&](TObject*) { splash->Close(); };
    // With the script already empty, the script's end fires this window's timers before closing
    // it. The first tick closes it, and with no button having set a result ShowModal returns
    // mrCancel.
    EXPECT_EQ(splash->ShowModal(), mrCancel);
    EXPECT_EQ(Transcript(), "show modal frmSplash \"\":\ntick frmSplash.CloseTimeout\nclose frmSplash \"\":\n");

    // A timer that never closes its window: 100 ticks, then the window is closed.
    Start("");
    auto* busy = new TForm(app.get());
    busy->Name = "frmBusy";
    auto* t = new TTimer(busy);
    t->Name = "Poll";
    t->SetInterval(10);
    int ticks = 0;
    t->OnTimer = [&](TObject*) { ++ticks; };
    EXPECT_EQ(busy->ShowModal(), mrCancel);
    // A timer that never closes its window gets exactly 100 ticks before the renderer closes the
    // window itself.
    EXPECT_EQ(ticks, 100);
    EXPECT_EQ(lines.back(), "close frmBusy \"\":");
}

TEST_F(Headless, TimersMadeBeforeTheRendererStillFire) {
    // The timer below is created while no renderer is set. It must still tick under the renderer
    // installed after it.
    app->SetRenderer(nullptr);
    auto* form = new TForm(app.get());
    form->Name = "frmEarly";
    auto* t = new TTimer(form);
    t->Name = "Once";
    t->SetInterval(50);
    t->OnTimer = [&](TObject*) { form->Close(); };
    app->SetRenderer(headless::Make("", [this](const std::string& l) { lines.push_back(l); }));
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(Transcript(), "show modal frmEarly \"\":\ntick frmEarly.Once\nclose frmEarly \"\":\n");
}

TEST_F(Headless, WindowWithoutCloseBoxRefusesTheCloseStep) {
    // "close" is refused because BorderIcons is 0. With no cancel button, Esc reaches the form's
    // OnKeyDown, whose Close ends the modal run.
    Start("close; key Esc");
    auto* splash = new TForm(app.get());
    splash->Name = "frmSplash";
    splash->BorderIcons = 0;
    splash->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
        if (key == VK_ESCAPE) splash->Close();
    };
    EXPECT_EQ(splash->ShowModal(), mrCancel);
    EXPECT_EQ(Transcript(),
              "show modal frmSplash \"\":\n"
              "error close: frmSplash has no close box\n"
              "step key Esc\n"
              "close frmSplash \"\":\n");
}

TEST_F(Headless, AWindowThatRefusesToCloseStillEndsTheRun) {
    auto* form = new TForm(app.get());
    form->Name = "frmStubborn";
    // caNone refuses every close, so the script's end cannot close the form.
    form->OnClose = [](TObject*, TCloseAction& a) { a = caNone; };
    app->MainForm = form;
    app->Run();
    EXPECT_TRUE(app->Terminated);
    // The renderer gives up after the refused close, writes this error line and still ends the
    // run.
    EXPECT_EQ(lines.back(), "error close: frmStubborn would not close; the run ends");
}

TEST_F(Headless, ProgressWindowIsOneLineWhenItCloses) {
    auto* prog = new TForm(app.get());
    // A progress window writes no show line or repaint lines. It writes one line as it goes, with
    // its caption, the label's last caption and the bar's final position; the first caption,
    // LFilename, never appears.
    prog->ProgressWindow = true;
    prog->Caption = "Copying";
    auto* label = new TLabel(prog);
    label->Caption = "LFilename";
    auto* bar = new TProgressBar(prog);
    prog->Show();
    label->Caption = "C:\\App\\App.exe";
    for (int p = 0; p <= 100; p += 10) {
        bar->SetPosition(p);
        prog->Repaint();
        app->ProcessMessages();
    }
    delete prog;   // destroyed while shown: the line is still written
    EXPECT_EQ(lines, std::vector<std::string>{"progress \"Copying\" \"C:\\App\\App.exe\" 100"});
}

TEST_F(Headless, FolderChooserAndNotes) {
    // "set Directory" picks the folder and "ok" accepts it. In the second chooser, "click x" is
    // refused while the chooser is up, and "cancel" gives no value.
    Start("set Directory=C:\\Apps\\Demo; ok; click x; cancel");
    std::vector<std::string> selections;
    TFolderRequest req;
    req.Title = "Select the application folder";
    // The starting selection is printed in the folder line, and it is empty in the second browse,
    // where this handler is removed.
    req.OnInitialized = [](TFolderBrowser* b) { b->SetSelection("C:\\Program Files"); };
    req.OnSelectionChanged = [&](const std::string& f) { selections.push_back(f); };
    auto chosen = app->Renderer()->BrowseForFolder(nullptr, req);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, "C:\\Apps\\Demo");
    // OnSelectionChanged fires for the folder the script set, not for the starting selection given
    // in OnInitialized.
    EXPECT_EQ(selections, std::vector<std::string>{"C:\\Apps\\Demo"});
    req.OnInitialized = nullptr;
    EXPECT_FALSE(app->Renderer()->BrowseForFolder(nullptr, req).has_value());
    app->Note("run \"C:\\App\\App.exe\"");
    // With a second argument, Note quotes it as the transcript quotes captions: it doubles quotes
    // and writes the tab as <TAB>.
    app->Note("open", "Z:\\tmp\\a \"b\"\tc\\Read me.txt");
    EXPECT_EQ(Transcript(),
              "step set Directory=C:\\Apps\\Demo\n"
              "step ok\n"
              "folder \"Select the application folder\" \"C:\\Program Files\" -> \"C:\\Apps\\Demo\"\n"
              "error click x: the folder chooser is up\n"
              "step cancel\n"
              "folder \"Select the application folder\" \"\" -> cancel\n"
              "note run \"C:\\App\\App.exe\"\n"
              "note open \"Z:\\tmp\\a \"\"b\"\"<TAB>c\\Read me.txt\"\n");
}

TEST_F(Headless, FolderChooserWithOkDisabled) {
    Start("ok");
    TFolderRequest req;
    req.Title = "Pick";
    // With OK disabled the "ok" step is refused. The script then ends and the chooser is
    // cancelled.
    req.OnInitialized = [](TFolderBrowser* b) { b->EnableOK(false); };
    EXPECT_FALSE(app->Renderer()->BrowseForFolder(nullptr, req).has_value());
    EXPECT_EQ(lines, (std::vector<std::string>{"error ok: OK is disabled", "folder \"Pick\" \"\" -> cancel"}));
}

TEST(HeadlessText, QuoteSplitAndUnescape) {
    // Quote doubles embedded quotes and writes the control byte as <x01>, while the backslash and
    // the 0x7f byte pass through unchanged.
    EXPECT_EQ(headless::Quote("a\"b\\c\x01\x7f"), "\"a\"\"b\\c<x01>\x7f\"");
    // Unescape turns <LF>, <CR>, <TAB> and <xHH> into characters; an invalid hex escape or one
    // with no closing bracket stays as written.
    EXPECT_EQ(headless::Unescape("x<LF>y<CR><TAB><x3B><xZZ><LF"), "x\ny\r\t;<xZZ><LF");
    // SplitScript cuts at semicolons, trims each step and drops empty ones, so an all-blank script
    // yields no steps.
    EXPECT_EQ(headless::SplitScript(" click a ;;  ; yes;"), (std::vector<std::string>{"click a", "yes"}));
    EXPECT_TRUE(headless::SplitScript("  ").empty());
}

}  // namespace

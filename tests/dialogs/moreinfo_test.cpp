/*
 * These tests check the more-info component. It shows text as memo lines in a modal window and
 * returns the memo's lines joined with no separator. The result is also kept in Result, and every
 * way of closing returns whatever the memo holds at that moment. If the modal run fails, the
 * earlier Result is returned and the window is destroyed. The last test checks the window's design
 * and how its layout follows a resize.
 */
#include "dialogs/dlg_moreinfo.h"

#include "tests/dialogs/dialog_harness.h"

namespace {

// Each case gives a script, the text passed to Execute, and the string both Execute and Result
// must return.
struct ExecuteCase {
    const char* name;
    std::string script;
    std::string text;
    std::string expected;
};
void PrintTo(const ExecuteCase& c, std::ostream* os) { *os << c.name; }


class MoreInfoExecute : public testing::TestWithParam<ExecuteCase> {};

TEST_P(MoreInfoExecute, ReturnsTheMemoLinesJoined) {
    const ExecuteCase& c = GetParam();
    HeadlessRun run(c.script);
    auto* dlg = new TMoreInfoDialog(Application);
    EXPECT_EQ(dlg->Execute(c.text), c.expected);
    EXPECT_EQ(dlg->Result, c.expected);
    EXPECT_EQ(frmMoreInfo, nullptr);
    EXPECT_EQ(run.Count("show modal frmMoreInfo \"More Info\""), 1) << run.Text();
    EXPECT_EQ(run.Count("close frmMoreInfo"), 1) << run.Text();
    EXPECT_EQ(run.Count("error"), 0) << run.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoreInfoExecute,
    testing::Values(ExecuteCase{"CloseButton", "click btnClose", "Line one\r\nLine two", "Line oneLine two"},
                    ExecuteCase{"CloseBox", "close", "Line one\nLine two", "Line oneLine two"},
                    ExecuteCase{"Esc", "key Esc", "Line one\nLine two", "Line oneLine two"},
                    ExecuteCase{"ScriptEnd", "", "Only line", "Only line"},
                    ExecuteCase{"EmptyText", "close", "", ""},
                    ExecuteCase{"Typed", "set memInfo=typed<LF>text; click btnClose", "", "typedtext"},
                    ExecuteCase{"Edited", "set memInfo=new; close", "old", "new"}),
    [](const testing::TestParamInfo<ExecuteCase>& i) { return i.param.name; });

TEST(MoreInfoDialog, ShowsTheTextAsLinesInTheMemo) {
    HeadlessRun run("");
    auto* dlg = new TMoreInfoDialog(Application);
    dlg->Execute("Line one\nLine two");
    EXPECT_EQ(run.Lines.at(0),
              "show modal frmMoreInfo \"More Info\": memInfo=[\"Line one\", \"Line two\"]; btnClose=button \"&Close\"");
}

TEST(MoreInfoDialog, FailureKeepsThePreviousResultAndDestroysTheWindow) {
    // The first run is a normal one and is deleted before FailingRun is made. The dialog has no
    // owner, so it is not among the failing application's components.
    auto* run = new HeadlessRun("close");
    auto* dlg = new TMoreInfoDialog(nullptr);
    EXPECT_EQ(dlg->Execute("first"), "first");
    delete run;

    FailingRun failing;
    // The modal run throws. Execute returns the previous result "first", and the window is
    // destroyed, which leaves the application with no components.
    EXPECT_EQ(dlg->Execute("second"), "first");
    EXPECT_EQ(dlg->Result, "first");
    EXPECT_EQ(failing.Renderer->ModalRuns, 1);
    EXPECT_EQ(frmMoreInfo, nullptr);
    EXPECT_EQ(failing.App->ComponentCount(), 0);   // the window is gone
    delete dlg;
}

TEST(MoreInfoDialog, DesignMatchesAndCloseButtonStaysCentred) {
    HeadlessRun run("");
    auto* form = new TfrmMoreInfo(Application);
    EXPECT_EQ(form->Width(), 275);
    EXPECT_EQ(form->Height(), 137);
    EXPECT_EQ(form->BorderStyle(), bsSizeToolWin);
    EXPECT_EQ(form->BorderIcons(), unsigned{biSystemMenu});
    EXPECT_EQ(form->ActiveControl, form->memInfo);
    EXPECT_TRUE(form->btnClose->Default());
    EXPECT_TRUE(form->btnClose->Cancel());
    EXPECT_EQ(form->btnClose->Left(), 96);   // the design place
    EXPECT_EQ(form->btnClose->Top(), 8);

    struct Size {
        int w, h;
    };
    // The sizes include a one-pixel step and windows narrower than the Close button's 75-pixel
    // width.
    for (Size s : {Size{275, 137}, Size{276, 138}, Size{500, 400}, Size{91, 80}, Size{60, 70}}) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        form->Resized(s.w, s.h);
        const int cw = form->ClientWidth(), ch = form->ClientHeight();
        EXPECT_EQ(form->Panel1->Width(), cw);
        EXPECT_EQ(form->Panel1->Height(), 41);
        EXPECT_EQ(form->Panel1->Top(), ch - 41);
        EXPECT_EQ(form->memInfo->Left(), 0);
        EXPECT_EQ(form->memInfo->Top(), 0);
        EXPECT_EQ(form->memInfo->Width(), cw);
        EXPECT_EQ(form->memInfo->Height(), ch - 41);
        // Halves truncated toward zero (cw - 75 may be odd or negative).
        EXPECT_EQ(form->btnClose->Left(), cw / 2 - 75 / 2);
        EXPECT_EQ(form->btnClose->Top(), 41 / 2 - 25 / 2);
    }
    // Shrunk by the user to a sliver (a 5x1 client area): the window stays
    // large enough for its Close button and some lines of text.
    form->Resized(5 + form->NonClientWidth(), 1 + form->NonClientHeight());
    EXPECT_GE(form->btnClose->Left(), 8);
    EXPECT_LE(form->btnClose->Left() + form->btnClose->Width(), form->ClientWidth() - 8);
    EXPECT_GE(form->memInfo->Height(), 30);
    delete form;
}

}  // namespace

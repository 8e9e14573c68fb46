/*
 * Tests TQuestionDialog's Ask by playing a script of steps (click, key, set, select, close)
 * against its modal window in a headless run, then checking both the returned answer and the
 * transcript of lines the run records. Without LoadChoices the window asks through an edit;
 * LoadChoices beforehand makes it answer from a drop-down list, and that list serves only the next
 * Ask. After every Ask the global frmQuestion is null again, so the window is built per question
 * and destroyed afterwards. When the modal run itself fails, Ask keeps the dialog's previous
 * Result.
 */
#include "dialogs/dlg_question.h"

#include "tests/dialogs/dialog_harness.h"

namespace {

// One parameter row: the choices to load, the default answer, the script played, and the answer
// Ask must return.
struct AskCase {
    const char* name;
    std::string choices;   // comma text for LoadChoices; "-" for none
    std::string defaultAnswer;
    std::string script;
    std::string expected;
    std::string showLine;  // expected "show modal" line ("" to skip)
};
// GoogleTest prints a parameter through PrintTo in failure messages; printing only the name keeps
// those messages to the row's label.
void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }


class QuestionAsk : public testing::TestWithParam<AskCase> {};

TEST_P(QuestionAsk, ReturnsTheAnswer) {
    const AskCase& c = GetParam();
    HeadlessRun run(c.script);
    auto* dlg = new TQuestionDialog(Application);
    // The "-" marker skips LoadChoices, so the window asks through the edit rather than the list.
    if (c.choices != "-") dlg->LoadChoices(c.choices);
    EXPECT_EQ(dlg->Ask("Your name?", c.defaultAnswer), c.expected) << run.Text();
    EXPECT_EQ(dlg->Result, c.expected);
    // Ask tears its window down before it returns, whatever the script did.
    EXPECT_EQ(frmQuestion, nullptr);
    EXPECT_EQ(run.Count("error"), 0) << run.Text();
    if (!c.showLine.empty()) { EXPECT_EQ(run.Lines.at(0), c.showLine); }
    // The window closes once, after the last step: every step acted on it.
    EXPECT_EQ(run.Count("close frmQuestion"), 1) << run.Text();
    // In RequiredAnswer the first OK and the Esc are refused because the edit is still empty, so
    // the close comes only after the third step.
    EXPECT_EQ(run.Find("close frmQuestion"), static_cast<int>(run.Lines.size()) - 1) << run.Text();
}

// The show line for an edit-only window with an empty default, shared by the rows that check it.
const std::string kEditShown = "show modal frmQuestion \"Your name?\": edAnswer=\"\"; btnOK=button \"&OK\"";

// The name generator makes each row's name its test name, so names must be unique identifiers.
// UnquotedBlankSplits shows that an unquoted blank splits: "Dark blue,Red" loads three items,
// index 1 is "blue", and an empty default selects #-1. In ChoiceMatchedWithoutCase the default
// "green" selects item 1, "Green". NoMatchTakesTheHiddenEdit: a default outside the list yields
// "".
INSTANTIATE_TEST_SUITE_P(
    Cases, QuestionAsk,
    testing::Values(
        // An empty default makes an answer compulsory through OK (and Esc, which acts as OK).
        AskCase{"RequiredAnswer", "-", "", "click btnOK; key Esc; set edAnswer=Alice; click btnOK", "Alice",
                kEditShown},
        AskCase{"DefaultTaken", "-", "Bob", "click btnOK", "Bob",
                "show modal frmQuestion \"Your name?\": edAnswer=\"Bob\"; btnOK=button \"&OK\""},
        AskCase{"DefaultEmptiedIsAllowed", "-", "Bob", "set edAnswer=; click btnOK", "", ""},
        AskCase{"EnterActsAsOK", "-", "Bob", "set edAnswer=Eve; key Enter", "Eve", ""},
        AskCase{"CloseBoxReturnsDefault", "-", "Bob", "set edAnswer=Carol; close", "Bob", ""},
        AskCase{"CloseBoxWithEmptyDefault", "-", "", "set edAnswer=Carol; close", "", ""},
        AskCase{"ChoiceMatchedWithoutCase", "Red,Green,\"Dark blue\"", "green", "click btnOK", "Green",
                "show modal frmQuestion \"Your name?\": cboChoices=#1 \"Green\" [\"Red\", \"Green\", \"Dark blue\"]; "
                "btnOK=button \"&OK\""},
        AskCase{"UnquotedBlankSplits", "Dark blue,Red", "", "select cboChoices=1; click btnOK", "blue",
                "show modal frmQuestion \"Your name?\": cboChoices=#-1 \"\" [\"Dark\", \"blue\", \"Red\"]; "
                "btnOK=button \"&OK\""},
        AskCase{"NoMatchTakesTheHiddenEdit", "Red,Green", "Purple", "click btnOK", "", ""},
        AskCase{"ChoiceRequiredWithEmptyDefault", "Red,Green,\"Dark blue\"", "",
                "click btnOK; select cboChoices=2; click btnOK", "Dark blue", ""},
        AskCase{"ChoiceCloseBoxReturnsDefault", "Red,Green", "Green", "select cboChoices=0; close", "Green", ""}),
    [](const testing::TestParamInfo<AskCase>& i) { return i.param.name; });

TEST(QuestionDialog, ChoicesAreGoneAfterAsk) {
    // The first OK answers the list question; the set and the second OK answer the edit question.
    HeadlessRun run("click btnOK; set edAnswer=Typed; click btnOK");
    auto* dlg = new TQuestionDialog(Application);
    dlg->LoadChoices("Red,Green");
    // LoadChoices already builds the window and keeps it hidden until Ask shows it.
    ASSERT_NE(frmQuestion, nullptr);
    EXPECT_FALSE(frmQuestion->Visible());   // prepared, hidden, for the next Ask
    EXPECT_EQ(dlg->Ask("Colour?", "red"), "Red");
    EXPECT_EQ(frmQuestion, nullptr);
    EXPECT_EQ(dlg->Ask("Colour?", ""), "Typed");
    // The second show line belongs to the second Ask, which must be back to the plain edit.
    const int second = run.Find("show modal frmQuestion", 1);
    ASSERT_GE(second, 0);
    EXPECT_EQ(run.Lines[static_cast<size_t>(second)],
              "show modal frmQuestion \"Colour?\": edAnswer=\"\"; btnOK=button \"&OK\"");
}

TEST(QuestionDialog, LoadChoicesReplacesEarlierChoices) {
    HeadlessRun run("click btnOK");
    auto* dlg = new TQuestionDialog(Application);
    dlg->LoadChoices("a,b,c");
    dlg->LoadChoices("x,y");
    // The second load replaced the first, and "Y" still matches "y" without regard to case.
    EXPECT_EQ(dlg->Ask("Pick", "Y"), "y");
    EXPECT_NE(run.Lines.at(0).find("[\"x\", \"y\"]"), std::string::npos) << run.Lines.at(0);
}

// With choices the answer is one of them: a typed answer outside the list is
// refused (a drop-down list, not an edit), one of the list is taken.
TEST(QuestionDialog, WithChoicesNoAnswerOutsideTheListIsTaken) {
    // The set step fails because a drop-down list accepts no typed text; the select and the OK
    // then answer.
    HeadlessRun run("set cboChoices=Purple; select cboChoices=1; click btnOK");
    auto* dlg = new TQuestionDialog(Application);
    dlg->LoadChoices("Red,Green");
    EXPECT_EQ(dlg->Ask("Colour?", ""), "Green") << run.Text();
    EXPECT_EQ(run.Count("error set cboChoices=Purple: cboChoices has no item \"Purple\""), 1) << run.Text();
    // The form has no edit on show: only the list is there to answer with.
    EXPECT_EQ(run.Lines.at(0).find("edAnswer"), std::string::npos) << run.Lines.at(0);
    delete dlg;
}

TEST(QuestionDialog, FailureKeepsThePreviousResultAndDestroysTheWindow) {
    // Held on the heap so that this run can end before the failing run begins.
    auto* run = new HeadlessRun("");
    // With no owner the dialog is not one of the application's components, so the component count
    // checked afterwards covers only its window.
    auto* dlg = new TQuestionDialog(nullptr);
    EXPECT_EQ(dlg->Ask("Name?", "first"), "first");
    delete run;

    FailingRun failing;
    dlg->LoadChoices("a,b");
    // The default "second" is ignored: the failed run leaves Result as the first answer.
    EXPECT_EQ(dlg->Ask("Name?", "second"), "first");
    EXPECT_EQ(failing.Renderer->ModalRuns, 1);
    EXPECT_EQ(frmQuestion, nullptr);
    EXPECT_EQ(failing.App->ComponentCount(), 0);
    delete dlg;
}

}  // namespace

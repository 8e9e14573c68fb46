/*
 * These tests check the COM port dialog component, its window, its settings object and the
 * queue-size parser. Each test plays the user through a HeadlessRun script. The run's transcript
 * records each window as it is shown, after each step and when it closes. Most tests run Execute
 * and then compare the settings object with default-constructed settings, edited as the case
 * requires. FailingRun swaps in a renderer whose modal run throws, to check the failure path.
 */
#include "dialogs/dlg_commportconfig.h"

#include "tests/dialogs/dialog_harness.h"
#include "toolkit/exception.h"

namespace {

// This is the first transcript line for default settings. The title is empty, the port combo is at
// index 0 (COM1) and the baud combo at index 6 (Baud19200). Since the window is folded, no page
// controls are listed.
const char* const kDefaultsShown =
    "show modal frmCommPortConfig \"\": lblComNumber=\"Com #  \"; "
    "cboComNumber=#0 \"COM1\" [\"COM1\", \"COM2\", \"COM3\", \"COM4\"]; lblBaudRate=\"Baud Rate  \"; "
    "cboBaudRate=#6 \"Baud19200\" [\"Baud110\", \"Baud300\", \"Baud1200\", \"Baud2400\", \"Baud4800\", "
    "\"Baud9600\", \"Baud19200\", \"Baud38400\", \"Baud57600\", \"Baud115200\"]; "
    "btnOk=button \"OK\"; btnCancel=button \"Cancel\"; btnMore=button \"More >>\"";

TEST(ComPortDialog, DefaultsShownFoldedThenUnfolded) {
    HeadlessRun run("click btnMore; select pageMore=1; click btnOk");
    auto* dlg = new TComPortDialog(Application);
    EXPECT_TRUE(dlg->Execute());
    EXPECT_EQ(run.Lines.at(0), kDefaultsShown) << run.Text();
    // The last line is the one written after "select pageMore=1", so the Advanced tab is the one
    // listed.
    const std::string last = run.Lines.back();
    // The unfolded window with the Advanced tab up (the Basic tab's values were
    // listed when it was the active page, just after "More >>").
    EXPECT_NE(last.find("btnMore=button \"More <<\"; pageMore=page \"Advanced\"; lblRXQueSize=\"RX QueSize\"; "
                        "edRXQueSize=\"2048\"; lblTXQueSize=\"TX QueSize\"; edTXQueSize=\"1024\""),
              std::string::npos)
        << last;
    EXPECT_EQ(*dlg->CommSettings(), TCustomCommSettings());   // OK without changes keeps the defaults
}

TEST(ComPortDialog, BasicTabShowsDefaults) {
    HeadlessRun run("click btnMore; click btnCancel");
    auto* dlg = new TComPortDialog(Application);
    // Cancel makes Execute return false. In the Basic tab listing, rgLength=#1 means 8 bits and
    // rgHandshake=#2 means None.
    EXPECT_FALSE(dlg->Execute());
    const std::string last = run.Lines.back();
    EXPECT_NE(last.find("pageMore=page \"Basic\"; lblParity=\"Parity  \"; cboParity=#0 \"NoParity\" [\"NoParity\", "
                        "\"OddParity\", \"EvenParity\", \"MarkParity\", \"SpaceParity\"]; rgLength=#1 [\"7\", \"8\"]; "
                        "rgStopBits=#0 [\"1\", \"2\"]; rgHandshake=#2 [\"XON/XOFF\", \"RTS/CTS\", \"None\"]"),
              std::string::npos)
        << last;
}

// The change is applied to default-constructed settings to build the expected result. A null
// change means the settings must stay at their defaults, as in every cancel case.
struct EditCase {
    const char* name;
    std::string script;
    bool confirmed;
    std::function<void(TCustomCommSettings&)> change;   // what the run should do to the defaults
};
// With PrintTo, gtest names a failing case by its name field and does not dump the struct.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }


class ComPortEdit : public testing::TestWithParam<EditCase> {};

// The dialog is never deleted here. Each field is compared as an int, so a mismatch prints
// numbers.
TEST_P(ComPortEdit, StoresWhatTheWindowShows) {
    const EditCase& c = GetParam();
    HeadlessRun run(c.script);
    auto* dlg = new TComPortDialog(Application);
    TCustomCommSettings expected;
    if (c.change) c.change(expected);
    EXPECT_EQ(dlg->Execute(), c.confirmed) << run.Text();
    // For every case, the transcript must not contain the text "error".
    EXPECT_EQ(run.Count("error"), 0) << run.Text();
    const TCustomCommSettings& got = *dlg->CommSettings();
    EXPECT_EQ(static_cast<int>(got.CommPort), static_cast<int>(expected.CommPort));
    EXPECT_EQ(static_cast<int>(got.BaudRate), static_cast<int>(expected.BaudRate));
    EXPECT_EQ(static_cast<int>(got.Parity), static_cast<int>(expected.Parity));
    EXPECT_EQ(static_cast<int>(got.WordLength), static_cast<int>(expected.WordLength));
    EXPECT_EQ(static_cast<int>(got.StopBits), static_cast<int>(expected.StopBits));
    EXPECT_EQ(got.HandShake(), expected.HandShake());
    EXPECT_EQ(got.RxQueSize, expected.RxQueSize);
    EXPECT_EQ(got.TxQueSize, expected.TxQueSize);
    // The window slot must be empty after Execute, whether the run was confirmed or not.
    EXPECT_EQ(frmCommPortConfig, nullptr);
}

// These edits cover both tabs but never confirm. They are used once with OK and once with each of
// four ways to leave without confirming.
const char* const kEdits = "click btnMore; select cboParity=2; select rgLength=0; select rgStopBits=1; "
                           "select rgHandshake=0; select pageMore=1; set edRXQueSize=4096; set edTXQueSize=512";

INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortEdit,
    testing::Values(
        EditCase{"OkUnchanged", "click btnOk", true, nullptr},
        EditCase{"EnterIsOk", "key Enter", true, nullptr},
        EditCase{"XonXoffIsH", "click btnMore; select rgHandshake=0; click btnOk", true,
                 [](TCustomCommSettings& s) { s.SetHandShake('H'); }},
        EditCase{"RtsCtsIsS", "click btnMore; select rgHandshake=1; click btnOk", true,
                 [](TCustomCommSettings& s) { s.SetHandShake('S'); }},
        EditCase{"PortAndSpeed", "select cboComNumber=2; select cboBaudRate=9; click btnOk", true,
                 [](TCustomCommSettings& s) {
                     // Item index 2 is COM3 and index 9 is Baud115200, by the lists in
                     // kDefaultsShown.
                     s.CommPort = TCommPort::Com3;
                     s.BaudRate = TBaudRate::_115200;
                 }},
        EditCase{"TypedPortThatIsNoItem", "set cboComNumber=COM9; set cboBaudRate=fast; click btnOk", true,
                 [](TCustomCommSettings& s) {
                     s.CommPort = NoChoice<TCommPort>();
                     s.BaudRate = NoChoice<TBaudRate>();
                 }},
        EditCase{"TypedItemText", "set cboComNumber=com2; click btnOk", true,
                 [](TCustomCommSettings& s) { s.CommPort = TCommPort::Com2; }},
        EditCase{"AllBasicAndAdvanced", std::string(kEdits) + "; click btnOk", true,
                 [](TCustomCommSettings& s) {
                     // Parity index 2 is EvenParity, length index 0 is 7 bits, stop-bits index 1
                     // is two, and handshake index 0 (XON/XOFF) is stored as 'H'.
                     s.Parity = TParity::Even;
                     s.WordLength = TWordLength::_7Bits;
                     s.StopBits = TStopBits::Two;
                     s.SetHandShake('H');
                     s.RxQueSize = 4096;
                     s.TxQueSize = 512;
                 }},
        EditCase{"UnreadableQueueSizes", "click btnMore; select pageMore=1; set edRXQueSize=abc; "
                                         "set edTXQueSize=99999999999; click btnOk",
                 true,
                 [](TCustomCommSettings& s) {
                     // "abc" cannot be read and 99999999999 is outside int32. ReadQueueSize gives
                     // 0 for both.
                     s.RxQueSize = 0;
                     s.TxQueSize = 0;
                 }},
        EditCase{"CancelTouchesNothing", std::string(kEdits) + "; click btnCancel", false, nullptr},
        EditCase{"EscTouchesNothing", std::string(kEdits) + "; key Esc", false, nullptr},
        EditCase{"CloseBoxTouchesNothing", std::string(kEdits) + "; close", false, nullptr},
        EditCase{"ScriptEndTouchesNothing", kEdits, false, nullptr}),
    [](const testing::TestParamInfo<EditCase>& i) { return i.param.name; });

// These values have no matching item or button. There is no COM7 item and the baud value is
// no-choice, so both combos show #-1, and OK writes -1 back from the empty combos. Neither 5 bits
// nor 1.5 stop bits has a radio button, so both values are kept. SetHandShake stores 'x' as 'N'.
TEST(ComPortDialog, ValuesWithoutAControlShowNothingSelected) {
    HeadlessRun run("click btnOk");
    auto* dlg = new TComPortDialog(Application);
    TCustomCommSettings& s = *dlg->CommSettings();
    s.CommPort = TCommPort::Com7;
    s.BaudRate = NoChoice<TBaudRate>();
    s.WordLength = TWordLength::_5Bits;
    s.StopBits = TStopBits::One5;
    s.SetHandShake('x');
    EXPECT_TRUE(dlg->Execute());
    EXPECT_NE(run.Lines.at(0).find("cboComNumber=#-1 \"\""), std::string::npos) << run.Lines.at(0);
    EXPECT_NE(run.Lines.at(0).find("cboBaudRate=#-1 \"\""), std::string::npos) << run.Lines.at(0);
    EXPECT_EQ(static_cast<int>(s.CommPort), -1);
    EXPECT_EQ(static_cast<int>(s.BaudRate), -1);
    // No length or stop-bits button selected: OK keeps the settings' values.
    EXPECT_EQ(s.WordLength, TWordLength::_5Bits);
    EXPECT_EQ(s.StopBits, TStopBits::One5);
    EXPECT_EQ(s.HandShake(), 'N');
}

TEST(ComPortDialog, TitleBecomesTheCaption) {
    HeadlessRun run("click btnOk; click btnOk");
    auto* dlg = new TComPortDialog(Application);
    // The script has two OK clicks, one for each Execute. The first run leaves three lines (show,
    // step, close), so the second show line is at index 3.
    EXPECT_EQ(dlg->Title, "");
    dlg->Execute();
    dlg->Title = "Modem port";
    dlg->Execute();
    EXPECT_EQ(run.Lines.at(0).rfind("show modal frmCommPortConfig \"\":", 0), 0u);
    EXPECT_EQ(run.Find("show modal frmCommPortConfig \"Modem port\":"), 3) << run.Text();
}

// This test uses the window directly, without the component. It is 130 high folded and 300
// unfolded, and OK is both the active control and the default button. Outcome is 0 before any run.
TEST(ComPortDialog, MoreFoldsAndUnfolds) {
    HeadlessRun run("");
    auto* form = new TfrmCommPortConfig(Application);
    EXPECT_EQ(form->Caption(), "Comm Port Configure");
    EXPECT_EQ(form->ClientWidth(), 299);
    EXPECT_EQ(form->Height(), 130);
    EXPECT_FALSE(form->pageMore->Visible());
    EXPECT_EQ(form->btnMore->Caption(), "More >>");
    EXPECT_EQ(form->ActiveControl, form->btnOk);
    EXPECT_EQ(form->DefaultButton(), form->btnOk);
    EXPECT_EQ(form->Outcome(), 0);
    form->btnMore->Click();
    EXPECT_EQ(form->Height(), 300);
    EXPECT_TRUE(form->pageMore->Visible());
    EXPECT_EQ(form->btnMore->Caption(), "More <<");
    EXPECT_EQ(form->pageMore->PageCount(), 2);
    EXPECT_EQ(form->pageMore->Pages(0)->Caption(), "Basic");
    EXPECT_EQ(form->pageMore->Pages(1)->Caption(), "Advanced");
    form->btnMore->Click();
    EXPECT_EQ(form->Height(), 130);
    EXPECT_FALSE(form->pageMore->Visible());
    EXPECT_EQ(form->btnMore->Caption(), "More >>");
    delete form;
}

// Each case starts from 'S', so a result of 'N' shows that the old value was replaced. Only
// uppercase 'H' and 'S' are kept. Every other input, lowercase and NUL included, becomes 'N'.
TEST(CommSettings, SetHandShakeKeepsOnlyHAndS) {
    const std::pair<char, char> cases[] = {{'H', 'H'}, {'S', 'S'}, {'N', 'N'}, {'x', 'N'},
                                           {'h', 'N'}, {'s', 'N'}, {'\0', 'N'}};
    for (auto [in, out] : cases) {
        TCustomCommSettings s;
        s.SetHandShake('S');
        s.SetHandShake(in);
        EXPECT_EQ(s.HandShake(), out) << "input " << int(in);
    }
}

// Leading and trailing blanks and one optional sign are accepted. Anything else, such as hex, a
// exponent, or a value outside int32, gives 0. The minimum is written as -2147483647 - 1 because
// the literal 2147483648 does not fit in an int.
TEST(CommSettings, QueueSizeTexts) {
    const std::pair<const char*, int32_t> cases[] = {
        {"2048", 2048},          {" 12 ", 12},         {"\t7", 7},     {"+5", 5},       {"-7", -7},
        {"0", 0},                {"007", 7},           {"abc", 0},     {"", 0},         {"   ", 0},
        {"12x", 0},              {"1 2", 0},           {"-", 0},       {"+", 0},        {"0x10", 0},
        {"$10", 0},              {"1e3", 0},           {"--1", 0},     {"2147483647", 2147483647},
        {"2147483648", 0},       {"-2147483648", -2147483647 - 1}, {"-2147483649", 0},
        {"99999999999999999999", 0}};
    for (auto [text, value] : cases) EXPECT_EQ(ReadQueueSize(text), value) << '"' << text << '"';
}

// This subclass sets the caller's flag when it is destroyed, so the test can see when the dialog
// frees settings it owns.
class TrackedSettings : public TCustomCommSettings {
public:
    explicit TrackedSettings(bool* destroyed) : FDestroyed(destroyed) {}
    ~TrackedSettings() override { *FDestroyed = true; }

private:
    bool* FDestroyed;
};

TEST(ComPortDialog, TakesOwnershipOfNewSettings) {
    HeadlessRun run("select cboComNumber=3; click btnOk");
    bool firstGone = false, secondGone = false;
    // With no owner, the test deletes the dialog itself and can check that the current settings
    // die with it.
    auto* dlg = new TComPortDialog(nullptr);
    auto* first = new TrackedSettings(&firstGone);
    dlg->SetCommSettings(first);
    EXPECT_EQ(dlg->CommSettings(), first);
    // Passing the pointer that is already held must not delete it.
    dlg->SetCommSettings(first);   // the same object again: kept
    EXPECT_FALSE(firstGone);
    auto* second = new TrackedSettings(&secondGone);
    dlg->SetCommSettings(second);
    EXPECT_TRUE(firstGone);        // the old one released
    // Null is refused with an Exception, and the current settings stay in place.
    EXPECT_THROW(dlg->SetCommSettings(nullptr), Exception);
    EXPECT_EQ(dlg->CommSettings(), second);
    // Execute edits the given object in place. Item index 3 is COM4.
    EXPECT_TRUE(dlg->Execute());   // edits the given object itself
    EXPECT_EQ(second->CommPort, TCommPort::Com4);
    delete dlg;
    EXPECT_TRUE(secondGone);
}

TEST(ComPortDialog, FailureReturnsFalseAndDestroysTheWindow) {
    // The renderer throws on its only modal run. Execute still returns false, destroys the window,
    // and leaves the application with the dialog as its one component and the settings at their
    // defaults.
    FailingRun failing;
    auto* dlg = new TComPortDialog(Application);
    EXPECT_FALSE(dlg->Execute());
    EXPECT_EQ(failing.Renderer->ModalRuns, 1);
    EXPECT_EQ(frmCommPortConfig, nullptr);
    EXPECT_EQ(failing.App->ComponentCount(), 1);   // only the dialog component
    EXPECT_EQ(*dlg->CommSettings(), TCustomCommSettings());
}

}  // namespace

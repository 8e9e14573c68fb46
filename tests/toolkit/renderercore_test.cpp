// The rules the renderers share: handler calls, modal runs, tab order, the
// first focus and the size of a label.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/toolkit/headless_harness.h"
#include "toolkit/controls.h"
#include "toolkit/exception.h"
#include "toolkit/renderercore.h"

namespace {

// Flips the caller's flag in its destructor, so a test can see exactly when the form is freed; the
// flag is held by reference and must outlive the form.
class TGoneForm : public TForm {
public:
    TGoneForm(TComponent* owner, bool& gone) : TForm(owner), FGone(gone) {}
    ~TGoneForm() override { FGone = true; }

private:
    bool& FGone;
};

class RendererCoreTest : public HeadlessApp {
protected:
    std::vector<TModalRun*> woken;
    // The core is given a wake callback that only records which run it was asked to wake, so tests
    // can check which run the core judged finished and when.
    TRendererCore core{[this](TModalRun& run) { woken.push_back(&run); }};
};

TEST_F(RendererCoreTest, HandlerExceptionGoesToTheExceptionDisplayAndTheCallReturns) {
    bool after = false;
    // Call catches the thrown Exception, sends it to the exception display (a transcript line
    // starting "exception ") and returns normally, so the next Call still runs.
    core.Call([] { throw Exception("Disk full"); });
    core.Call([&] { after = true; });
    EXPECT_TRUE(after);
    EXPECT_EQ(run.Count("exception "), 1) << Transcript();
    EXPECT_NE(Transcript().find("Disk full"), std::string::npos) << Transcript();
}

TEST_F(RendererCoreTest, ReleasedFormIsFreedOnlyOnceTheOutermostHandlerReturns) {
    bool gone = false;
    auto* form = new TGoneForm(app.get(), gone);
    core.Call([&] {
        // Release from a nested Call only marks the form; freeing waits until the outermost Call
        // unwinds, because the outer handler may still use the form.
        core.Call([&] { form->Release(); });
        EXPECT_FALSE(gone) << "freed while its caller still runs";
    });
    EXPECT_TRUE(gone);
}

// A modal run ends in any of three ways; each case builds a fresh form and a pair of runs.
TEST_F(RendererCoreTest, RunEndsWithModalResultHidingDestroyingOrTermination) {
    struct Case {
        const char* name;
        std::function<void(TForm*)> end;
    };
    const std::vector<Case> cases = {
        {"modal result", [](TForm* f) { f->ModalResult = mrOk; }},
        {"hidden", [](TForm* f) { f->Hide(); }},
        {"terminated", [](TForm*) { Application->Terminate(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start("");
        woken.clear();
        auto* form = new TForm(app.get());
        form->Show();
        // main has no Form and is begun first, so the modal run nests inside it, as a ShowModal
        // inside the program's main loop would.
        TModalRun modal, main;
        modal.Form = form;
        core.BeginRun(main);
        core.BeginRun(modal);
        // A handler that changes nothing leaves the form open, so nothing is woken: the core
        // checks runs after each Call, and wakes only the runs that have ended.
        core.Call([] {});
        EXPECT_TRUE(woken.empty());
        core.Call([&] { c.end(form); });
        EXPECT_TRUE(core.RunDone(modal));
        ASSERT_FALSE(woken.empty());
        // The modal run must be the last one woken, since it is the innermost run that ended.
        EXPECT_EQ(woken.back(), &modal);
        // The main loop ends only with the program.
        EXPECT_EQ(core.RunDone(main), Application->Terminated);
        // Runs end innermost first, the reverse of their begin order.
        core.EndRun(modal);
        core.EndRun(main);
        // Cleared so that only wakes caused by CheckRuns are counted.
        woken.clear();
        core.CheckRuns();
        EXPECT_TRUE(woken.empty()) << "an ended run is still woken";
    }
}

TEST_F(RendererCoreTest, RunOfDestroyedFormEnds) {
    auto* form = new TForm(app.get());
    form->Show();
    TModalRun modal;
    modal.Form = form;
    core.BeginRun(modal);
    // Reporting the destruction before the delete lets the core drop its pointer, so RunDone
    // answers from that record after the form is gone.
    core.FormDestroyed(form);
    delete form;
    EXPECT_TRUE(core.RunDone(modal));   // without touching the form
    core.EndRun(modal);
}

// Tab order ascending, ties broken by build order, and -1 (no tab order) after all others, also by
// build order. Traced: tab 0 holds d(3) and b(4), tab 1 holds c(1) and a(5), and the -1 group
// holds none2(0) and none1(2).
TEST_F(RendererCoreTest, TabOrderThenBuildOrderWithUnorderedLast) {
    TForm form(app.get());
    struct Row {
        const char* name;
        int tabOrder;
        int serial;   // the order the renderer built them in
    };
    // Listed in an order unlike both the tab order and the build order.
    const std::vector<Row> rows = {{"a", 1, 5}, {"none1", -1, 2}, {"b", 0, 4}, {"c", 1, 1},
                                   {"d", 0, 3}, {"none2", -1, 0}};
    std::map<const TControl*, int> serials;
    for (const Row& r : rows) {
        auto* e = new TEdit(&form);
        e->Name = r.name;
        e->TabOrder = r.tabOrder;
        e->SetParent(&form);
        serials[e] = r.serial;
    }
    std::vector<std::string> names;
    // map::at throws for a control not in the map, so every child of the form needs a serial here.
    for (TControl* c : TabOrdered(form, [&](const TControl* c) { return serials.at(c); })) names.push_back(c->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"d", "b", "c", "a", "none2", "none1"}));
}

// Holds only the three flags the test's can and tab callbacks read.
struct Widget {
    bool visible = true, enabled = true, tabStop = true;
};

TEST(FirstFocusTest, ActiveControlElseFirstTabStopThatCanTakeTheFocus) {
    Widget hidden{false, true, true}, disabled{true, false, true}, noTab{true, true, false}, ok{true, true, true},
        ok2{true, true, true};
    // "can" ignores the tab stop: an active control without one still takes the focus, as the
    // second case shows.
    const auto can = [](Widget* w) { return w->visible && w->enabled; };
    const auto tab = [](Widget* w) { return w->tabStop; };
    struct Case {
        const char* name;
        Widget* active;
        std::vector<Widget*> chain;
        Widget* want;
    };
    const std::vector<Case> cases = {
        {"active", &ok2, {&ok}, &ok2},
        {"active without tab stop", &noTab, {&ok}, &noTab},
        {"hidden active", &hidden, {&ok, &ok2}, &ok},
        {"disabled active", &disabled, {&ok2}, &ok2},
        {"skips hidden, disabled, no tab stop", nullptr, {&hidden, &disabled, &noTab, &ok2, &ok}, &ok2},
        {"none can", &hidden, {&disabled, &noTab}, nullptr},
    };
    // The active control wins when it can take the focus. Otherwise the first chain entry that can
    // and has a tab stop wins, ok2 before ok in the fifth case, and nullptr when no entry
    // qualifies.
    for (const Case& c : cases) EXPECT_EQ(FirstFocus(c.active, c.chain, can, tab), c.want) << c.name;
}

// Text 6 pixels a character, lines 13 high (an empty text none); wrapped at a
// width, as many lines as the width needs.
TTextExtent Measure(const std::string& text, int wrapWidth) {
    // An empty text measures zero in both directions.
    if (text.empty()) return {0, 0};
    const int width = 6 * static_cast<int>(text.size());
    if (wrapWidth <= 0) return {width, 13};
    // Lines round up and are at least one: "abcdefghij" is 60 wide, so at a width of 20 it takes
    // (60+19)/20 = 3 lines, 39 high.
    return {wrapWidth, 13 * std::max(1, (width + wrapWidth - 1) / wrapWidth)};
}

// An auto-sized label writes its measured size back to the model. A fixed label keeps its design
// size in the model and only its shown bounds grow to fit the text.
TEST_F(RendererCoreTest, LabelBoundsAutoSizedAndFixed) {
    struct Case {
        const char* name;
        bool autoSize, wordWrap;
        TAlignment alignment;
        int width, height;          // design size (at 100, 50)
        const char* caption;
        TLabelBounds shown;         // where the label shows
        int modelLeft, modelWidth, modelHeight;
    };
    // Right-justified labels keep their right edge. Design right 150 less text width 30 gives left
    // 120, and fixed right 110 less 30 gives a shown left of 80 while the model stays at 100.
    const std::vector<Case> cases = {
        {"auto", true, false, taLeftJustify, 10, 5, "abcde", {100, 50, 30, 13}, 100, 30, 13},
        {"fixed, shortened with an ellipsis", false, false, taLeftJustify, 10, 5, "abcde...", {100, 50, 10, 13}, 100, 10, 5},
        {"auto, right edge kept", true, false, taRightJustify, 50, 5, "abcde", {120, 50, 30, 13}, 120, 30, 13},
        {"auto, wrapped in its width", true, true, taRightJustify, 20, 5, "abcdefghij", {100, 50, 20, 39}, 100, 20, 39},
        {"empty caption, a line high", true, false, taLeftJustify, 10, 5, "", {100, 50, 0, 13}, 100, 0, 13},
        {"fixed, grows to its text", false, false, taLeftJustify, 10, 5, "abcde", {100, 50, 30, 13}, 100, 10, 5},
        {"fixed, grows leftwards", false, false, taRightJustify, 10, 5, "abcde", {80, 50, 30, 13}, 100, 10, 5},
        {"fixed, larger than its text", false, false, taLeftJustify, 80, 40, "abcde", {100, 50, 80, 40}, 100, 80, 40},
        {"fixed, wrapped grows down", false, true, taLeftJustify, 20, 5, "abcdefghij", {100, 50, 20, 39}, 100, 20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLabel l(app.get());
        l.AutoSize = c.autoSize;
        l.WordWrap = c.wordWrap;
        l.Alignment = c.alignment;
        l.Caption = c.caption;
        // Only the case whose name mentions an ellipsis turns on the path ellipsis; that label
        // stays 10 wide and shows one 13-high line.
        if (std::string(c.name).find("ellipsis") != std::string::npos) l.EllipsisPosition = epPathEllipsis;
        l.SetBounds(100, 50, c.width, c.height);
        const TLabelBounds b =
            LayOutLabel(l, 13, [&](int wrapWidth) { return Measure(l.Caption(), wrapWidth); });
        EXPECT_EQ(b.Left, c.shown.Left);
        EXPECT_EQ(b.Top, c.shown.Top);
        EXPECT_EQ(b.Width, c.shown.Width);
        EXPECT_EQ(b.Height, c.shown.Height);
        EXPECT_EQ(l.Left(), c.modelLeft);
        EXPECT_EQ(l.Width(), c.modelWidth);
        EXPECT_EQ(l.Height(), c.modelHeight);
    }
}

// A word-wrapping label starts every line at its left edge, its first one
// too; a label on one line shows its caption as it is. The caption stays whole.
TEST_F(RendererCoreTest, AWrappingLabelDrawsNoBlanksAtTheStartOfItsFirstLine) {
    struct Case {
        bool wordWrap;
        const char* caption;
        const char* drawn;
    };
    const Case cases[] = {
        {true, " is not available.", "is not available."},
        {true, "   ", ""},
        {true, "Version: 2.0.0.0", "Version: 2.0.0.0"},
        {false, " is not available.", " is not available."},
    };
    for (const Case& c : cases) {
        TLabel l(app.get());
        l.WordWrap = c.wordWrap;
        l.Caption = c.caption;
        // Only a wrapping label drops leading blanks, so an all-blank caption draws as empty text
        // while the model caption keeps them.
        EXPECT_EQ(LabelText(l), c.drawn) << c.caption;
        EXPECT_EQ(l.Caption(), c.caption);
    }
}

}  // namespace

// Each byte 1 wide, a line of a box 10 wide: where long words break.
TEST(BreakLongWordsTest, LongWordsBreakAfterABackslashThatFits) {
    // The width of a piece of text is its byte count, so a 2-byte UTF-8 character counts 2.
    const auto width = [](std::string_view s) { return static_cast<int>(s.size()); };
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"short text", "short text"},
        {"Create C:\\Program Files\\Demo?", "Create C:\\Program Files\\\nDemo?"},  // blanks are the system's
        {"C:\\aaaa\\bbbbbb\\cc", "C:\\aaaa\\\nbbbbbb\\cc"},
        {"C:\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j", "C:\\a\\b\\c\\\nd\\e\\f\\g\\h\\\ni\\j"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghij\nklmnopqrst\nuvwxyz"},  // no separator: cut where it must
        {"x/yyyyyyyyyyyyy", "x/\nyyyyyyyyyy\nyyy"},
        {"line one\nC:\\aaaaaaaaa\\b", "line one\nC:\\\naaaaaaaaa\\\nb"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9"},  // whole characters
    };
    // A long word breaks after the last backslash or slash that still fits in 10. "C:\aaaa\" is 8
    // bytes, and adding "bbbbbb\" would pass 10, so the line ends there. With no separator the
    // text is cut at the width, and a multi-byte character is never split: five é fill the 10
    // bytes.
    for (const auto& c : cases) EXPECT_EQ(BreakLongWords(c.text, 10, width), c.want) << c.text;
    // Nothing fits: one character a line, never an empty one.
    EXPECT_EQ(BreakLongWords("abc", 0, width), "a\nb\nc");
}

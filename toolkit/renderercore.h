#pragma once
// What the renderers with real windows do alike, whatever their widgets:
// calling the model's handlers, the bookkeeping of modal runs, the tab order,
// the focus a form opens with, and the size of a label. Each renderer maps the
// controls onto its own widgets and leaves these rules to this file.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TControl;
class TForm;
class TLabel;
class TWinControl;

// A run of the message loop: modal for a form, or the program's main loop.
struct TModalRun {
    TForm* Form = nullptr;   // nullptr: the main loop
    bool FormGone = false;   // the form was destroyed while the run went on
};

// The handler calls and modal runs of one renderer.
class TRendererCore {
public:
    // `wake` wakes the loop of a run whose end has come.
    explicit TRendererCore(std::function<void(TModalRun&)> wake) : FWake(std::move(wake)) {}

    // Calls into the model; an exception that escapes goes to the
    // application's exception display. Forms released by a handler are freed
    // once no handler is running any more; runs whose end has come are woken.
    void Call(const std::function<void()>& handler);

    // A run (on the caller's stack) from its start to its end.
    void BeginRun(TModalRun& run);
    void EndRun(TModalRun& run);
    // The program ends, the form was destroyed, hidden or given a modal result.
    bool RunDone(const TModalRun& run) const;
    // Wakes every run whose end has come.
    void CheckRuns();
    // The runs of a destroyed form end.
    void FormDestroyed(const TForm* form);

private:
    std::function<void(TModalRun&)> FWake;
    std::vector<TModalRun*> FRuns;
    int FCallDepth = 0;
};

// The children of `parent` in tab order: TabOrder ascending, controls without
// one (negative) after the others, equal values in the order the renderer
// built them (`serialOf`, lower first).
std::vector<TControl*> TabOrdered(const TWinControl& parent, const std::function<int(const TControl*)>& serialOf);

// The widget a form's focus starts on: the active control's when it can take
// the focus, else the first tab stop of the tab chain that can; an empty handle
// when none can (the form keeps it).
template <class Handle, class CanFocus, class TabStop>
Handle FirstFocus(Handle active, const std::vector<Handle>& chain, CanFocus canFocus, TabStop isTabStop) {
    if (active && canFocus(active)) return active;
    for (const Handle& h : chain)
        if (isTabStop(h) && canFocus(h)) return h;
    return Handle{};
}

// Where a label goes and how large it is.
struct TTextExtent {
    int Width = 0;
    int Height = 0;
};
struct TLabelBounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The text a label draws: its caption, except that a word-wrapping label
// starts its first line at its left edge as it does every other line (the
// blanks a caption begins with are not drawn: " is not available." under a
// path). The model, and the headless transcript, keep the caption whole.
std::string LabelText(const TLabel& l);

// A label's bounds from its caption's extent in the label's font: `measure`
// gives it wrapped at a width above 0, or with each line at full width for 0;
// `lineHeight` is the height of one line. An auto-sized label takes the size in
// the model (a right-justified one keeps its right edge); a fixed one keeps its
// design size in the model and is shown larger where the text would be cut off.
TLabelBounds LayOutLabel(TLabel& label, int lineHeight, const std::function<TTextExtent(int wrapWidth)>& measure);

// A box's text with every word wider than `limit` broken by a line end after
// its last backslash or slash that still fits (inside the word only where it
// has none): a system box wraps at blanks alone and cuts a long path off.
// `width` gives a piece's width in the box's font; blanks and line ends stay.
std::string BreakLongWords(const std::string& text, int limit, const std::function<int(std::string_view)>& width);

/*
 * Drives the toolkit's forms without a screen. A script of semicolon-separated steps is read once,
 * and each step acts on the topmost visible window as a user would. Every window shown or closed,
 * every step, timer tick, message box, folder choice and exception becomes one line of a text
 * transcript sent to a sink. Message boxes and the folder chooser take their answers from the same
 * step list as the windows, so steps are consumed strictly in order. Time is a virtual millisecond
 * clock that only a wait step or a timer firing moves forward. When the steps run out, the active
 * window's own timers get a bounded number of ticks and then the window is closed, so every run
 * ends.
 */
#include "toolkit/headless/headless.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/text.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"

namespace headless {

// ---- texts ------------------------------------------------------------------

namespace {
// Writes one byte in transcript form: CR, LF and tab become named tags, and any other byte below
// 32 becomes <x> with two upper-case hex digits. Everything else is copied unchanged. Unescape
// reads the same tags back.
void AppendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '\r': out += "<CR>"; return;
        case '\n': out += "<LF>"; return;
        case '\t': out += "<TAB>"; return;
        default: break;
    }
    if (c < 32) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "<x%02X>", c);
        out += buf;
    } else {
        out += static_cast<char>(c);
    }
}

// A text outside quotes (steps and notes): control bytes escaped only.
std::string Bare(const std::string& text) {
    std::string out;
    for (unsigned char c : text) AppendEscaped(out, c);
    return out;
}

// Gives the value of one hex digit of either case, or -1, which Unescape uses to reject a tag.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A whole decimal number, or false.
bool ParseNumber(const std::string& s, long long& value) {
    // At most 12 characters keeps even twelve digits far below the range of long long, so the
    // accumulation below cannot overflow. A lone "-", a "+" sign, spaces or any other character
    // make the whole string fail: "-250" gives -250, but " 250" fails.
    if (s.empty() || s.size() > 12) return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

// Renders a list as ["a", "b"], each item passed through Quote; an empty list gives [].
std::string QuotedList(const TStringList& items) {
    std::string out = "[";
    for (int i = 0; i < items.Count(); ++i) {
        if (i) out += ", ";
        out += Quote(items[i]);
    }
    return out + "]";
}

// A form without a name is reported by its class name.
std::string FormName(const TForm* form) { return form->Name.empty() ? form->ClassName() : form->Name; }
}  // namespace

// Wraps text in double quotes. A quote inside is doubled and control bytes are tagged, so a"b
// becomes "a""b".
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"') out += '"';
        AppendEscaped(out, c);
    }
    return out + "\"";
}

// Reads back the tags AppendEscaped writes, for texts a script passes to set steps. A '<' that
// starts no known tag, or has no '>' after it, stays as it is, so "a<b" comes through unchanged.
// Doubled quotes are not undone here.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            size_t close = text.find('>', i);
            if (close != std::string::npos) {
                const std::string tag = text.substr(i + 1, close - i - 1);
                if (tag == "LF") { out += '\n'; i = close; continue; }
                if (tag == "CR") { out += '\r'; i = close; continue; }
                if (tag == "TAB") { out += '\t'; i = close; continue; }
                // Only exactly two hex digits after x make a byte tag; "<x1>" or "<xZZ>" are
                // copied literally.
                if (tag.size() == 3 && tag[0] == 'x' && HexDigit(tag[1]) >= 0 && HexDigit(tag[2]) >= 0) {
                    out += static_cast<char>(HexDigit(tag[1]) * 16 + HexDigit(tag[2]));
                    // i jumps to the '>', so the loop's increment resumes just after the tag.
                    i = close;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// Splits on every ';' and trims each piece. Empty pieces are dropped, so "click a; ;wait 10;"
// yields two steps.
std::vector<std::string> SplitScript(const std::string& script) {
    std::vector<std::string> steps;
    size_t start = 0;
    // Using <= lets the last piece after the final ';' be read, or the whole script when it has no
    // ';'. An empty script yields no steps.
    while (start <= script.size()) {
        size_t end = script.find(';', start);
        if (end == std::string::npos) end = script.size();
        std::string step = plat::Trim(script.substr(start, end - start));
        if (!step.empty()) steps.push_back(step);
        start = end + 1;
    }
    return steps;
}

// Describes each visible control the form owns as NAME=VALUE, joined by "; ", in the order of the
// form's component list. The first type test that matches decides a control's value, so the order
// of these tests matters for controls deriving from more than one of these types.
std::string DescribeControls(const TForm* form) {
    std::string out;
    for (TComponent* c : form->Components()) {
        auto* control = dynamic_cast<TControl*>(c);
        // Nested forms and controls hidden on the form are left out, since the user could not see
        // them.
        if (!control || dynamic_cast<TForm*>(control) || !control->VisibleOnForm()) continue;
        std::string value;
        if (auto* x = dynamic_cast<TLabel*>(control)) {
            value = Quote(x->Caption());
        } else if (auto* x = dynamic_cast<TEdit*>(control)) {
            value = Quote(x->Text());
        } else if (auto* x = dynamic_cast<TMemo*>(control)) {
            value = QuotedList(x->Lines);
        } else if (auto* x = dynamic_cast<TCheckBox*>(control)) {
            value = x->Checked() ? "checked" : "unchecked";
        } else if (auto* x = dynamic_cast<TComboBox*>(control)) {
            // A combo box gives its item index, its text and all its items, e.g. #1 "B" ["A",
            // "B"].
            value = "#" + std::to_string(x->ItemIndex()) + " " + Quote(x->Text()) + " " + QuotedList(x->Items);
        } else if (auto* x = dynamic_cast<TRadioGroup*>(control)) {
            value = "#" + std::to_string(x->ItemIndex()) + " " + QuotedList(x->Items);
        } else if (auto* x = dynamic_cast<TImage*>(control)) {
            value = x->Picture() ? "icon" : "empty";
        } else if (auto* x = dynamic_cast<TButton*>(control)) {
            value = "button " + Quote(x->Caption());
            if (!x->EnabledOnForm()) value += " disabled";
        } else if (auto* x = dynamic_cast<TProgressBar*>(control)) {
            value = std::to_string(x->Position());
        } else if (auto* x = dynamic_cast<TCGauge*>(control)) {
            // A gauge shows its percentage here, while WriteProgress reports a gauge's Progress
            // value instead.
            value = std::to_string(x->PercentDone()) + "%";
        } else if (auto* x = dynamic_cast<TPageControl*>(control)) {
            TTabSheet* page = x->ActivePage();
            value = "page " + Quote(page ? page->Caption() : std::string());
        } else {
            continue;   // panels, tab sheets, group boxes: their children stand for them
        }
        if (!out.empty()) out += "; ";
        out += control->Name + "=" + value;
    }
    return out;
}

// ---- the renderer -----------------------------------------------------------

namespace {

// Records what the request's handlers set, so BrowseForFolder can report the selection and refuse
// OK while a handler has disabled it.
class FolderBrowser : public TFolderBrowser {
public:
    void SetSelection(const std::string& folder) override { Selection = folder; }
    void SetStatusText(const std::string& text) override { Status = text; }
    void EnableOK(bool enable) override { OkEnabled = enable; }
    std::string Selection, Status;
    bool OkEnabled = true;
};

// Due is the virtual time on the clock FNow at which the timer next fires.
struct TimerSlot {
    TTimer* Timer;
    uint64_t Due;
};

// The most timer firings EndScript allows before closing a window, so a window whose timers keep
// re-arming still closes.
constexpr int kScriptEndTicks = 100;
// The most firings one wait step allows; otherwise a 1 ms timer with a wait of 1000000 would fire
// a million times. The clock still reaches the wait's end.
constexpr int kMaxTicksPerWait = 100000;

// Window steps are run by RunLoop and RunModal. Message boxes and folder choosers run their own
// loops over the same FSteps/FNext, so while one is up it takes every step until it is answered.
class HeadlessRenderer : public TRenderer {
public:
    HeadlessRenderer(const std::string& script, LineSink sink) : FSteps(SplitScript(script)), FSink(std::move(sink)) {}

    const char* Name() const override { return "headless"; }

    // Moves the form to the top of the show order, which makes it the target of the next steps.
    // Removing it first keeps each form in FShown only once. A progress window gets no show line;
    // its single line is written when it hides.
    void FormShown(TForm* form) override {
        FShown.erase(std::remove(FShown.begin(), FShown.end(), form), FShown.end());
        FShown.push_back(form);
        if (form->ProgressWindow) return;
        Write(std::string("show ") + (form->Modal() ? "modal " : "") + FormLine(form));
    }

    // Hiding takes the form out of the show order, so the window shown before it becomes active
    // again.
    void FormHidden(TForm* form) override {
        FShown.erase(std::remove(FShown.begin(), FShown.end(), form), FShown.end());
        if (form->ProgressWindow) {
            WriteProgress(form);
            return;
        }
        Write("close " + FormLine(form));
    }

    // Only forgets the form; a destroyed window writes no line of its own.
    void FormDestroyed(TForm* form) override {
        FShown.erase(std::remove(FShown.begin(), FShown.end(), form), FShown.end());
    }

    void ControlChanged(TControl*) override {}
    void ControlDestroyed(TControl*) override {}

    // Any change restarts the countdown: the timer next fires one Interval after the current
    // virtual time. The slot is looked up again because push_back may move the vector's storage.
    void TimerChanged(TTimer* timer) override {
        auto it = FindTimer(timer);
        if (it == FTimers.end()) FTimers.push_back({timer, 0});
        it = FindTimer(timer);
        it->Due = FNow + timer->Interval();
    }

    void TimerDestroyed(TTimer* timer) override {
        auto it = FindTimer(timer);
        if (it != FTimers.end()) FTimers.erase(it);
    }

    // Runs until the modal form gets a result or is hidden, or the program ends. Each pass gives
    // one step to the topmost window, which may be another window shown over the modal one. Once
    // the steps are used up, EndScript closes whatever window is on top.
    void RunModal(TForm* form) override {
        while (form->ModalResult == mrNone && form->Visible() && !Application->Terminated) {
            TForm* top = Active();
            // With no window left, no step could reach anything.
            if (!top) break;
            if (FNext < FSteps.size()) WindowStep(top, FSteps[FNext++]);
            else EndScript(top);
        }
    }

    // Frees forms released during the last step before choosing the next window, so a released
    // form is never picked. The program ends once no visible window remains.
    void RunLoop() override {
        while (!Application->Terminated) {
            Application->FreeReleased();
            TForm* top = Active();
            if (!top) {
                Application->Terminate();   // no window is left to act on
                break;
            }
            if (FNext < FSteps.size()) WindowStep(top, FSteps[FNext++]);
            else EndScript(top);
        }
        // Released forms are freed once more so that none outlive the loop.
        Application->FreeReleased();
    }

    void ProcessMessages() override {}
    void Repaint(TForm*) override {}

    // Answers the box with the next step that names one of its buttons. Steps that are no answer,
    // or that name a button the box lacks, are reported and consumed. "close" picks the escape
    // answer: Cancel if present, else OK, else No. For example, MB_YESNO shows [Yes|No], and
    // "close" returns IDNO. If the steps run out, the escape answer is returned.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        // The button set is in the low four bits of the flags; higher bits are not looked at here.
        const unsigned kind = flags & 0xF;
        const bool hasYes = kind == MB_YESNO || kind == MB_YESNOCANCEL;
        const bool hasNo = hasYes;
        const bool hasOk = kind == MB_OK || kind == MB_OKCANCEL;
        const bool hasRetry = kind == MB_RETRYCANCEL;
        const bool hasCancel = kind == MB_OKCANCEL || kind == MB_YESNOCANCEL || hasRetry;
        std::string buttons = hasYes ? "[Yes|No" : hasRetry ? "[Retry" : "[OK";
        buttons += hasCancel ? "|Cancel]" : "]";
        const int escape = hasCancel ? IDCANCEL : hasOk ? IDOK : IDNO;
        const std::string head = "msgbox " + Quote(caption) + " " + Quote(text) + " " + buttons + " -> ";
        while (FNext < FSteps.size()) {
            const std::string step = FSteps[FNext++];
            const std::string verb = plat::AsciiLower(step);
            int answer = 0;
            if (verb == "yes") answer = hasYes ? IDYES : -1;
            else if (verb == "no") answer = hasNo ? IDNO : -1;
            else if (verb == "ok") answer = hasOk ? IDOK : -1;
            else if (verb == "cancel") answer = hasCancel ? IDCANCEL : -1;
            else if (verb == "retry") answer = hasRetry ? IDRETRY : -1;
            else if (verb == "close") answer = escape;
            // 0 means the step is no answer at all, such as a click meant for a window; it is lost
            // while the box is up.
            if (answer == 0) {
                Error(step, "a message box is up");
                continue;
            }
            if (answer < 0) {
                Error(step, "the message box has no such button");
                continue;
            }
            // The step line is written only for the step that answers, after any error lines for
            // steps before it.
            Write("step " + Bare(step));
            Write(head + AnswerName(answer));
            return answer;
        }
        Write(head + AnswerName(escape) + " (script ended)");
        return escape;
    }

    void ShowException(const std::string& title, const std::string& text) override {
        Write("exception " + Quote(title) + " " + Quote(text));
    }

    // Runs OnInitialized first, so the starting selection and OK state come from it. Then the
    // steps ok, cancel or close, and "set directory=PATH" are taken in order. The head line keeps
    // the starting selection, while the result shows the final one. The script ending counts as
    // cancel.
    std::optional<std::string> BrowseForFolder(TForm*, const TFolderRequest& request) override {
        FolderBrowser browser;
        // Handlers run through Application->CallEvent, like any event raised by a step.
        if (request.OnInitialized) Application->CallEvent([&] { request.OnInitialized(&browser); });
        const std::string head = "folder " + Quote(request.Title) + " " + Quote(browser.Selection) + " -> ";
        while (FNext < FSteps.size()) {
            const std::string step = FSteps[FNext++];
            const std::string verb = plat::AsciiLower(step);
            if (verb == "ok") {
                // OK is refused while a handler has disabled it; the step is consumed and the next
                // one tried.
                if (!browser.OkEnabled) {
                    Error(step, "OK is disabled");
                    continue;
                }
                Write("step " + Bare(step));
                Write(head + Quote(browser.Selection));
                return browser.Selection;
            }
            if (verb == "cancel" || verb == "close") {
                Write("step " + Bare(step));
                Write(head + "cancel");
                return std::nullopt;
            }
            std::string word, rest;
            SplitVerb(step, word, rest);
            size_t eq = rest.find('=');
            // The key "directory" is trimmed and matched case-insensitively. The path after '=' is
            // unescaped but not trimmed.
            if (plat::AsciiLower(word) == "set" && eq != std::string::npos && plat::AsciiLower(plat::Trim(rest.substr(0, eq))) == "directory") {
                Write("step " + Bare(step));
                browser.Selection = Unescape(rest.substr(eq + 1));
                if (request.OnSelectionChanged) {
                    // A copy is passed, so a SetSelection call from the handler leaves the value
                    // it was given unchanged.
                    const std::string folder = browser.Selection;
                    Application->CallEvent([&] { request.OnSelectionChanged(folder); });
                }
                continue;
            }
            Error(step, "the folder chooser is up");
        }
        Write(head + "cancel");
        return std::nullopt;
    }

    void Note(const std::string& line) override { Write("note " + Bare(line)); }

private:
    void Write(const std::string& line) { FSink(line); }
    // Every rejected step becomes one "error STEP: reason" line and is consumed; the run goes on.
    void Error(const std::string& step, const std::string& reason) { Write("error " + Bare(step) + ": " + reason); }

    // Any id not listed, IDOK included, is named OK.
    static std::string AnswerName(int id) {
        switch (id) {
            case IDYES: return "Yes";
            case IDNO: return "No";
            case IDCANCEL: return "Cancel";
            case IDRETRY: return "Retry";
            default: return "OK";
        }
    }

    // The verb ends at the first space or tab, and the rest is trimmed. So "set  a=b" gives "set"
    // and "a=b", and a step with no blank gives an empty rest.
    static void SplitVerb(const std::string& step, std::string& verb, std::string& rest) {
        size_t sp = step.find_first_of(" \t");
        verb = step.substr(0, sp);
        rest = sp == std::string::npos ? std::string() : plat::Trim(step.substr(sp));
    }

    // Gives e.g. Main "Setup": edName="x"; btnOK=button "OK". A form with no described visible
    // controls ends at the colon.
    static std::string FormLine(const TForm* form) {
        std::string controls = DescribeControls(form);
        return FormName(form) + " " + Quote(form->Caption()) + ":" + (controls.empty() ? "" : " " + controls);
    }

    // Builds the single transcript line of a progress window: its caption, the caption of the
    // first label it owns, and the position of the first progress bar or gauge in its component
    // list. A missing label or bar gives an empty text or 0.
    void WriteProgress(const TForm* form) {
        std::string line;
        long long position = 0;
        bool haveLabel = false, haveBar = false;
        for (TComponent* c : form->Components()) {
            if (auto* l = dynamic_cast<TLabel*>(c); l && !haveLabel) {
                line = l->Caption();
                haveLabel = true;
            } else if (auto* p = dynamic_cast<TProgressBar*>(c); p && !haveBar) {
                position = p->Position();
                haveBar = true;
            } else if (auto* g = dynamic_cast<TCGauge*>(c); g && !haveBar) {
                position = g->Progress();
                haveBar = true;
            }
        }
        Write("progress " + Quote(form->Caption()) + " " + Quote(line) + " " + std::to_string(position));
    }

    // Finds the window that steps go to: the most recently shown form that is still visible,
    // skipping progress windows.
    TForm* Active() const {
        for (auto it = FShown.rbegin(); it != FShown.rend(); ++it)
            if (!(*it)->ProgressWindow && (*it)->Visible()) return *it;
        return nullptr;
    }

    std::vector<TimerSlot>::iterator FindTimer(TTimer* t) {
        return std::find_if(FTimers.begin(), FTimers.end(), [t](const TimerSlot& s) { return s.Timer == t; });
    }

    // Disabled timers and those with interval 0 never fire.
    static bool Running(const TTimer* t) { return t->Enabled() && t->Interval() > 0; }

    // The running timer due first (of `form`'s, or of all when form is null).
    TimerSlot* NextDue(const TForm* form) {
        // Ties go to the timer registered first, since only a strictly earlier Due replaces the
        // best.
        TimerSlot* best = nullptr;
        for (TimerSlot& s : FTimers) {
            if (!Running(s.Timer) || (form && !OwnedBy(s.Timer, form))) continue;
            if (!best || s.Due < best->Due) best = &s;
        }
        return best;
    }

    // True when the form is anywhere up the owner chain, not only the direct owner.
    static bool OwnedBy(const TComponent* c, const TForm* form) {
        for (const TComponent* o = c->Owner(); o; o = o->Owner())
            if (o == form) return true;
        return false;
    }

    // Names a timer after the nearest form up its owner chain, or Application when there is none,
    // as in Main.tmrPoll.
    static std::string TimerName(const TTimer* t) {
        std::string owner = "Application";
        for (const TComponent* o = t->Owner(); o; o = o->Owner())
            if (auto* f = dynamic_cast<const TForm*>(o)) {
                owner = FormName(f);
                break;
            }
        return owner + "." + t->Name;
    }

    // The clock never moves back: a slot whose Due has passed fires at the current time. The next
    // Due is set before Tick, so a handler that changes the timer (through TimerChanged) decides
    // the final schedule. Since Tick may add or remove slots, slot is not touched after it.
    // Example: with FNow 0 and Interval 250, the timer fires at 250 and is next due at 500.
    void Fire(TimerSlot* slot) {
        TTimer* t = slot->Timer;
        FNow = std::max(FNow, slot->Due);
        slot->Due = FNow + t->Interval();
        Write("tick " + TimerName(t));
        Application->CallEvent([t] { t->Tick(); });
    }

    // Fires, in due order, every running timer of any window due by FNow + ms, then sets the clock
    // to exactly that end. Example: a 300 ms timer waited on for 1000 from 0 fires at 300, 600 and
    // 900, leaving FNow at 1000 and the next Due at 1200.
    void Wait(uint64_t ms) {
        const uint64_t target = FNow + ms;
        for (int n = 0; n < kMaxTicksPerWait && !Application->Terminated; ++n) {
            TimerSlot* s = NextDue(nullptr);
            if (!s || s->Due > target) break;
            Fire(s);
        }
        FNow = std::max(FNow, target);
    }

    // A window counts as up while it is visible, is not a modal window that already has its
    // result, and the program is running.
    static bool Up(const TForm* form) {
        return form->Visible() && !(form->Modal() && form->ModalResult != mrNone) && !Application->Terminated;
    }

    // The script has run out: let the window's timers run, then close it.
    void EndScript(TForm* form) {
        // Only this window's timers run here, each firing moving the clock to its Due, at most
        // kScriptEndTicks times. A timer handler may close the window itself.
        for (int n = 0; n < kScriptEndTicks && Up(form); ++n) {
            TimerSlot* s = NextDue(form);
            if (!s) break;
            Fire(s);
        }
        if (!Up(form)) return;
        // Close goes through the form's own close path, so OnClose may refuse.
        Application->CallEvent([form] { form->Close(); });
        if (Up(form)) {
            // OnClose refused: end the program so that the run still ends.
            Write("error close: " + FormName(form) + " would not close; the run ends");
            Application->Terminate();
        }
    }

    // A window with no border, no title bar or no system menu offers no close box, so a bare
    // "close" step is refused for it.
    static bool HasCloseBox(const TForm* form) {
        return form->BorderStyle() != bsNone && form->TitleBar() && (form->BorderIcons() & biSystemMenu);
    }

    // Names match case-insensitively, and the first owned control with the name wins.
    TControl* FindControl(const TForm* form, const std::string& name) const {
        const std::string want = plat::AsciiLower(name);
        for (TComponent* c : form->Components())
            if (auto* control = dynamic_cast<TControl*>(c); control && plat::AsciiLower(control->Name) == want) return control;
        return nullptr;
    }

    // Finds the control a step names and checks that the user could reach it.
    TControl* Reach(const TForm* form, const std::string& step, const std::string& name) {
        // The checks run in order: missing, hidden, disabled. Each failure writes its own error
        // line and yields null.
        TControl* control = FindControl(form, name);
        if (!control) {
            Error(step, "no control " + name + " in " + FormName(form));
            return nullptr;
        }
        if (!control->VisibleOnForm()) {
            Error(step, name + " is hidden");
            return nullptr;
        }
        if (!control->EnabledOnForm()) {
            Error(step, name + " is disabled");
            return nullptr;
        }
        return control;
    }

    // Every action a step takes is written first, so the lines the action causes (shows, closes,
    // message boxes, ticks) follow its step line.
    void Act(const std::string& step, const std::function<void()>& action) {
        Write("step " + Bare(step));
        Application->CallEvent(action);
    }

    // One step of the script while `form` is the active window: its verb
    // picks the step's handler.
    void WindowStep(TForm* form, const std::string& step) {
        // The argument splits at the first '='. The name is trimmed but the value keeps its
        // spaces, so "set edName = x" gives name edName and value " x". Without '=', the whole
        // argument is the name.
        std::string verb, rest;
        SplitVerb(step, verb, rest);
        verb = plat::AsciiLower(verb);
        std::string name = rest, value;
        const size_t eq = rest.find('=');
        const bool hasValue = eq != std::string::npos;
        if (hasValue) {
            name = plat::Trim(rest.substr(0, eq));
            value = rest.substr(eq + 1);
        }

        // Box answers are taken inside MessageBox, so reaching here means no box is up. With an
        // argument, these verbs fall through to "unknown step".
        if (verb == "yes" || verb == "no" || verb == "ok" || verb == "cancel" || verb == "retry") {
            if (rest.empty()) return Error(step, "no message box is up");
        } else if (verb == "close" && rest.empty()) {
            if (!HasCloseBox(form)) return Error(step, FormName(form) + " has no close box");
            return Act(step, [form] { form->Close(); });
        } else if (verb == "wait") {
            long long ms = 0;
            // Only whole non-negative numbers are taken, e.g. "wait 1500". The step line comes
            // before the ticks the wait causes.
            if (!ParseNumber(rest, ms) || ms < 0) return Error(step, "not a number of milliseconds");
            Write("step " + Bare(step));
            return Wait(static_cast<uint64_t>(ms));
        } else if (verb == "key") {
            return KeyStep(form, step, rest);
        } else if (verb == "click" || verb == "dblclick") {
            return ClickStep(form, step, verb, name, hasValue);
        } else if (verb == "check" || verb == "uncheck") {
            return CheckStep(form, step, verb, name, hasValue);
        } else if (verb == "set") {
            return SetStep(form, step, name, value, hasValue);
        } else if (verb == "select") {
            return SelectStep(form, step, name, value, hasValue);
        }
        Error(step, "unknown step");
    }

    // key Esc|Enter: the key tried on the window first.
    void KeyStep(TForm* form, const std::string& step, const std::string& rest) {
        // Key names match case-insensitively; only Esc and Enter are known.
        const std::string key = plat::AsciiLower(rest);
        uint16_t code = key == "esc" ? VK_ESCAPE : key == "enter" ? VK_RETURN : 0;
        if (!code) return Error(step, "unknown key (use Esc or Enter)");
        bool used = false;
        TForm* f = form;
        // The key is tried first; a window that has no use for it leaves no step line.
        Application->CallEvent([&] {
            // Without an OnKeyDown handler, Esc needs a usable cancel button, and Enter needs a
            // usable focused button or default button. The result of KeyDown is not used.
            if (!f->OnKeyDown && !(code == VK_ESCAPE ? Usable(f->CancelButton())
                                                     : (Usable(dynamic_cast<TButton*>(f->ActiveControl)) ||
                                                        Usable(f->DefaultButton()))))
                return;
            Write("step " + Bare(step));
            used = true;
            f->KeyDown(code);
        });
        // used stays false when the check found nothing the key could act on.
        if (!used) Error(step, code == VK_ESCAPE ? "no cancel button" : "no default button");
    }

    // click NAME, dblclick NAME (a click on a check box turns it over).
    void ClickStep(TForm* form, const std::string& step, const std::string& verb, const std::string& name,
                   bool hasValue) {
        // Both verbs take a bare name, so "click a=b" is rejected.
        if (name.empty() || hasValue) return Error(step, "expected " + verb + " NAME");
        TControl* c = Reach(form, step, name);
        if (!c) return;
        if (verb == "dblclick") return Act(step, [c] { c->DblClick(); });
        // A click turns a check box over before its Click handler runs.
        if (auto* box = dynamic_cast<TCheckBox*>(c))
            return Act(step, [box] {
                box->Checked = !box->Checked();
                box->Click();
            });
        return Act(step, [c] { c->Click(); });
    }

    // check NAME, uncheck NAME.
    void CheckStep(TForm* form, const std::string& step, const std::string& verb, const std::string& name,
                   bool hasValue) {
        if (name.empty() || hasValue) return Error(step, "expected " + verb + " NAME");
        TControl* c = Reach(form, step, name);
        if (!c) return;
        auto* box = dynamic_cast<TCheckBox*>(c);
        if (!box) return Error(step, name + " is not a check box");
        const bool want = verb == "check";
        return Act(step, [box, want] {
            // If the box is already in the wanted state, nothing changes and Click is not run,
            // though the step line is still written.
            if (box->Checked() == want) return;
            box->Checked = want;
            box->Click();
        });
    }

    // set NAME=TEXT: an edit's, a memo's or a combo box's text.
    void SetStep(TForm* form, const std::string& step, const std::string& name, const std::string& value,
                 bool hasValue) {
        if (!hasValue || name.empty()) return Error(step, "expected set NAME=TEXT");
        TControl* c = Reach(form, step, name);
        if (!c) return;
        // The text is unescaped, so <LF> gives a line break in a memo; the value is not trimmed.
        const std::string text = Unescape(value);
        if (auto* edit = dynamic_cast<TEdit*>(c)) {
            // Read-only edits and memos refuse the step before anything is written.
            if (edit->ReadOnly()) return Error(step, name + " is read-only");
            return Act(step, [edit, text] {
                edit->Text = text;
                // The assignment is followed by one explicit OnChange call.
                if (edit->OnChange) edit->OnChange(edit);
            });
        }
        if (auto* memo = dynamic_cast<TMemo*>(c)) {
            if (memo->ReadOnly()) return Error(step, name + " is read-only");
            return Act(step, [memo, text] { memo->SetText(text); });
        }
        if (auto* combo = dynamic_cast<TComboBox*>(c)) {
            // A drop-down list only takes one of its items, compared case-insensitively. The
            // step's text, not the item's spelling, is passed to SetText.
            if (combo->Style() == csDropDownList) {
                bool found = false;
                for (int i = 0; i < combo->Items.Count() && !found; ++i)
                    found = plat::AsciiLower(combo->Items[i]) == plat::AsciiLower(text);
                if (!found) return Error(step, name + " has no item " + Quote(text));
            }
            return Act(step, [combo, text] {
                combo->SetText(text);
                if (combo->OnChange) combo->OnChange(combo);
            });
        }
        return Error(step, name + " takes no text");
    }

    // select NAME=INDEX: a combo box's item, a radio group's item, a page.
    void SelectStep(TForm* form, const std::string& step, const std::string& name, const std::string& value,
                    bool hasValue) {
        long long index = 0;
        // The index after '=' is trimmed, so "select cbKind = 2" works. A negative number parses,
        // only to be refused below.
        if (!hasValue || name.empty() || !ParseNumber(plat::Trim(value), index))
            return Error(step, "expected select NAME=INDEX");
        TControl* c = Reach(form, step, name);
        if (!c) return;
        // i is used only after a range check against an int count, so it fits.
        const int i = static_cast<int>(index);
        if (auto* combo = dynamic_cast<TComboBox*>(c)) {
            if (index < 0 || index >= combo->Items.Count()) return Error(step, "no item " + plat::Trim(value));
            return Act(step, [combo, i] {
                combo->SetItemIndex(i);
                if (combo->OnChange) combo->OnChange(combo);
            });
        }
        if (auto* group = dynamic_cast<TRadioGroup*>(c)) {
            if (index < 0 || index >= group->Items.Count()) return Error(step, "no item " + plat::Trim(value));
            return Act(step, [group, i] {
                group->SetItemIndex(i);
                // A radio group's Click runs after the index is set. A page change gets no extra
                // call from here.
                group->Click();
            });
        }
        if (auto* pages = dynamic_cast<TPageControl*>(c)) {
            if (index < 0 || index >= pages->PageCount()) return Error(step, "no page " + plat::Trim(value));
            return Act(step, [pages, i] { pages->ActivePageIndex = i; });
        }
        return Error(step, name + " has no items");
    }

    // A control the user could act on: present, visible and enabled on its form.
    static bool Usable(const TControl* c) { return c && c->VisibleOnForm() && c->EnabledOnForm(); }

    // Holds the whole script, split once. FNext is the next unread step, shared by the window
    // loops, MessageBox and BrowseForFolder.
    std::vector<std::string> FSteps;
    size_t FNext = 0;
    LineSink FSink;
    // Forms in the order they were last shown; the last visible non-progress one is active.
    std::vector<TForm*> FShown;
    std::vector<TimerSlot> FTimers;
    // Virtual milliseconds since the renderer was made; only Fire and Wait advance it.
    uint64_t FNow = 0;
};

}  // namespace

// Builds a renderer for a given script and sink.
std::unique_ptr<TRenderer> Make(const std::string& script, LineSink sink) {
    return std::make_unique<HeadlessRenderer>(script, std::move(sink));
}

}  // namespace headless

std::unique_ptr<TRenderer> MakeHeadlessRenderer() {
    // An unset variable gives an empty script, so each window's timers run and the window is
    // closed at once.
    const char* script = std::getenv("UPDATER_SCRIPT");
    plat::BinaryStdout();   // the transcript's lines end in LF alone on every system
    return headless::Make(script ? script : "", [](const std::string& line) {
        // Each line gets a bare LF and is flushed at once, so it reaches stdout as soon as it is
        // written.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
}

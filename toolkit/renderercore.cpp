/*
 * Carries out the rules the header declares. Call counts nested handler calls, so that forms
 * released by a handler are freed only once the outermost call returns, and after every call it
 * checks each registered run. BeginRun and EndRun keep pointers to runs that live on their
 * callers' stacks. CheckRuns wakes each run for which RunDone holds. The layout helpers below take
 * their measurements through callbacks, so they need no widget library.
 */
#include "toolkit/renderercore.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"

void TRendererCore::Call(const std::function<void()>& handler) {
    // A handler can open a modal run that calls back into here, so calls nest. Counting the depth
    // keeps a form released in an inner call from being freed while an outer handler is still
    // running.
    ++FCallDepth;
    if (Application) {
        Application->CallEvent(handler);
    } else {
        // No application to show it: standard error says what happened.
        try {
            handler();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "updater: an event handler failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "updater: an event handler failed with an exception of an unknown type\n");
        }
    }
    --FCallDepth;
    if (FCallDepth == 0 && Application) Application->FreeReleased();
    // This runs after nested calls too, since any handler may have set a modal result or hidden a
    // form.
    CheckRuns();
}

void TRendererCore::BeginRun(TModalRun& run) { FRuns.push_back(&run); }

// Erase-remove drops every entry for this run, so ending a run that was never begun changes
// nothing.
void TRendererCore::EndRun(TModalRun& run) { FRuns.erase(std::remove(FRuns.begin(), FRuns.end(), &run), FRuns.end()); }

bool TRendererCore::RunDone(const TModalRun& run) const {
    if (Application && Application->Terminated) return true;
    // The main loop's run has no form, so it ends only when the application is terminated.
    if (!run.Form) return false;
    return run.FormGone || run.Form->ModalResult != mrNone || !run.Form->Visible();
}

void TRendererCore::CheckRuns() {
    // FWake is called while FRuns is being iterated, so a wake must not begin or end a run.
    for (TModalRun* run : FRuns)
        if (RunDone(*run)) FWake(*run);
}

void TRendererCore::FormDestroyed(const TForm* form) {
    // This only marks the run; the wake comes from the next CheckRuns.
    for (TModalRun* run : FRuns)
        if (run->Form == form) run->FormGone = true;
}

std::vector<TControl*> TabOrdered(const TWinControl& parent, const std::function<int(const TControl*)>& serialOf) {
    std::vector<TControl*> kids(parent.Controls().begin(), parent.Controls().end());
    auto key = [&serialOf](const TControl* c) {
        // A negative tab order maps to 1 << 30, which sorts after any real order, and the serial
        // breaks ties. For example, tab orders 1, -1, 0 with serials 5, 6, 7 come out as 0, 1, -1.
        return std::make_pair(c->TabOrder() < 0 ? 1 << 30 : c->TabOrder(), serialOf(c));
    };
    std::stable_sort(kids.begin(), kids.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
    return kids;
}

std::string LabelText(const TLabel& l) {
    const std::string& caption = l.Caption();
    if (!l.WordWrap()) return caption;
    // Only leading spaces are dropped, not tabs. A caption of spaces alone gives an empty text.
    const size_t first = caption.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : caption.substr(first);
}

TLabelBounds LayOutLabel(TLabel& l, int lineHeight, const std::function<TTextExtent(int wrapWidth)>& measure) {
    TLabelBounds b{l.Left(), l.Top(), 0, 0};
    if (l.WordWrap()) {
        // A width of 0 or less is measured at 1, because a wrap width of 0 would ask for the
        // unwrapped extent.
        b.Width = std::max(0, l.Width());
        b.Height = std::max(lineHeight, measure(std::max(1, b.Width)).Height);
    } else {
        const TTextExtent s = measure(0);
        b.Width = s.Width;
        b.Height = std::max(lineHeight, s.Height);
    }
    if (l.AutoSize()) {
        // The right edge stays put. For example, Left 100 and Width 80 with text 50 wide give Left
        // 130.
        if (l.Alignment() == taRightJustify && !l.WordWrap()) b.Left = l.Left() + l.Width() - b.Width;
        l.Left.SetQuiet(b.Left);
        l.Width.SetQuiet(b.Width);
        l.Height.SetQuiet(b.Height);
    } else {
        const int designWidth = l.Width();
        const bool shortened = l.EllipsisPosition() != epNone && !l.WordWrap();
        // A fixed label grows to its text's width only when it neither wraps nor is shortened with
        // an ellipsis. Its height grows to the wrapped text, or else keeps at least one line.
        b.Width = std::max(designWidth, l.WordWrap() || shortened ? 0 : b.Width);
        b.Height = std::max(l.Height(), l.WordWrap() ? b.Height : lineHeight);
        // A widened right-justified label grows leftward. For example, a design width of 80 with
        // text 120 wide moves Left 40 to the left.
        if (l.Alignment() == taRightJustify && b.Width > designWidth) b.Left -= b.Width - designWidth;
    }
    return b;
}

std::string BreakLongWords(const std::string& text, int limit, const std::function<int(std::string_view)>& width) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // Whether a cut after `k` bytes keeps every UTF-8 character whole.
    auto atCharStart = [](std::string_view w, size_t k) {
        return k >= w.size() || (static_cast<unsigned char>(w[k]) & 0xC0) != 0x80;
    };
    std::string out;
    out.reserve(text.size() + 16);
    size_t i = 0;
    // Blanks are copied one at a time, and each run of non-blanks is handled as one word.
    while (i < text.size()) {
        if (isBlank(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        size_t j = i;
        while (j < text.size() && !isBlank(text[j])) ++j;
        std::string_view word(text.data() + i, j - i);
        while (width(word) > limit) {
            size_t fit = 0, sep = 0;
            // Starting k at 1 makes every cut leave at least one byte. The scan stops at the first
            // prefix that is too wide, so fit is the longest prefix that fits and sep the longest
            // one ending just after a separator. For example, with room for 9 characters,
            // "C:\Program\x" has fit 9 and sep 3, and breaks after "C:\".
            for (size_t k = 1; k < word.size(); ++k) {
                if (!atCharStart(word, k)) continue;
                if (width(word.substr(0, k)) > limit) break;
                fit = k;
                if (word[k - 1] == '\\' || word[k - 1] == '/') sep = k;
            }
            size_t cut = sep ? sep : fit;
            if (cut == 0) {  // not even one character fits: one a line
                cut = 1;
                while (!atCharStart(word, cut)) ++cut;
            }
            // This happens when one character alone is wider than the limit. The rest of the word
            // is then appended whole, so the loop cannot run forever.
            if (cut >= word.size()) break;
            out.append(word.substr(0, cut));
            out.push_back('\n');
            word.remove_prefix(cut);
        }
        out.append(word);
        i = j;
    }
    return out;
}

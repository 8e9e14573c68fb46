#include "toolkit/renderercore.h"

#include <algorithm>

#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"

void TRendererCore::Call(const std::function<void()>& handler) {
    ++FCallDepth;
    if (Application) {
        Application->CallEvent(handler);
    } else {
        try {
            handler();
        } catch (...) {
        }
    }
    --FCallDepth;
    if (FCallDepth == 0 && Application) Application->FreeReleased();
    CheckRuns();
}

void TRendererCore::BeginRun(TModalRun& run) { FRuns.push_back(&run); }

void TRendererCore::EndRun(TModalRun& run) { FRuns.erase(std::remove(FRuns.begin(), FRuns.end(), &run), FRuns.end()); }

bool TRendererCore::RunDone(const TModalRun& run) const {
    if (Application && Application->Terminated) return true;
    if (!run.Form) return false;
    return run.FormGone || run.Form->ModalResult != mrNone || !run.Form->Visible();
}

void TRendererCore::CheckRuns() {
    for (TModalRun* run : FRuns)
        if (RunDone(*run)) FWake(*run);
}

void TRendererCore::FormDestroyed(const TForm* form) {
    for (TModalRun* run : FRuns)
        if (run->Form == form) run->FormGone = true;
}

std::vector<TControl*> TabOrdered(const TWinControl& parent, const std::function<int(const TControl*)>& serialOf) {
    std::vector<TControl*> kids(parent.Controls().begin(), parent.Controls().end());
    auto key = [&serialOf](const TControl* c) {
        return std::make_pair(c->TabOrder() < 0 ? 1 << 30 : c->TabOrder(), serialOf(c));
    };
    std::stable_sort(kids.begin(), kids.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
    return kids;
}

TLabelBounds LayOutLabel(TLabel& l, int lineHeight, const std::function<TTextExtent(int wrapWidth)>& measure) {
    TLabelBounds b{l.Left(), l.Top(), 0, 0};
    if (l.WordWrap()) {
        b.Width = std::max(0, l.Width());
        b.Height = std::max(lineHeight, measure(std::max(1, b.Width)).Height);
    } else {
        const TTextExtent s = measure(0);
        b.Width = s.Width;
        b.Height = std::max(lineHeight, s.Height);
    }
    if (l.AutoSize()) {
        if (l.Alignment() == taRightJustify && !l.WordWrap()) b.Left = l.Left() + l.Width() - b.Width;
        l.Left.SetQuiet(b.Left);
        l.Width.SetQuiet(b.Width);
        l.Height.SetQuiet(b.Height);
    } else {
        const int designWidth = l.Width();
        b.Width = std::max(designWidth, l.WordWrap() ? 0 : b.Width);
        b.Height = std::max(l.Height(), l.WordWrap() ? b.Height : lineHeight);
        if (l.Alignment() == taRightJustify && b.Width > designWidth) b.Left -= b.Width - designWidth;
    }
    return b;
}

// The reuse of hidden windows: a window whose form was hidden while the
// program works stays on the screen a moment (parked), and the next form of its
// kind takes it over with its widgets instead of a new window being made (a
// copier shows one progress window per file).
#include "toolkit/qt/qtprivate.h"

#include <QTimer>

namespace qtr {

void ForEachControl(TWinControl* parent, const std::function<void(TControl*)>& f) {
    for (TControl* c : parent->Controls()) {
        f(c);
        if (auto* win = dynamic_cast<TWinControl*>(c)) ForEachControl(win, f);
    }
}

namespace {

// A control whose widget nothing of the program is tied to (no signal of it
// calls a handler): it can serve another control of its kind.
bool DisplayOnly(const TControl* c) {
    return dynamic_cast<const TLabel*>(c) || dynamic_cast<const TImage*>(c) || dynamic_cast<const TPanel*>(c) ||
           dynamic_cast<const TProgressBar*>(c) || dynamic_cast<const TCGauge*>(c);
}

}  // namespace

// A window that may stay on the screen a moment after its form is hidden: one
// that never took the focus, holds no modal run and shows only what takes no
// input, each control under a name of its own.
bool TQtRenderer::Parkable(TForm* form, FormWindow* w) const {
    if (!w->isVisible() || form->Modal() || form->ShowActivated() || w->windowModality() != Qt::NonModal) return false;
    bool plain = true;
    std::vector<std::string> names;
    ForEachControl(form, [&](TControl* c) {
        plain = plain && DisplayOnly(c) && !c->Name.empty() && WidgetOf(c);
        names.push_back(c->Name);
    });
    std::sort(names.begin(), names.end());
    return plain && std::adjacent_find(names.begin(), names.end()) == names.end();
}

TQtRenderer::Parked* TQtRenderer::ParkedOf(const TForm* form) {
    if (!form) return nullptr;
    for (Parked& p : FParked)
        if (p.Form == form) return &p;
    return nullptr;
}

// The parked window of a gone form of the same class and name becomes the
// window of `form`, each widget the one of the control of the same name and
// kind in the same place, when the form has exactly those controls. The
// caller applies the form itself.
bool TQtRenderer::TakeOver(TForm* form) {
    for (auto it = FParked.begin(); it != FParked.end(); ++it) {
        Parked& p = *it;
        if (p.Form || !p.Window || !p.Kind || *p.Kind != typeid(*form) || p.Window->objectName() != Q(form->Name))
            continue;
        std::vector<std::pair<TControl*, QWidget*>> pairs;
        std::unordered_map<const TControl*, QWidget*> widgetOf;
        bool fits = true;
        ForEachControl(form, [&](TControl* c) {
            auto ch = p.Children.find(c->Name);
            if (!fits || ch == p.Children.end() || !ch->second.Widget || *ch->second.Kind != typeid(*c)) {
                fits = false;
                return;
            }
            QWidget* parent = c->Parent() == form ? p.Window->Client : widgetOf[c->Parent()];
            if (ch->second.Widget->parentWidget() != parent) fits = false;
            widgetOf[c] = ch->second.Widget;
            pairs.emplace_back(c, ch->second.Widget);
        });
        if (!fits || pairs.size() != p.Children.size()) continue;
        FormWindow* w = p.Window;
        FParked.erase(it);
        BindWindow(form, w);
        Register(form, w, form);
        for (auto& [c, cw] : pairs) Register(c, cw, form);
        ApplyTabOrder(form);
        // The controls show the form's state when the window is next painted:
        // the program sets their texts and bar right after showing the form,
        // and what ends as it was needs no paint.
        FDeferredForms.push_back(form);
        PostPending();
        return true;
    }
    return false;
}

// The loop, when it next runs, hides the parked windows and sets the titles
// kept back.
void TQtRenderer::PostPending() {
    if (std::exchange(FFlushPosted, true)) return;
    QTimer::singleShot(0, this, [this] {
        FFlushPosted = false;
        FlushParked();
        ApplyDeferred();
    });
}

// The windows taken over show their forms' state: their titles and controls.
void TQtRenderer::ApplyDeferred() {
    std::vector<QPointer<FormWindow>> pending;
    pending.swap(FTitlePending);
    for (const QPointer<FormWindow>& w : pending)
        if (w && w->Form && w->windowTitle() != Q(w->Form->Caption())) w->setWindowTitle(Q(w->Form->Caption()));
    if (FDeferredForms.empty()) return;
    std::vector<TForm*> forms;
    forms.swap(FDeferredForms);
    for (TForm* form : forms)
        if (WindowOf(form)) ForEachControl(form, [this](TControl* c) { Apply(c); });
}

// The parked windows go from the screen now; those of gone forms for good.
void TQtRenderer::FlushParked() {
    if (FParked.empty()) return;
    std::vector<Parked> parked;
    parked.swap(FParked);
    for (Parked& p : parked) {
        if (!p.Window) continue;
        if (p.Form) p.Window->hide();
        else Forget(p.Window);
    }
}

}  // namespace qtr

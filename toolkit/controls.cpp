/*
 * Keeps the model's control tree: parent links, visibility, enabled and focus queries, layout of
 * aligned and anchored children, and the values of lists, gauges and timers. Changes end in
 * NotifyControlChanged, which realigns the control and its parent and then tells the application's
 * renderer if the control sits on a form. Realign places children in the order they hold in
 * FControls, and both construction and SetParent add a control at the end of that list.
 */
#include "toolkit/controls.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/application.h"
#include "toolkit/exception.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "platform/text.h"

namespace {
TRenderer* CurrentRenderer() { return Application ? Application->Renderer() : nullptr; }
}  // namespace

void NotifyControlChanged(TControl* control) {
    // Destructors set csDestroying first, so a control in teardown triggers neither layout nor the
    // renderer.
    if (!control || (control->ComponentState & csDestroying)) return;
    // A size or alignment change moves the aligned children of the control and
    // of its parent.
    if (TWinControl* win = control->FAsWinControl) win->Realign();
    // Realign returns at once while FAligning is set, so the SetBounds calls that Realign makes on
    // children come back here without recursing.
    if (control->Parent()) control->Parent()->Realign();
    TRenderer* r = CurrentRenderer();
    if (r && control->ParentForm()) r->ControlChanged(control);
}

// ---- TControl ---------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
    // A control owned by a form sits on that form until it is given another parent.
    if (auto* form = dynamic_cast<TForm*>(owner)) {
        FParent = form;
        static_cast<TWinControl*>(form)->FControls.push_back(this);
    }
}

TControl::~TControl() {
    ComponentState |= csDestroying;
    // A focused control that is destroyed leaves its form with no active control rather than one
    // pointing at a dead object.
    if (TForm* form = ParentForm(); form && form != this && form->ActiveControl == this)
        form->ActiveControl = nullptr;
    if (TRenderer* r = CurrentRenderer()) r->ControlDestroyed(this);
    if (FParent) {
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        FParent = nullptr;
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Quiet writes and then one notification give one layout pass and one renderer update instead
    // of four.
    Left.SetQuiet(left);
    Top.SetQuiet(top);
    Width.SetQuiet(width);
    Height.SetQuiet(height);
    NotifyControlChanged(this);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == FParent) return;
    // Walks up from the new parent; meeting this control there would make a cycle, and the
    // exception comes before any change. Example: panel P holding panel Q cannot move into Q.
    for (TWinControl* p = parent; p; p = p->Parent())
        if (p == this) throw Exception("A control cannot be its own parent");
    if (FParent) {
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    FParent = parent;
    // Appended last, so a moved control also comes last in its new parent's alignment order.
    if (parent) parent->FControls.push_back(this);
    NotifyControlChanged(this);
}

TForm* TControl::ParentForm() const {
    for (const TControl* c = this; c; c = c->Parent())
        if (c->FAsForm) return c->FAsForm;
    return nullptr;
}

bool TControl::VisibleOnForm() const {
    for (const TControl* c = this; c; c = c->Parent()) {
        // A form ends the walk with true without testing its own Visible; Showing adds that test.
        if (c->FAsForm) return true;
        if (!c->Visible()) return false;
        // Only the active page of a page control shows its controls.
        if (auto* sheet = dynamic_cast<const TTabSheet*>(c)) {
            TPageControl* pc = sheet->PageControl();
            // An active index that names no sheet makes Pages return null, which matches no sheet,
            // so then no page shows its controls.
            if (pc && pc->Pages(pc->ActivePageIndex()) != sheet) return false;
        }
    }
    return false;  // not on a form
}

bool TControl::Showing() const {
    if (FAsForm) return FAsForm->Visible();
    TForm* form = ParentForm();
    return form && form->Visible() && VisibleOnForm();
}

bool TControl::EnabledOnForm() const {
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Enabled()) return false;
    return true;
}

bool TControl::CanFocus() const { return Showing() && EnabledOnForm(); }

void TControl::SetFocus() {
    TForm* form = ParentForm();
    if (!form || form == this) return;
    if (form->ActiveControl != this) {
        form->ActiveControl = this;
        // Reported for the form, which holds the active control, not for this control.
        NotifyControlChanged(form);
    }
}

bool TControl::Focused() const {
    TForm* form = ParentForm();
    return form && form != this && form->ActiveControl == this;
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

// ---- TWinControl ------------------------------------------------------------

TWinControl::~TWinControl() {
    ComponentState |= csDestroying;
    FAsWinControl = nullptr;
    // Children that outlive us (owned elsewhere) lose their parent.
    for (TControl* c : FControls) c->FParent = nullptr;
    FControls.clear();
}

void TWinControl::Realign() {
    // Each child's SetBounds notifies the child and so reaches this Realign again; FAligning makes
    // that nested call return.
    if (FAligning || (ComponentState & csDestroying)) return;
    bool any = false;
    for (TControl* c : FControls)
        if (c->Align() != alNone) any = true;
    FAligning = true;
    try {
        KeepAnchors();
    } catch (...) {
        FAligning = false;
        throw;
    }
    if (!any) {
        FAligning = false;
        return;
    }
    int left = 0, top = 0, right = ClientWidth(), bottom = ClientHeight();
    auto place = [&](TAlign which) {
        for (TControl* c : FControls) {
            if (c->Align() != which || !c->Visible()) continue;
            int w = c->Width(), h = c->Height();
            switch (which) {
                // Trace for a 200x100 client area: an alTop child of height 20 gets (0,0,200,20)
                // and top becomes 20; an alLeft child of width 50 gets (0,20,50,80) and left
                // becomes 50; an alClient child fills (50,20,150,80).
                case alTop: c->SetBounds(left, top, right - left, h); top += h; break;
                case alBottom: c->SetBounds(left, bottom - h, right - left, h); bottom -= h; break;
                case alLeft: c->SetBounds(left, top, w, bottom - top); left += w; break;
                case alRight: c->SetBounds(right - w, top, w, bottom - top); right -= w; break;
                case alClient:
                    // alClient does not shrink the free rectangle, so several alClient children
                    // all get the same bounds.
                    c->SetBounds(left, top, std::max(0, right - left), std::max(0, bottom - top));
                    break;
                default: break;
            }
        }
    };
    try {
        // Groups go in the order top, bottom, left, right, client, each in FControls order, so top
        // and bottom strips span the full width and side strips only the height left between them.
        for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) place(a);
    } catch (...) {
        FAligning = false;
        throw;
    }
    FAligning = false;
}

void TWinControl::KeepAnchors() {
    const int cw = ClientWidth(), ch = ClientHeight();
    // A negative stored size means none is recorded yet, so the first call only records the client
    // size and moves nothing.
    const int dw = FAnchorWidth < 0 ? 0 : cw - FAnchorWidth, dh = FAnchorHeight < 0 ? 0 : ch - FAnchorHeight;
    FAnchorWidth = cw;
    FAnchorHeight = ch;
    if (dw == 0 && dh == 0) return;
    for (TControl* c : FControls) {
        const unsigned a = c->Anchors();
        if (c->Align() != alNone || a == (akLeft | akTop)) continue;
        int left = c->Left(), top = c->Top(), width = c->Width(), height = c->Height();
        // Example: the client width grows from 300 to 400, so dw is 100; a child anchored left and
        // right widens from 50 to 150, and one anchored right alone moves from left 200 to 300.
        if (a & akRight) (a & akLeft ? width : left) += dw;
        if (a & akBottom) (a & akTop ? height : top) += dh;
        c->SetBounds(left, top, std::max(0, width), std::max(0, height));
    }
}

// ---- simple controls --------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner) {}
TEdit::TEdit(TComponent* owner) : TControl(owner) { TabStop.SetQuiet(true); }

TMemo::TMemo(TComponent* owner) : TControl(owner) {
    TabStop.SetQuiet(true);
    Lines.OnChange = [this] { NotifyControlChanged(this); };
}

TButton::TButton(TComponent* owner) : TControl(owner) { TabStop.SetQuiet(true); }

void TButton::Click() {
    TControl::Click();
    // After OnClick, a ModalResult other than mrNone passes to the button's form, where the loop
    // in ShowModal ends on it.
    if (ModalResult() != mrNone)
        if (TForm* form = ParentForm()) form->ModalResult = ModalResult();
}

TCheckBox::TCheckBox(TComponent* owner) : TControl(owner) { TabStop.SetQuiet(true); }
TImage::TImage(TComponent* owner) : TControl(owner) {}

// ---- TComboBox --------------------------------------------------------------

TComboBox::TComboBox(TComponent* owner) : TControl(owner) {
    TabStop.SetQuiet(true);
    Items.OnChange = [this] {
        // The selection survives an item change only while it still points at an item.
        if (FItemIndex >= Items.Count()) {
            // Example: index 3 after the list shrinks to 2 items selects nothing; a csDropDownList
            // box then shows no text, while a csDropDown box keeps its edit text.
            FItemIndex = -1;
            if (Style() == csDropDownList) FText.clear();
        } else if (FItemIndex >= 0) {
            FText = Items[FItemIndex];
        }
        NotifyControlChanged(this);
    };
}

void TComboBox::SetItemIndex(int index) {
    if (index < 0 || index >= Items.Count()) {
        index = -1;
    }
    std::string text = index >= 0 ? Items[index] : std::string();
    // Index and text are both compared, so reselecting an index whose item text changed still
    // updates FText and notifies.
    if (index == FItemIndex && text == FText) return;
    FItemIndex = index;
    FText = text;
    NotifyControlChanged(this);
}

void TComboBox::SetText(const std::string& text) {
    int found = -1;
    for (int i = 0; i < Items.Count(); ++i)
        if (plat::SameTextAscii(Items[i], text)) {
            found = i;
            break;
        }
    std::string newText = text;
    // Example: items Red and Blue with SetText("blue") select index 1; the text becomes Blue in a
    // csDropDownList box but stays blue in a csDropDown one, and no match gives a list box empty
    // text.
    if (Style() == csDropDownList) newText = found >= 0 ? Items[found] : std::string();
    if (found == FItemIndex && newText == FText) return;
    FItemIndex = found;
    FText = newText;
    NotifyControlChanged(this);
}

// ---- TRadioGroup ------------------------------------------------------------

TRadioGroup::TRadioGroup(TComponent* owner) : TWinControl(owner) {
    TabStop.SetQuiet(true);
    Items.OnChange = [this] {
        if (FItemIndex >= Items.Count()) FItemIndex = -1;
        NotifyControlChanged(this);
    };
}

void TRadioGroup::SetItemIndex(int index) {
    if (index < 0 || index >= Items.Count()) index = -1;
    if (index == FItemIndex) return;
    FItemIndex = index;
    NotifyControlChanged(this);
}

// ---- panels and pages -------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {}
TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {}

TPageControl* TTabSheet::PageControl() const { return dynamic_cast<TPageControl*>(Parent()); }

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) { TabStop.SetQuiet(true); }

int TPageControl::PageCount() const {
    int n = 0;
    for (TControl* c : Controls())
        if (dynamic_cast<TTabSheet*>(c)) ++n;
    return n;
}

TTabSheet* TPageControl::Pages(int index) const {
    int n = 0;
    for (TControl* c : Controls())
        if (auto* sheet = dynamic_cast<TTabSheet*>(c)) {
            // The index counts tab sheets only, in FControls order; a negative or too large index
            // gives null.
            if (n == index) return sheet;
            ++n;
        }
    return nullptr;
}

TTabSheet* TPageControl::ActivePage() const { return Pages(ActivePageIndex()); }

// ---- progress bar and gauge -------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TControl(owner) {}

void TProgressBar::SetPosition(int value) {
    // Example: Min 0 and Max 100 turn 150 into 100 and -5 into 0; with Min above Max the result is
    // Min.
    value = std::max(Min(), std::min(Max(), value));
    if (value == FPosition) return;
    FPosition = value;
    NotifyControlChanged(this);
}

TCGauge::TCGauge(TComponent* owner) : TControl(owner) {}

void TCGauge::SetMinValue(int value) {
    if (value > FMax) throw Exception("Gauge minimum above its maximum");
    if (value == FMin) return;
    FMin = value;
    // Raising the minimum to 10 lifts a progress of 5 to 10.
    FProgress = std::max(FProgress, FMin);
    NotifyControlChanged(this);
}

void TCGauge::SetMaxValue(int value) {
    if (value < FMin) throw Exception("Gauge maximum below its minimum");
    if (value == FMax) return;
    FMax = value;
    FProgress = std::min(FProgress, FMax);
    NotifyControlChanged(this);
}

void TCGauge::SetProgress(int value) {
    value = std::max(FMin, std::min(FMax, value));
    if (value == FProgress) return;
    FProgress = value;
    NotifyControlChanged(this);
}

int TCGauge::PercentDone() const {
    // 64-bit arithmetic keeps the difference and the product with 100 from overflowing; minimum 0,
    // maximum 200 and progress 50 give 25, and progress 199 gives 99.
    const int64_t range = int64_t(FMax) - FMin;
    if (range <= 0) return 0;
    return static_cast<int>((int64_t(FProgress) - FMin) * 100 / range);
}

// ---- TTimer -----------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    // Creation, a real change of interval or enabled state, and destruction are each reported to
    // the renderer when one exists.
    if (TRenderer* r = CurrentRenderer()) r->TimerChanged(this);
}

TTimer::~TTimer() {
    if (TRenderer* r = CurrentRenderer()) r->TimerDestroyed(this);
}

void TTimer::SetInterval(unsigned ms) {
    if (ms == FInterval) return;
    FInterval = ms;
    if (TRenderer* r = CurrentRenderer()) r->TimerChanged(this);
}

void TTimer::SetEnabled(bool on) {
    if (on == FEnabled) return;
    FEnabled = on;
    if (TRenderer* r = CurrentRenderer()) r->TimerChanged(this);
}

/*
 * Implements the model's top-level windows: frame sizes, showing, hiding, closing, modal runs and
 * Enter and Escape handling. Show and ShowModal run OnShow under FShowing, and a Hide during it
 * sets FClosedInShow so the window does not appear. Close runs OnClose through DoClose and then
 * hides or releases the form in EndClose; a modal form instead sets ModalResult and leaves OnClose
 * to the loop in ShowModal. Steps the screen must follow go to the application's renderer when
 * there is one.
 */
#include "toolkit/forms.h"

#include <algorithm>

#include "toolkit/application.h"
#include "toolkit/exception.h"
#include "toolkit/renderer.h"

namespace {
TRenderer* CurrentRenderer() { return Application ? Application->Renderer() : nullptr; }

bool IsToolWindow(TBorderStyle s) { return s == bsToolWindow || s == bsSizeToolWin; }

// Finds a button of the form by a test, in creation order.
template <class Pred>
TButton* FindButton(const TForm* form, Pred pred) {
    for (TComponent* c : form->Components())
        if (auto* b = dynamic_cast<TButton*>(c); b && pred(b)) return b;
    return nullptr;
}

// A button must be visible on the form and enabled up its parent chain to be pressed by a key.
bool Usable(const TControl* c) { return c && c->VisibleOnForm() && c->EnabledOnForm(); }
}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner) {
    // A form owned by another form is a window of its own, not a child control.
    if (TWinControl* p = Parent()) {
        auto& list = p->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        FParent = nullptr;
    }
    FAsForm = this;
    Visible.SetQuiet(false);
}

TForm::~TForm() {
    ComponentState |= csDestroying;
    if (Application) {
        Application->CancelRelease(this);
        for (TComponent* c : Application->Components())
            if (auto* f = dynamic_cast<TForm*>(c); f && f != this && f->PopupParent() == this) f->PopupParent = nullptr;
    }
    TRenderer* r = CurrentRenderer();
    if (Visible()) {
        Visible.SetQuiet(false);
        if (r) r->FormHidden(this);
    }
    // Destroy the controls while the form is still whole, so that the renderer
    // sees every control go before the window itself.
    while (!Components().empty()) delete Components().back();
    if (r) r->FormDestroyed(this);
    FAsForm = nullptr;
}

int TForm::NonClientWidth() const {
    switch (BorderStyle()) {
        case bsNone: return 0;
        case bsSizeable:
        case bsSizeToolWin: return 2 * TSystemMetrics::SizeFrame;
        default: return 2 * TSystemMetrics::FixedFrame;
    }
}

int TForm::NonClientHeight() const {
    if (BorderStyle() == bsNone) return 0;
    int h = NonClientWidth();
    if (TitleBar())
        h += IsToolWindow(BorderStyle()) ? TSystemMetrics::ToolCaptionHeight : TSystemMetrics::CaptionHeight;
    return h;
}

int TForm::ClientWidth() const { return std::max(0, Width() - NonClientWidth()); }
int TForm::ClientHeight() const { return std::max(0, Height() - NonClientHeight()); }

void TForm::SetClientSize(int width, int height) {
    Width.SetQuiet(width + NonClientWidth());
    Height.SetQuiet(height + NonClientHeight());
    NotifyControlChanged(this);
}
void TForm::SetClientWidth(int width) { Width = width + NonClientWidth(); }
void TForm::SetClientHeight(int height) { Height = height + NonClientHeight(); }

void TForm::Show() {
    if (Visible() || FShowing) return;
    FShowing = true;
    FClosedInShow = false;
    try {
        if (OnShow) OnShow(this);
    } catch (...) {
        FShowing = false;
        throw;
    }
    FShowing = false;
    // An OnShow that hid or closed the form keeps it from appearing.
    if (FClosedInShow) return;
    Visible.SetQuiet(true);
    if (TRenderer* r = CurrentRenderer()) r->FormShown(this);
}

void TForm::Hide() {
    if (FShowing) FClosedInShow = true;
    // Hiding a window in its modal run ends the run.
    if (FModal && ModalResult == mrNone) ModalResult = mrCancel;
    if (!Visible()) return;
    Visible.SetQuiet(false);
    if (ActiveControl && !ActiveControl->VisibleOnForm()) ActiveControl = nullptr;
    if (TRenderer* r = CurrentRenderer()) r->FormHidden(this);
}

bool TForm::DoClose(TCloseAction& action) {
    FClosing = true;
    try {
        if (OnClose) OnClose(this, action);
    } catch (...) {
        FClosing = false;
        throw;
    }
    FClosing = false;
    return action != caNone;
}

void TForm::EndClose(TCloseAction action) {
    if (action == caFree) {
        Hide();
        Release();
    } else {
        Hide();
    }
}

void TForm::Close() {
    if (FClosing) return;
    // A modal form only records mrCancel; the loop in ShowModal then runs OnClose.
    if (FModal) {
        ModalResult = mrCancel;
        return;
    }
    TCloseAction action = caHide;
    if (!DoClose(action)) return;
    // Closing the main form ends the application whatever action OnClose chose, short of caNone.
    if (Application && Application->MainForm == this) {
        Hide();
        Application->Terminate();
        return;
    }
    EndClose(action);
}

int TForm::ShowModal() {
    if (Visible() || FModal) throw Exception("Cannot make a visible window modal");
    TRenderer* r = CurrentRenderer();
    // A renderer comes from an Application, so Application is used below without a null check.
    if (!r) throw Exception("Cannot run a window modally without a renderer");
    FModal = true;
    ModalResult = mrNone;
    FClosedInShow = false;
    TCloseAction action = caHide;
    try {
        FShowing = true;
        if (OnShow) OnShow(this);
        FShowing = false;
        if (ModalResult == mrNone && !FClosedInShow) {
            Visible.SetQuiet(true);
            r->FormShown(this);
        }
        for (;;) {
            if (ModalResult == mrNone && Visible() && !Application->Terminated) r->RunModal(this);
            if (ModalResult == mrNone) ModalResult = mrCancel;   // the program is ending
            action = caHide;
            // The run ends when OnClose accepts, the application is terminating or the form was
            // hidden; a refusal clears ModalResult and runs the loop again.
            if (DoClose(action) || Application->Terminated || !Visible()) break;
            ModalResult = mrNone;   // OnClose refused: the run goes on
        }
    } catch (...) {
        // On an exception the form is hidden and leaves modal state before the exception
        // propagates.
        FShowing = false;
        Hide();
        FModal = false;
        throw;
    }
    Hide();
    FModal = false;
    // A renderer implies an Application here, so Release hands the form to
    // Application->ReleaseLater.
    if (action == caFree) Release();
    return ModalResult;
}

void TForm::Repaint() {
    if (TRenderer* r = CurrentRenderer(); r && Visible()) r->Repaint(this);
}

void TForm::Release() {
    if (Application) Application->ReleaseLater(this);
    else delete this;
}

TButton* TForm::DefaultButton() const {
    return FindButton(this, [](TButton* b) { return b->Default(); });
}

TButton* TForm::CancelButton() const {
    return FindButton(this, [](TButton* b) { return b->Cancel(); });
}

bool TForm::KeyDown(uint16_t key, TShiftState shift) {
    TButton* button = nullptr;
    if (key == VK_RETURN) {
        // Enter presses a focused usable button first, otherwise the usable default button; Escape
        // presses the usable cancel button.
        if (auto* focused = dynamic_cast<TButton*>(ActiveControl); Usable(focused)) button = focused;
        else if (TButton* d = DefaultButton(); Usable(d)) button = d;
    } else if (key == VK_ESCAPE) {
        if (TButton* c = CancelButton(); Usable(c)) button = c;
    }
    bool used = false;
    // OnKeyDown runs first when KeyPreview is set, or alone when no button would take the key;
    // setting key to 0 in it stops the button press.
    if (OnKeyDown && (KeyPreview() || !button)) {
        OnKeyDown(this, key, shift);
        used = true;
        if (key == 0) return true;   // the handler took the key
    }
    if (button) {
        button->Click();
        return true;
    }
    return used;
}

void TForm::Resized(int width, int height) {
    // The renderer's reported size is stored quietly and raised to the minimum size before the
    // children are laid out and OnResize runs.
    Width.SetQuiet(std::max(width, MinWidth()));
    Height.SetQuiet(std::max(height, MinHeight()));
    Realign();
    if (OnResize) OnResize(this);
}

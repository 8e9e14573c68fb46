// The Win32 renderer's top-level windows: one per form, its frame, place,
// showing and hiding, and the focus it opens with.
#include "toolkit/win32/win32private.h"

namespace w32r {

// ---- windows -------------------------------------------------------------------

void TWin32Renderer::FormStyles(TForm* form, DWORD& style, DWORD& exStyle) const {
    const TBorderStyle bs = form->BorderStyle();
    const unsigned icons = form->BorderIcons();
    const bool tool = bs == bsToolWindow || bs == bsSizeToolWin;
    const bool sizeable = bs == bsSizeable || bs == bsSizeToolWin;
    style = WS_CLIPCHILDREN;
    exStyle = 0;
    if (bs == bsNone) {
        style |= WS_POPUP;
    } else if (!form->TitleBar()) {
        style |= WS_POPUP | WS_BORDER;   // a thin frame, no title bar
    } else {
        style |= (bs == bsDialog ? WS_POPUP : WS_OVERLAPPED) | WS_CAPTION;
        if (sizeable) style |= WS_THICKFRAME;
        if (bs == bsDialog) exStyle |= WS_EX_DLGMODALFRAME;
        if (tool) exStyle |= WS_EX_TOOLWINDOW;
        if (icons & biSystemMenu) {
            style |= WS_SYSMENU;
            if (!tool && bs != bsDialog) {
                if (icons & biMinimize) style |= WS_MINIMIZEBOX;
                if (icons & biMaximize) style |= WS_MAXIMIZEBOX;
            }
            if ((icons & biHelp) && (bs == bsDialog || !(icons & (biMinimize | biMaximize))))
                exStyle |= WS_EX_CONTEXTHELP;
        }
    }
    if (form->FormStyle() == fsStayOnTop) exStyle |= WS_EX_TOPMOST;
}

HWND TWin32Renderer::OwnerFor(TForm* form) const {
    // The window the form belongs to, while it is shown; else every window but
    // the main form's is owned by the main form's window, so it stays above it
    // and has no task-bar button of its own.
    if (TForm* parent = form->PopupParent(); parent && parent != form)
        if (HWND h = HwndOf(parent); h && IsWindow(h) && IsWindowVisible(h)) return h;
    TForm* main = Application ? Application->MainForm : nullptr;
    if (!main || main == form) return nullptr;
    HWND h = HwndOf(main);
    return h && IsWindow(h) ? h : nullptr;
}

HWND TWin32Renderer::EnsureWindow(TForm* form) {
    if (HWND h = HwndOf(form)) return h;
    DWORD style, exStyle;
    FormStyles(form, style, exStyle);
    Entry e;
    e.Control = form;
    e.Form = form;
    e.Type = Kind::Form;
    e.Hwnd = CreateWindowExW(exStyle, kFormClass, W(form->Caption()).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                             S(form->Width()), S(form->Height()), OwnerFor(form), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!e.Hwnd) return nullptr;
    if (Application && Application->Icon) {
        int w = 0, hgt = 0;
        e.FormIcon = w32r::IconFromIco(Application->Icon->Ico, 32, &w, &hgt);
        if (e.FormIcon) {
            SendMessageW(e.Hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(e.FormIcon));
            SendMessageW(e.Hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(e.FormIcon));
        }
    }
    SendMessageW(e.Hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font(form, false)), FALSE);
    Register(form, e);
    ApplyForm(form);
    for (TControl* c : form->Controls()) EnsureBuilt(c);
    return e.Hwnd;
}

void TWin32Renderer::Register(TControl* c, const Entry& e) {
    Entry& slot = FEntries[c];
    slot = e;
    slot.Serial = ++FSerial;
    if (!slot.Class) slot.Class = c->ClassName();
    FByHwnd[e.Hwnd] = c;
    c->Peer = e.Hwnd;
}

void TWin32Renderer::Subclass(HWND h) { SetWindowSubclass(h, ControlProc, 1, 0); }

void TWin32Renderer::ApplyForm(TForm* form) {
    Entry* e = FindMutable(form);
    if (!e) return;
    HWND w = e->Hwnd;
    ++FApplying;
    // (A progress window taken over keeps the caption it shows until it is
    // shown as the new form, with the caption set meanwhile.)
    if (form != FShowPending || !IsWindowVisible(w)) SetText(w, form->Caption());
    DWORD style, exStyle;
    FormStyles(form, style, exStyle);
    // Bits the system keeps: an overlapped window always has WS_CLIPSIBLINGS,
    // so without it here every change of the form would set the style anew
    // and redo the frame (a round trip to the window manager each time).
    const DWORD keep = WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE | WS_CLIPSIBLINGS;
    const DWORD oldStyle = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE));
    const DWORD oldEx = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE));
    const DWORD exMask = WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW | WS_EX_CONTEXTHELP;
    bool frameChanged = false;
    if ((oldStyle & ~keep) != style) {
        SetWindowLongPtrW(w, GWL_STYLE, static_cast<LONG_PTR>(style | (oldStyle & keep)));
        frameChanged = true;
    }
    if ((oldEx & exMask) != (exStyle & exMask)) {
        SetWindowLongPtrW(w, GWL_EXSTYLE, static_cast<LONG_PTR>((oldEx & ~exMask) | (exStyle & exMask)));
        frameChanged = true;
    }
    // The client area is the design's; the frame is the system's.
    RECT r{0, 0, S(form->ClientWidth()), S(form->ClientHeight())};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    // Resized only when the client area is not the design's: under a window
    // manager the outer rectangle may differ from the one asked for, and
    // asking again on every change of the form (a progress window's caption,
    // file after file) is a round trip to the manager each time.
    RECT client;
    GetClientRect(w, &client);
    UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (frameChanged) flags |= SWP_FRAMECHANGED;
    if (frameChanged || client.right != S(form->ClientWidth()) || client.bottom != S(form->ClientHeight()))
        SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, flags);
    const bool topmost = (oldEx & WS_EX_TOPMOST) != 0;
    if (topmost != ((exStyle & WS_EX_TOPMOST) != 0))
        SetWindowPos(w, topmost ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Focus set through the model.
    if (form->ActiveControl && IsWindowVisible(w) && GetActiveWindow() == w)
        if (HWND f = HwndOf(form->ActiveControl); f && GetFocus() != f && IsWindowEnabled(f) && IsWindowVisible(f))
            SetFocus(f);
    --FApplying;
}

void TWin32Renderer::PlaceForm(TForm* form, HWND w) {
    RECT outer;
    GetWindowRect(w, &outer);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    RECT area{0, 0, 0, 0};
    bool centre = true;
    switch (form->Position()) {
        case poScreenCenter: SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0); break;
        case poDesktopCenter:
            area.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
            area.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
            area.right = area.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
            area.bottom = area.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
            break;
        case poMainFormCenter: {
            TForm* main = Application ? Application->MainForm : nullptr;
            HWND mw = main && main != form ? HwndOf(main) : nullptr;
            if (mw && IsWindowVisible(mw)) GetWindowRect(mw, &area);
            else SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
            break;
        }
        default: centre = false; break;
    }
    int left = S(form->Left()), top = S(form->Top());
    if (centre) {
        left = area.left + (area.right - area.left - width) / 2;
        top = area.top + (area.bottom - area.top - height) / 2;
        form->Left.SetQuiet(D(left));
        form->Top.SetQuiet(D(top));
    }
    if (outer.left != left || outer.top != top)
        SetWindowPos(w, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Renderer::FormShown(TForm* form) {
    ShowPending();   // a progress window waiting to be shown comes first
    // A modeless progress window appears once its work paints it or waits
    // (its caption and line are set after it is shown); it is made (or takes
    // over the one kept up) now, without showing the new caption yet.
    const bool wait = form->ProgressWindow && !form->Modal();
    if (wait) FShowPending = form;
    // A progress window takes over the one still up of its kind; any other
    // window first sees the one kept up go.
    if (!HwndOf(form)) Adopt(form);
    SettleHidden(form);
    HWND w = EnsureWindow(form);
    if (!w || wait) {
        if (!w) FShowPending = nullptr;
        return;
    }
    ShowNow(form, w);
}

void TWin32Renderer::ShowPending() {
    TForm* form = FShowPending;
    FShowPending = nullptr;
    if (!form || !form->Visible()) return;
    if (HWND w = HwndOf(form)) ShowNow(form, w);
}

// Puts a form's window on the screen as the model has it now.
void TWin32Renderer::ShowNow(TForm* form, HWND w) {
    ApplyForm(form);
    if (HWND owner = OwnerFor(form); owner != GetWindow(w, GW_OWNER))
        SetWindowLongPtrW(w, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    PlaceForm(form, w);
    // The program's first window comes to the front; a later one (a progress
    // window) only while the user works in the program: it does not take the
    // keyboard from another program the user went to meanwhile.
    bool activate = FShownOrder.empty() && form->ShowActivated();
    if (HWND front = GetForegroundWindow()) {
        DWORD process = 0;
        GetWindowThreadProcessId(front, &process);
        activate = activate || (process == GetCurrentProcessId() && form->ShowActivated());
    } else {
        activate = form->ShowActivated();
    }
    ++FApplying;
    ShowWindow(w, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (activate) {
        SetForegroundWindow(w);
        SetActiveWindow(w);
    }
    --FApplying;
    FShownOrder.erase(std::remove(FShownOrder.begin(), FShownOrder.end(), form), FShownOrder.end());
    FShownOrder.push_back(form);
    if (activate) FocusFirst(form);   // else once the user activates it
    UpdateWindow(w);
    Screenshot(w, form->Name.empty() ? form->ClassName() : form->Name);
    FShotSinceShown[form] = true;
}

// The focus as designed: the active control, else the first in tab order.
void TWin32Renderer::FocusFirst(TForm* form) {
    HWND w = HwndOf(form);
    if (!w) return;
    HWND active = nullptr;
    if (form->ActiveControl) {
        active = HwndOf(form->ActiveControl);
        if (auto* g = dynamic_cast<TRadioGroup*>(form->ActiveControl); g && Find(g)) {
            const Entry* e = Find(g);
            const int i = std::max(0, g->ItemIndex());
            active = i < static_cast<int>(e->Radios.size()) ? e->Radios[static_cast<size_t>(i)] : nullptr;
        }
    }
    std::vector<HWND> chain;
    CollectTabChain(form, chain);
    const HWND f = FirstFocus(
        active, chain, [](HWND c) { return IsWindowVisible(c) && IsWindowEnabled(c); },
        [](HWND) { return true; });   // the chain holds tab stops only
    if (!f) {
        SetFocus(w);
        return;
    }
    if (f == active && GetFocus() == f) return;
    SetFocus(f);
    // An edit entered this way selects its whole text, as one entered with Tab.
    if (const Entry* e = EntryOfHwnd(f); e && e->Type == Kind::Edit) SendMessageW(f, EM_SETSEL, 0, -1);
}

void TWin32Renderer::FormHidden(TForm* form) {
    if (form == FShowPending) FShowPending = nullptr;
    FShownOrder.erase(std::remove(FShownOrder.begin(), FShownOrder.end(), form), FShownOrder.end());
    FShotSinceShown.erase(form);
    SettleHidden();
    if (HWND w = HwndOf(form); w && KeepUp(form)) {
        // Hidden once the loop runs again, unless the next progress window
        // takes it over before that.
        FHidePending = form;
        if (!FSettlePosted) FSettlePosted = PostMessageW(FMessages, kSettle, 0, 0) != 0;
        if (!FSettlePosted) SettleHidden();
        FCore.CheckRuns();
        return;
    }
    if (HWND w = HwndOf(form)) {
        ++FApplying;
        ShowWindow(w, SW_HIDE);
        --FApplying;
    }
    FCore.CheckRuns();
}

void TWin32Renderer::FormDestroyed(TForm* form) {
    if (form == FShowPending) FShowPending = nullptr;
    FCore.FormDestroyed(form);
    FShownOrder.erase(std::remove(FShownOrder.begin(), FShownOrder.end(), form), FShownOrder.end());
    FShotSinceShown.erase(form);
    if (form == FHidePending) {
        // Its window stays up, without the form, for the next progress window
        // of its kind; its controls' windows were kept as they went.
        bool whole = true;
        for (auto& [c, e] : FEntries)
            if (e.Form == form && c != form) whole = false;
        Entry* e = FindMutable(form);
        if (whole && e && e->Hwnd) {
            FSpare.Hwnd = e->Hwnd;
            FSpare.ClassName = e->Class ? e->Class : "";
            FSpare.Font = Font(form, false);
            FSpare.Form = *e;
            FSpare.Form.Control = nullptr;
            FSpare.Form.Form = nullptr;
            FByHwnd.erase(e->Hwnd);
            form->Peer = nullptr;
            FEntries.erase(form);
            FHidePending = nullptr;
            FCore.CheckRuns();
            return;
        }
    }
    SettleHidden();
    HWND window = HwndOf(form);
    std::vector<const TControl*> gone;
    for (auto& [c, e] : FEntries)
        if (e.Form == form) gone.push_back(c);
    for (const TControl* c : gone) Forget(c);
    if (window && IsWindow(window)) {
        // Windows it owns live on without it.
        for (auto& [c, e] : FEntries)
            if (e.Type == Kind::Form && GetWindow(e.Hwnd, GW_OWNER) == window)
                SetWindowLongPtrW(e.Hwnd, GWLP_HWNDPARENT, 0);
        DestroyWindow(window);
    }
    FCore.CheckRuns();
}

// Drops a control's entry (its window is destroyed by the caller or with its parent).
void TWin32Renderer::Forget(const TControl* c) {
    auto it = FEntries.find(c);
    if (it == FEntries.end()) return;
    Entry& e = it->second;
    FByHwnd.erase(e.Hwnd);
    if (e.ComboEdit) FByHwnd.erase(e.ComboEdit);
    for (HWND r : e.Radios) FRadios.erase(r);
    FreeEntry(e);
    const_cast<TControl*>(c)->Peer = nullptr;
    FEntries.erase(it);
}

// The icons and image lists an entry holds.
void TWin32Renderer::FreeEntry(Entry& e) {
    if (e.Icon) DestroyIcon(e.Icon);
    if (e.FormIcon) DestroyIcon(e.FormIcon);
    if (e.GlyphList) ImageList_Destroy(e.GlyphList);
    e.Icon = e.FormIcon = nullptr;
    e.GlyphList = nullptr;
}

// ---- a progress window kept up between two copies ----------------------------------
//
// A batch copies file after file, each copy with a progress window of its own
// that is shown, hidden and destroyed, and the message loop does not run in
// between. On the screen that is one window going and the next one coming
// for every file (under an X server, a round trip to the window manager for
// each). Instead a progress window hidden in the model stays up until the
// loop runs again, another window or box comes up, a window is hidden or
// destroyed, or a modal run starts; a progress window of the same kind shown
// before that takes it over with its controls (its texts and bar are set
// anew), so that the screen sees one window whose texts change.

// A shown progress window of a modeless form, whose hiding may wait. (It may
// be the active window: a window manager may activate every window that
// comes up; the next progress window keeps the activation, and the real hide
// gives it back to the owner.)
bool TWin32Renderer::KeepUp(const TForm* form) const {
    if (!form->ProgressWindow || form->Modal() || !gRenderer) return false;
    HWND w = HwndOf(form);
    return w && IsWindowVisible(w);
}

// Takes over the window kept up for a form of the same kind with the same
// controls (each a window without children, matched by class and name).
bool TWin32Renderer::Adopt(TForm* form) {
    if (!FSpare.Hwnd || !form->ProgressWindow || form->ClassName() != FSpare.ClassName || !IsWindow(FSpare.Hwnd))
        return false;
    if (FSpare.Font != Font(form, false)) return false;
    const std::vector<TControl*>& controls = form->Controls();
    if (controls.size() != FSpare.Controls.size()) return false;
    std::vector<size_t> match;
    std::vector<bool> used(FSpare.Controls.size(), false);
    for (TControl* c : controls) {
        if (auto* wc = dynamic_cast<TWinControl*>(c); wc && !wc->Controls().empty()) return false;
        const std::string key = std::string(c->ClassName()) + "/" + c->Name;
        size_t i = 0;
        while (i < FSpare.Controls.size() && (used[i] || FSpare.Controls[i].first != key)) ++i;
        if (i == FSpare.Controls.size()) return false;
        used[i] = true;
        match.push_back(i);
    }
    Entry fe = FSpare.Form;
    fe.Class = nullptr;
    fe.Control = form;
    fe.Form = form;
    Register(form, fe);
    for (size_t k = 0; k < controls.size(); ++k) {
        Entry ce = FSpare.Controls[match[k]].second;
        ce.Class = nullptr;
        ce.Control = controls[k];
        ce.Form = form;
        Register(controls[k], ce);
    }
    FSpare = Spare();
    ApplyForm(form);
    for (TControl* c : controls) Apply(c);
    return true;
}

void TWin32Renderer::SettleHidden(const TForm* keep) {
    if (FSpare.Hwnd) {
        HWND w = FSpare.Hwnd;
        for (auto& [key, e] : FSpare.Controls) FreeEntry(e);
        FreeEntry(FSpare.Form);
        FSpare = Spare();
        if (IsWindow(w)) {
            ++FApplying;
            ShowWindow(w, SW_HIDE);
            --FApplying;
            DestroyWindow(w);
        }
    }
    if (TForm* form = FHidePending; form && form != keep) {
        FHidePending = nullptr;
        for (auto& [key, e] : FSpare.Controls) FreeEntry(e);   // kept from a form going, whose window goes with it
        FSpare.Controls.clear();
        if (HWND w = HwndOf(form)) {
            ++FApplying;
            ShowWindow(w, SW_HIDE);
            --FApplying;
        }
    } else if (form == keep) {
        FHidePending = nullptr;
    }
}

// Forgets the controls whose windows sit inside `h` (destroyed with it).
void TWin32Renderer::ForgetChildrenOf(HWND h) {
    std::vector<const TControl*> gone;
    for (auto& [c, e] : FEntries)
        if (e.Hwnd != h && IsChild(h, e.Hwnd)) gone.push_back(c);
    for (const TControl* c : gone) Forget(c);
}

}  // namespace w32r

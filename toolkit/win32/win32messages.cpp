// The Win32 renderer's messages: its window procedures, the model's events
// raised from them, and the keys and focus moves of a form.
#include "toolkit/win32/win32private.h"

#include <cwctype>

namespace w32r {

LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (gRenderer) return gRenderer->WindowMessage(h, msg, wp, lp);
    return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(h, ControlProc, 1);
    if (gRenderer) {
        bool handled = false;
        const LRESULT r = gRenderer->ControlMessage(h, msg, wp, lp, handled);
        if (handled) return r;
    }
    return DefSubclassProc(h, msg, wp, lp);
}

// ---- messages of the renderer's own windows ------------------------------------

TWin32Renderer::Entry* TWin32Renderer::EntryOfHwnd(HWND h, int* radioIndex) {
    if (radioIndex) *radioIndex = -1;
    if (auto it = FByHwnd.find(h); it != FByHwnd.end()) return FindMutable(it->second);
    if (auto it = FRadios.find(h); it != FRadios.end()) {
        if (radioIndex) *radioIndex = it->second.second;
        return FindMutable(it->second.first);
    }
    return nullptr;
}

// The window procedure of the renderer's windows: each group of messages has
// its handler; what a handler leaves goes to the system.
LRESULT TWin32Renderer::WindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (h == FMessages) {
        if (msg == WM_TIMER) {
            OnTimerMessage(wp);
            return 0;
        }
        if (msg == kSettle) {
            FSettlePosted = false;
            SettleHidden();
            return 0;
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
    Entry* self = EntryOfHwnd(h);
    if (msg == WM_SETCURSOR && LOWORD(lp) == HTCLIENT && self && self->Type == Kind::Form) {
        // The pointer the model asks for over the control under it (or its parents).
        const Entry* under = EntryOfHwnd(reinterpret_cast<HWND>(wp));
        for (const TControl* c = under ? under->Control : self->Control; c; c = c->Parent()) {
            if (c->Cursor() == crDefault) continue;
            SetCursor(LoadCursorW(nullptr, c->Cursor() == crHourGlass ? IDC_WAIT : IDC_ARROW));
            return TRUE;
        }
    }
    if (Busy()) {
        // Work in progress: a busy cursor, and no command or close reaches the program.
        switch (msg) {
            case WM_SETCURSOR:
                if (LOWORD(lp) == HTCLIENT) {
                    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                    return TRUE;
                }
                break;
            case WM_COMMAND:
            case WM_CLOSE: return 0;
            case WM_SYSCOMMAND:
                if ((wp & 0xFFF0) == SC_CLOSE) return 0;
                break;
            default: break;
        }
    }
    switch (msg) {
        case WM_COMMAND:
            if (OnCommand(reinterpret_cast<HWND>(lp), HIWORD(wp))) return 0;
            break;
        case WM_NOTIFY: return OnNotify(reinterpret_cast<const NMHDR*>(lp));
        case WM_DRAWITEM:
            DrawOwnerItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
            return TRUE;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: return OnControlColour(reinterpret_cast<HDC>(wp));
        case WM_PAINT:
            if (OnPaint(h, self)) return 0;
            break;
        case WM_PRINTCLIENT:
            OnPrintClient(h, self, reinterpret_cast<HDC>(wp));
            return 0;
        case WM_ERASEBKGND:
            if (self && self->Type == Kind::Gauge) return 1;
            break;
        case WM_DPICHANGED:
            if (self && self->Type == Kind::Form) {
                OnDpiChanged(h, HIWORD(wp), reinterpret_cast<const RECT*>(lp));
                return 0;
            }
            break;
        default: break;
    }
    if (self && self->Type == Kind::Form) {
        LRESULT result = 0;
        if (OnFormMessage(h, static_cast<TForm*>(self->Control), msg, wp, lp, result)) return result;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// A control's notification through its parent: the model's event. False when
// the control is none of the renderer's, or while the model is written to it.
bool TWin32Renderer::OnCommand(HWND child, UINT code) {
    int radio = -1;
    Entry* e = child ? EntryOfHwnd(child, &radio) : nullptr;
    if (!e || FApplying) return false;
    TControl* c = e->Control;
    switch (e->Type) {
        case Kind::Button:
            if (code == BN_CLICKED) FCore.Call([c] { c->Click(); });
            break;
        case Kind::Check:
            if (code == BN_CLICKED) {
                auto* cb = static_cast<TCheckBox*>(c);
                cb->Checked.SetQuiet(SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED);
                FCore.Call([cb] { cb->Click(); });
            }
            break;
        case Kind::RadioGroup:
            if (code == BN_CLICKED && radio >= 0 && SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED) {
                auto* g = static_cast<TRadioGroup*>(c);
                if (g->ItemIndex() != radio)
                    FCore.Call([g, radio] {
                        g->SetItemIndex(radio);
                        g->Click();
                    });
            }
            break;
        case Kind::Edit:
            if (code == EN_CHANGE) {
                auto* ed = static_cast<TEdit*>(c);
                ed->Text.SetQuiet(WindowText(child));
                FCore.Call([ed] {
                    if (ed->OnChange) ed->OnChange(ed);
                });
            }
            break;
        case Kind::Memo:
            if (code == EN_CHANGE) {
                auto* m = static_cast<TMemo*>(c);
                const std::string text = WindowText(child);
                // The caret where the typing left it, before the model's
                // lines change (and are written back with the caret).
                DWORD start = 0;
                SendMessageW(child, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
                m->SelStart.SetQuiet(static_cast<int>(start));
                if (!SameLines(m->Lines, text)) FCore.Call([m, &text] { m->Lines.SetText(text); });
            }
            break;
        case Kind::Combo: OnComboCommand(static_cast<TComboBox*>(c), child, code); break;
        case Kind::Label:
        case Kind::Image:
            if (code == STN_CLICKED) FCore.Call([c] { c->Click(); });
            else if (code == STN_DBLCLK) FCore.Call([c] { c->DblClick(); });
            break;
        default: break;
    }
    return true;
}

void TWin32Renderer::OnComboCommand(TComboBox* co, HWND child, UINT code) {
    if (code == CBN_SELCHANGE) {
        const int index = static_cast<int>(SendMessageW(child, CB_GETCURSEL, 0, 0));
        FCore.Call([co, index] {
            co->SetItemIndex(index);
            if (co->OnChange) co->OnChange(co);
        });
    } else if (code == CBN_EDITCHANGE) {
        const std::string text = WindowText(child);
        FCore.Call([co, &text] {
            co->SetText(text);
            if (co->OnChange) co->OnChange(co);
        });
    }
}

// A glyph button's drawing, and a page control's change of tab.
LRESULT TWin32Renderer::OnNotify(const NMHDR* hdr) {
    Entry* e = EntryOfHwnd(hdr->hwndFrom);
    if (e && e->Type == Kind::Button && hdr->code == NM_CUSTOMDRAW)
        return DrawButton(*e, reinterpret_cast<const NMCUSTOMDRAW*>(hdr));
    if (e && e->Type == Kind::Pages && hdr->code == TCN_SELCHANGE && !FApplying) {
        auto* pc = static_cast<TPageControl*>(e->Control);
        const int tab = TabCtrl_GetCurSel(e->Hwnd);
        if (tab >= 0 && tab < static_cast<int>(e->TabPages.size())) {
            const int page = e->TabPages[static_cast<size_t>(tab)];
            FCore.Call([pc, page] { pc->ActivePageIndex.SetQuiet(page); });
            if (Entry* again = FindMutable(pc)) {
                ++FApplying;
                ApplyPages(*again);
                --FApplying;
            }
        }
    }
    return 0;
}

LRESULT TWin32Renderer::OnControlColour(HDC dc) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// Panels and gauges paint themselves; false for every other window.
bool TWin32Renderer::OnPaint(HWND h, const Entry* self) {
    if (!self || (self->Type != Kind::Panel && self->Type != Kind::Gauge)) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (self->Type == Kind::Gauge) PaintGauge(h, dc, static_cast<TCGauge*>(self->Control));
    else PaintPanel(h, dc, *self);
    EndPaint(h, &ps);
    return true;
}

void TWin32Renderer::OnPrintClient(HWND h, const Entry* self, HDC dc) {
    if (self && self->Type == Kind::Gauge) PaintGauge(h, dc, static_cast<TCGauge*>(self->Control));
    else if (self && self->Type == Kind::Panel) PaintPanel(h, dc, *self);
    else {
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    }
}

// The messages of a form's own window: closing, sizing, moving, activation
// and keys. True when handled (`result` holds the answer).
bool TWin32Renderer::OnFormMessage(HWND h, TForm* form, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    result = 0;
    switch (msg) {
        case WM_CLOSE:
            // The close box: the form decides (in a modal run it ends the run).
            if (form->BorderIcons() & biSystemMenu) FCore.Call([form] { form->Close(); });
            return true;
        case WM_SIZE:
            if (!FApplying && wp != SIZE_MINIMIZED) OnFormSized(form, LOWORD(lp), HIWORD(lp));
            return true;
        case WM_MOVE: {
            RECT r;
            GetWindowRect(h, &r);
            form->Left.SetQuiet(r.left);
            form->Top.SetQuiet(r.top);
            return true;
        }
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE && !HIWORD(wp)) {
                FocusFirst(form);
                return true;
            }
            return false;
        case WM_KEYDOWN: return HandleKey(h, wp);
        case WM_GETMINMAXINFO: {
            // The smallest size the user can give the window: the form's minimum.
            if (form->MinWidth() <= 0 && form->MinHeight() <= 0) return false;
            DWORD style, exStyle;
            FormStyles(form, style, exStyle);
            RECT r{0, 0, S(std::max(0, form->MinWidth() - form->NonClientWidth())),
                   S(std::max(0, form->MinHeight() - form->NonClientHeight()))};
            AdjustWindowRectEx(&r, style, FALSE, exStyle);
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, r.right - r.left);
            info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, r.bottom - r.top);
            return true;
        }
        case WM_SYSCHAR: return AccessKey(form, static_cast<wchar_t>(wp));
        default: return false;
    }
}

// A window went to a screen of another DPI (or the screen's DPI changed):
// every window is laid out again at the new scale, with fonts made for it,
// and the one concerned goes where the system suggests.
void TWin32Renderer::OnDpiChanged(HWND h, int dpi, const RECT* suggested) {
    if (dpi <= 0 || dpi == FDpi) return;
    FDpi = dpi;
    std::vector<const TControl*> controls, forms;
    for (auto& [c, e] : FEntries) (e.Type == Kind::Form ? forms : controls).push_back(c);
    for (const TControl* c : controls) {
        Entry* e = FindMutable(c);
        if (!e || !e->Hwnd) continue;
        const WPARAM font = reinterpret_cast<WPARAM>(Font(c->ParentForm(), c->FontBold()));
        SendMessageW(e->Hwnd, WM_SETFONT, font, FALSE);
        if (e->GroupBox) SendMessageW(e->GroupBox, WM_SETFONT, font, FALSE);
        if (e->ComboEdit) SendMessageW(e->ComboEdit, WM_SETFONT, font, FALSE);
        e->IconSource = {};   // the image's icon drawn again at its new size
        if (!e->Glyph.empty()) e->Glyph = std::string(1, '\0');   // and a button's glyph
        Apply(const_cast<TControl*>(c));
    }
    for (const TControl* f : forms) {
        auto* form = const_cast<TForm*>(static_cast<const TForm*>(f));
        ApplyForm(form);
        if (HWND w = HwndOf(form)) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    if (suggested)
        SetWindowPos(h, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The user sized the window: the form takes its new size.
void TWin32Renderer::OnFormSized(TForm* form, int clientWidth, int clientHeight) {
    clientWidth = D(clientWidth);
    clientHeight = D(clientHeight);
    if (clientWidth == form->ClientWidth() && clientHeight == form->ClientHeight()) return;
    const int width = clientWidth + form->NonClientWidth(), height = clientHeight + form->NonClientHeight();
    FCore.Call([form, width, height] { form->Resized(width, height); });
}

// ---- keys and focus ------------------------------------------------------------

bool TWin32Renderer::KeepsKey(const Entry& e, HWND h, WPARAM key) const {
    // Enter in a memo makes a new line; an open drop-down list takes Enter
    // and Esc to close.
    if (key == VK_RETURN && e.Type == Kind::Memo && !static_cast<TMemo*>(e.Control)->ReadOnly()) return true;
    if (e.Type == Kind::Combo && SendMessageW(e.Hwnd, CB_GETDROPPEDSTATE, 0, 0)) return true;
    (void)h;
    return false;
}

// Enter, Esc and Tab, for the control (or form) `h`. Returns true when used.
bool TWin32Renderer::HandleKey(HWND h, WPARAM key) {
    Entry* e = EntryOfHwnd(h);
    if (!e) return false;
    TForm* form = e->Form;
    if (key == VK_TAB) {
        const TShiftState s = KeyShift();
        if (s.Ctrl || s.Alt) return false;
        MoveFocus(form, h, s.Shift);
        return true;
    }
    if (key != VK_RETURN && key != VK_ESCAPE) return false;
    if (KeepsKey(*e, h, key)) return false;
    const uint16_t k = static_cast<uint16_t>(key);
    const TShiftState shift = KeyShift();
    bool used = false;
    FCore.Call([&] { used = form->KeyDown(k, shift); });
    return used;
}

void TWin32Renderer::CollectTabChain(TWinControl* parent, std::vector<HWND>& chain) {
    const auto serialOf = [this](const TControl* c) {
        const Entry* e = Find(c);
        return e ? e->Serial : 0;
    };
    for (TControl* c : TabOrdered(*parent, serialOf)) {
        const Entry* e = Find(c);
        if (!e || !c->Visible()) continue;
        switch (e->Type) {
            case Kind::RadioGroup: {
                if (!c->TabStop() || e->Radios.empty()) break;
                const int i = static_cast<TRadioGroup*>(c)->ItemIndex();
                chain.push_back(e->Radios[static_cast<size_t>(i >= 0 && i < static_cast<int>(e->Radios.size()) ? i : 0)]);
                break;
            }
            case Kind::Pages:
                if (c->TabStop()) chain.push_back(e->Hwnd);
                CollectTabChain(static_cast<TWinControl*>(c), chain);
                break;
            case Kind::Panel:
            case Kind::Sheet:
            case Kind::Other:
                if (auto* win = dynamic_cast<TWinControl*>(c)) CollectTabChain(win, chain);
                break;
            case Kind::Button:
            case Kind::Check:
            case Kind::Edit:
            case Kind::Memo:
            case Kind::Combo:
                if (c->TabStop()) chain.push_back(e->Hwnd);
                break;
            default: break;
        }
    }
}

void TWin32Renderer::MoveFocus(TForm* form, HWND from, bool backward) {
    std::vector<HWND> all, chain;
    CollectTabChain(form, all);
    for (HWND c : all)
        if (IsWindowVisible(c) && IsWindowEnabled(c)) chain.push_back(c);
    if (chain.empty()) return;
    // Where the focus is now: the control, or the combo box around its edit,
    // or any button of a radio group.
    int at = -1;
    for (size_t i = 0; i < chain.size(); ++i) {
        HWND c = chain[i];
        if (c == from || IsChild(c, from)) at = static_cast<int>(i);
        auto rf = FRadios.find(from);
        auto rc = FRadios.find(c);
        if (rf != FRadios.end() && rc != FRadios.end() && rf->second.first == rc->second.first) at = static_cast<int>(i);
    }
    const int n = static_cast<int>(chain.size());
    const int next = at < 0 ? (backward ? n - 1 : 0) : (at + (backward ? n - 1 : 1)) % n;
    HWND target = chain[static_cast<size_t>(next)];
    // The field left keeps its text but no selection: only the field with
    // the focus shows one.
    if (IsTextField(from)) SendMessageW(from, EM_SETSEL, static_cast<WPARAM>(-1), 0);
    SetFocus(target);
    // An edit entered with Tab selects its whole text, as in a dialog.
    if (const Entry* e = EntryOfHwnd(target); e && (e->Type == Kind::Edit || e->Type == Kind::Combo))
        SendMessageW(target, e->Type == Kind::Combo ? CB_SETEDITSEL : EM_SETSEL, 0,
                     e->Type == Kind::Combo ? MAKELPARAM(0, -1) : -1);
}

// An edit, a memo or a combo box's edit.
bool TWin32Renderer::IsTextField(HWND h) {
    const Entry* e = EntryOfHwnd(h);
    return e && (e->Type == Kind::Edit || e->Type == Kind::Memo || (e->Type == Kind::Combo && h == e->ComboEdit));
}

// Up and Down (Left and Right) on a radio button choose the one before or
// after it in its group, round, as in a dialog. False for any other window.
bool TWin32Renderer::MoveInRadioGroup(HWND h, bool backward) {
    int index = -1;
    Entry* e = EntryOfHwnd(h, &index);
    if (!e || e->Type != Kind::RadioGroup || index < 0) return false;
    const int n = static_cast<int>(e->Radios.size());
    for (int step = 1; step < n; ++step) {
        const int i = (index + (backward ? n - step : step)) % n;
        HWND r = e->Radios[static_cast<size_t>(i)];
        if (!IsWindowEnabled(r) || !IsWindowVisible(r)) continue;
        SetFocus(r);
        SendMessageW(r, BM_CLICK, 0, 0);   // chosen as by a click: the model hears it
        return true;
    }
    return true;
}

// The caption's access key: the letter after a single '&'.
static wchar_t AccessKeyOf(const std::string& caption) {
    const std::wstring w = W(caption);
    for (size_t i = 0; i + 1 < w.size(); ++i) {
        if (w[i] != L'&') continue;
        if (w[i + 1] != L'&') return w[i + 1];
        ++i;
    }
    return 0;
}

// Alt and a letter: the button or check box of the form whose caption has
// that access key is pressed; where several share it, the focus goes to the
// next of them instead, as in a dialog. False when none has it.
bool TWin32Renderer::AccessKey(TForm* form, wchar_t key) {
    if (!form || !key) return false;
    const auto want = std::towupper(key);
    std::vector<std::pair<int, HWND>> found;   // by serial: the order the controls were made
    for (auto& [c, e] : FEntries) {
        if (e.Form != form || (e.Type != Kind::Button && e.Type != Kind::Check)) continue;
        if (!c->VisibleOnForm() || !c->EnabledOnForm() || !IsWindowVisible(e.Hwnd) || !IsWindowEnabled(e.Hwnd)) continue;
        const wchar_t k = AccessKeyOf(c->Caption());
        if (k && std::towupper(k) == want)
            found.emplace_back(e.Serial, e.Hwnd);
    }
    if (found.empty()) return false;
    std::sort(found.begin(), found.end());
    if (found.size() == 1) {
        SendMessageW(found.front().second, BM_CLICK, 0, 0);
        return true;
    }
    HWND focus = GetFocus();
    size_t next = 0;
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i].second == focus) next = (i + 1) % found.size();
    SetFocus(found[next].second);
    return true;
}

LRESULT TWin32Renderer::ControlMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
    switch (msg) {
        case WM_GETDLGCODE:
            break;
        case WM_KEYDOWN:
            if (wp == VK_TAB || wp == VK_RETURN || wp == VK_ESCAPE) {
                if (HandleKey(h, wp)) {
                    handled = true;
                    return 0;
                }
            }
            if (wp == VK_UP || wp == VK_DOWN || wp == VK_LEFT || wp == VK_RIGHT) {
                if (MoveInRadioGroup(h, wp == VK_UP || wp == VK_LEFT)) {
                    handled = true;
                    return 0;
                }
            }
            if (wp == 'A' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0 && IsTextField(h)) {
                // Ctrl+A selects the field's whole text.
                SendMessageW(h, EM_SETSEL, 0, -1);
                handled = true;
                return 0;
            }
            break;
        case WM_SYSCHAR:
            // Alt and a letter: the control whose caption underlines it.
            if (Entry* e = EntryOfHwnd(h); e && e->Form && AccessKey(e->Form, static_cast<wchar_t>(wp))) {
                handled = true;
                return 0;
            }
            break;
        case WM_CHAR:
            if (wp == 0x01 && IsTextField(h)) {   // the character of Ctrl+A: no beep
                handled = true;
                return 0;
            }
            // The characters of keys the form used (or Tab, which moves the
            // focus) do not reach the control: no beep, no tab in a memo.
            if (wp == L'\t' || wp == L'\r' || wp == 0x1B) {
                Entry* e = EntryOfHwnd(h);
                if (e && (wp == L'\t' || !KeepsKey(*e, h, wp == L'\r' ? VK_RETURN : VK_ESCAPE))) {
                    handled = true;
                    return 0;
                }
            }
            break;
        case WM_SETFOCUS: {
            int radio = -1;
            Entry* e = EntryOfHwnd(h, &radio);
            if (e && e->Form && e->Control != e->Form && e->Form->ActiveControl != e->Control)
                e->Form->ActiveControl = e->Control;
            break;
        }
        case WM_KEYUP:
        case WM_LBUTTONUP: {
            // The memo's caret, for the model.
            Entry* e = EntryOfHwnd(h);
            if (e && e->Type == Kind::Memo) {
                const LRESULT r = DefSubclassProc(h, msg, wp, lp);
                DWORD start = 0;
                SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
                if (Entry* again = EntryOfHwnd(h)) static_cast<TMemo*>(again->Control)->SelStart.SetQuiet(static_cast<int>(start));
                handled = true;
                return r;
            }
            break;
        }
        default: break;
    }
    return 0;
}

}  // namespace w32r

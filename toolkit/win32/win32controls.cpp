// The Win32 renderer's controls: one standard control per model control,
// written from the model.
#include "toolkit/win32/win32private.h"

namespace w32r {

// ---- controls ------------------------------------------------------------------

HWND TWin32Renderer::ContainerOf(TControl* c, bool forSheet) {
    // Looks up the parent's registry entry; a parent without one has no window to host a child, so
    // building stops there. The result is the parent's own window whichever value forSheet has.
    const Entry* e = Find(c);
    if (!e) return nullptr;
    (void)forSheet;
    return e->Hwnd;   // a page control hosts its sheets; every other container its controls
}

// Builds a control's window on first need and returns it; a control that already has one gets that
// window back unchanged. Ancestors are built first by recursion, so a control deep in panels can
// be built alone, and once the control's own window exists its children are built under it.
HWND TWin32Renderer::EnsureBuilt(TControl* c) {
    if (HWND h = HwndOf(c)) return h;
    TWinControl* parent = c->Parent();
    // Forms are never built here, and a control with no parent has no window to go into.
    if (!parent || dynamic_cast<TForm*>(c)) return nullptr;
    TForm* form = c->ParentForm();
    // The form's window must already exist: the recursion stops at the form rather than creating
    // it.
    if (!form || !HwndOf(form)) return nullptr;
    // A parent that is the form needs no building (its window was checked just above); any other
    // parent is built first, and a failure there leaves this control unbuilt.
    if (!dynamic_cast<TForm*>(parent) && !EnsureBuilt(parent)) return nullptr;
    HWND container = ContainerOf(parent, dynamic_cast<TTabSheet*>(c) != nullptr);
    if (!container) return nullptr;
    Entry e;
    e.Control = c;
    e.Form = form;
    // Create fills in the entry's kind, and for a combo box or radio group the extra child
    // windows, before the entry is registered.
    HWND h = Create(c, container, e);
    if (!h) return nullptr;
    // Stacked before it is shown or filled, so its place among siblings follows the model's order
    // rather than the order of building.
    Stack(c, h);
    e.Hwnd = h;
    Register(c, e);
    // The entry is read back from the registry, so the lookups below use the entry as stored.
    Entry& reg = FEntries[c];
    // The combo's inner edit is a separate child window; mapping it to the same control lets its
    // messages resolve to the combo.
    if (reg.ComboEdit) FByHwnd[reg.ComboEdit] = c;
    for (size_t i = 0; i < reg.Radios.size(); ++i) FRadios[reg.Radios[i]] = {c, static_cast<int>(i)};
    // Applied before the children are built, so the container's size, visibility and font are set
    // when they arrive.
    Apply(c);
    if (auto* win = dynamic_cast<TWinControl*>(c))
        for (TControl* child : win->Controls()) EnsureBuilt(child);
    // A page control is applied again once its sheets exist, since ApplyPages only makes tabs for
    // sheets that have a window.
    if (auto* pc = dynamic_cast<TPageControl*>(c)) Apply(pc);
    // A sheet built on its own adds its tab to an existing page control.
    if (auto* sheet = dynamic_cast<TTabSheet*>(c))
        if (TPageControl* pc = sheet->PageControl()) Apply(pc);
    return h;
}

// Where controls overlap, a later one lies above an earlier one, as designed
// (a memo placed over a panel shows and takes the clicks). The system stacks a
// new child window below its siblings: it goes right below the first later
// sibling that has a window already, else on top.
void TWin32Renderer::Stack(TControl* c, HWND h) {
    const auto& kids = c->Parent()->Controls();
    auto at = std::find(kids.begin(), kids.end(), c);
    HWND above = HWND_TOP;
    // The search starts just after c itself; if c is not in its parent's list, nothing is searched
    // and the window goes on top. For children [panel, memo, label] with only the label built, the
    // memo goes right below the label, and the panel later goes below the memo.
    for (auto it = at == kids.end() ? at : at + 1; it != kids.end(); ++it)
        if (HWND later = HwndOf(*it); later && GetParent(later) == GetParent(h)) {
            above = later;
            break;
        }
    SetWindowPos(h, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// Chooses the window class and style for the control's model type and creates a hidden child
// window at its scaled design bounds; the text, visibility and state come later from Apply. Types
// with no standard control (radio group, sheet, panel, any other) use kPanelClass.
HWND TWin32Renderer::Create(TControl* c, HWND parent, Entry& e) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS, ex = 0;
    const wchar_t* cls = kPanelClass;
    // A negative model height is made zero before scaling.
    int height = S(std::max(0, c->Height()));
    if (auto* l = dynamic_cast<TLabel*>(c)) {
        e.Type = Kind::Label;
        cls = L"STATIC";
        style |= SS_NOPREFIX | SS_NOTIFY;
        // Right and centre alignment win over word wrap; only left-aligned labels choose between
        // wrapping and not.
        if (l->Alignment() == taRightJustify) style |= SS_RIGHT;
        else if (l->Alignment() == taCenter) style |= SS_CENTER;
        else style |= l->WordWrap() ? SS_LEFT : SS_LEFTNOWORDWRAP;
    } else if (auto* b = dynamic_cast<TButton*>(c)) {
        e.Type = Kind::Button;
        cls = L"BUTTON";
        style |= b->Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    } else if (dynamic_cast<TCheckBox*>(c)) {
        e.Type = Kind::Check;
        cls = L"BUTTON";
        style |= BS_AUTOCHECKBOX;
    } else if (dynamic_cast<TEdit*>(c)) {
        e.Type = Kind::Edit;
        cls = L"EDIT";
        style |= ES_AUTOHSCROLL;
        ex |= WS_EX_CLIENTEDGE;
    } else if (auto* m = dynamic_cast<TMemo*>(c)) {
        e.Type = Kind::Memo;
        cls = L"EDIT";
        style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
        if (!m->WordWrap()) style |= ES_AUTOHSCROLL;
        const TScrollStyle ss = m->ScrollBars();
        if (ss == ssVertical || ss == ssBoth) style |= WS_VSCROLL;
        if (ss == ssHorizontal || ss == ssBoth) style |= WS_HSCROLL;
        ex |= WS_EX_CLIENTEDGE;
    } else if (dynamic_cast<TImage*>(c)) {
        e.Type = Kind::Image;
        cls = L"STATIC";
        style |= SS_OWNERDRAW | SS_NOTIFY;
    } else if (auto* co = dynamic_cast<TComboBox*>(c)) {
        e.Type = Kind::Combo;
        cls = L"COMBOBOX";
        style |= (co->Style() == csDropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN) | CBS_AUTOHSCROLL | WS_VSCROLL;
        height += 200;   // the height of the dropped-down list
    } else if (dynamic_cast<TRadioGroup*>(c)) {
        // Not clipping its children: its frame (a group box over the whole
        // group) leaves its inside to the window below it, which paints the
        // face there; the buttons paint after it, above it.
        e.Type = Kind::RadioGroup;
    } else if (dynamic_cast<TPageControl*>(c)) {
        e.Type = Kind::Pages;
        cls = WC_TABCONTROLW;
        style |= WS_CLIPCHILDREN;
    } else if (dynamic_cast<TTabSheet*>(c)) {
        e.Type = Kind::Sheet;
        style |= WS_CLIPCHILDREN;
    } else if (dynamic_cast<TPanel*>(c)) {
        e.Type = Kind::Panel;
        style |= WS_CLIPCHILDREN;
    } else if (dynamic_cast<TProgressBar*>(c)) {
        e.Type = Kind::Progress;
        cls = PROGRESS_CLASSW;
    } else if (dynamic_cast<TCGauge*>(c)) {
        e.Type = Kind::Gauge;
        cls = kGaugeClass;
    } else {
        e.Type = Kind::Other;
    }
    // WS_VISIBLE is left out: ApplyCommon shows the window only if the model says it is visible.
    HWND h = CreateWindowExW(ex, cls, L"", style, S(c->Left()), S(c->Top()), S(std::max(0, c->Width())), height, parent, nullptr,
                             inst, nullptr);
    if (!h) return nullptr;
    // Each window gets the form's font, bold or not, at once; FALSE because the window has not
    // been shown yet.
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(Font(c->ParentForm(), c->FontBold())), FALSE);
    // The windows of the renderer's own classes (panel, sheet, radio group, gauge, any other) are
    // not subclassed; each standard control is.
    if (e.Type != Kind::Panel && e.Type != Kind::Sheet && e.Type != Kind::RadioGroup && e.Type != Kind::Gauge &&
        e.Type != Kind::Other)
        Subclass(h);
    if (e.Type == Kind::Combo) {
        COMBOBOXINFO info{};
        info.cbSize = sizeof(info);
        // A drop-down list has no separate edit, which the test on hwndItem leaves out; only a
        // drop-down's edit is kept and subclassed.
        if (GetComboBoxInfo(h, &info) && info.hwndItem && info.hwndItem != h) {
            e.ComboEdit = info.hwndItem;
            Subclass(info.hwndItem);
        }
    }
    if (e.Type == Kind::RadioGroup) {
        // The group box covers the whole radio group window from its corner; ApplyRadioGroup later
        // pushes it to the bottom and sizes it again.
        e.GroupBox = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX, 0, 0,
                                     S(c->Width()), S(c->Height()), h, nullptr, inst, nullptr);
        SendMessageW(e.GroupBox, WM_SETFONT, reinterpret_cast<WPARAM>(Font(c->ParentForm(), c->FontBold())), FALSE);
    }
    return h;
}

// Receives a model change for one control and brings its window up to date. A form is handled as a
// whole by ApplyForm, followed by FCore.CheckRuns.
void TWin32Renderer::ControlChanged(TControl* control) {
    if (auto* form = dynamic_cast<TForm*>(control)) {
        ApplyForm(form);
        FCore.CheckRuns();
        return;
    }
    HWND h = HwndOf(control);
    // A control with no window yet is built; building applies it, so nothing more is needed.
    if (!h) {
        EnsureBuilt(control);
        return;
    }
    // A control given another parent moves to that parent's window.
    TWinControl* parent = control->Parent();
    HWND container = nullptr;
    // The parent's window is found, building it if need be; the form's window is only looked up.
    if (parent) {
        if (dynamic_cast<TForm*>(parent)) container = HwndOf(parent);
        else container = EnsureBuilt(parent);
    }
    if (container != GetParent(h)) {
        // With no parent window to move into, the window is hidden and left where it is.
        if (!container) {
            ShowWindow(h, SW_HIDE);
            return;
        }
        SetParent(h, container);
        TForm* form = control->ParentForm();
        // The entry's form follows the move, so checks against the form in ControlDestroyed see
        // the new one.
        if (form) FEntries[control].Form = form;
    }
    Apply(control);
}

// Removes a control's window when the model control is destroyed. While a form is pending to be
// hidden and is itself being destroyed, a plain control of it keeps its window in FSpare under its
// class and name; any other control goes through SettleHidden first, then its window, its
// children's entries and its own entry are removed.
void TWin32Renderer::ControlDestroyed(TControl* control) {
    HWND h = HwndOf(control);
    if (!h) return;
    if (const Entry* e = Find(control); e && FHidePending && e->Form == FHidePending && e->Form != control) {
        // A control of a progress window kept up: its window stays with the
        // form's for the next progress window, while the form goes as a whole.
        const auto* wc = dynamic_cast<const TWinControl*>(control);
        // Plain means no radio buttons, combo edit or tabs, a direct child of the form, and no
        // child controls: a window that can stand alone when reused.
        const bool plain = e->Radios.empty() && !e->ComboEdit && e->TabPages.empty() &&
                           control->Parent() == FHidePending && !(wc && !wc->Controls().empty());
        if (plain && (FHidePending->ComponentState & csDestroying)) {
            Entry kept = *e;
            kept.Control = nullptr;
            kept.Form = nullptr;
            // (Its class name as it was made: the control is past its own destructor.)
            FSpare.Controls.emplace_back(std::string(e->Class ? e->Class : "") + "/" + control->Name, kept);
            // The window leaves the lookup tables and the control's Peer is cleared, while the
            // window itself lives on under the spare key.
            FByHwnd.erase(h);
            control->Peer = nullptr;
            FEntries.erase(control);
            return;
        }
        // Any other control of that form settles the pending hide before it is destroyed as usual.
        SettleHidden();
    }
    TPageControl* pages = nullptr;
    // The page control is read now, while the sheet is still whole, so its tabs can be rebuilt
    // afterwards.
    if (auto* sheet = dynamic_cast<TTabSheet*>(control)) pages = sheet->PageControl();
    // Child entries are forgotten before the window goes, because DestroyWindow also destroys
    // their windows.
    ForgetChildrenOf(h);
    Forget(control);
    DestroyWindow(h);
    // Only if the page control is still registered; ApplyPages then drops the tab of the sheet
    // that is gone, as it skips sheets without an entry.
    if (pages && Find(pages)) Apply(pages);
}

// Brings the state every kind shares to the window: bounds, visibility, enabled state, font and
// tab stop. Each is compared with the window first and changed only when it differs.
void TWin32Renderer::ApplyCommon(Entry& e) {
    TControl* c = e.Control;
    HWND h = e.Hwnd;
    // Sheets are placed by PlaceSheet and labels by ApplyLabel, so neither is moved here.
    if (e.Type != Kind::Sheet && e.Type != Kind::Label) {
        int height = S(std::max(0, c->Height()));
        if (e.Type == Kind::Combo) height += S(200);
        const int left = S(c->Left()), top = S(c->Top()), width = S(std::max(0, c->Width()));
        RECT r;
        GetWindowRect(h, &r);
        // The window rectangle is in screen coordinates; mapping it to the parent's client area
        // makes it comparable with the scaled model bounds.
        MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
        if (r.left != left || r.top != top || r.right - r.left != width || r.bottom - r.top != height)
            SetWindowPos(h, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (e.Type != Kind::Sheet) {
        const bool show = c->Visible();
        // A window inside a hidden parent reports not visible even with WS_VISIBLE set, so the
        // style bit is checked too; otherwise such a child would be shown again on every apply.
        if (show != (IsWindowVisible(h) || (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE)))
            ShowWindow(h, show ? SW_SHOWNA : SW_HIDE);
    }
    if (!!IsWindowEnabled(h) != c->Enabled()) EnableWindow(h, c->Enabled());
    HFONT font = Font(c->ParentForm(), c->FontBold());
    // The font is only resent when it differs, since setting it with TRUE redraws the window.
    if (reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)) != font) {
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (e.GroupBox) SendMessageW(e.GroupBox, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    const bool tabStop = c->TabStop();
    const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    if (((style & WS_TABSTOP) != 0) != tabStop)
        SetWindowLongPtrW(h, GWL_STYLE, tabStop ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
}

// Writes a label's text and style, then sizes it to its text as LayOutLabel lays it out. Ellipsis
// styles apply only to labels that do not wrap.
void TWin32Renderer::ApplyLabel(Entry& e) {
    auto* l = static_cast<TLabel*>(e.Control);
    const std::string text = LabelText(*l);
    SetText(e.Hwnd, text);
    // SS_TYPEMASK and SS_ELLIPSISMASK are cleared first, so an old alignment or ellipsis never
    // lingers beside the new one.
    LONG_PTR style = GetWindowLongPtrW(e.Hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_TYPEMASK | SS_ELLIPSISMASK);
    if (!l->WordWrap() && l->EllipsisPosition() == epPathEllipsis) style |= SS_PATHELLIPSIS;
    else if (!l->WordWrap() && l->EllipsisPosition() == epEndEllipsis) style |= SS_ENDELLIPSIS;
    if (l->Alignment() == taRightJustify) style |= SS_RIGHT;
    else if (l->Alignment() == taCenter) style |= SS_CENTER;
    else style |= l->WordWrap() ? SS_LEFT : SS_LEFTNOWORDWRAP;
    const bool restyled = style != GetWindowLongPtrW(e.Hwnd, GWL_STYLE);
    if (restyled) SetWindowLongPtrW(e.Hwnd, GWL_STYLE, style);

    // Measured with the font the label draws with (bold included).
    HFONT font = Font(l->ParentForm(), l->FontBold());
    // The model's sizes are design pixels: the screen's measures scaled back.
    const TLabelBounds b = LayOutLabel(*l, D(TextSize(font, " ", 0).cy), [&](int wrapWidth) {
        // A positive wrap width is in design pixels and is scaled to the screen before measuring;
        // zero or less is passed on as it is.
        const SIZE s = TextSize(font, text, wrapWidth > 0 ? S(wrapWidth) : wrapWidth);
        return TTextExtent{D(static_cast<int>(s.cx)), D(static_cast<int>(s.cy))};
    });
    // Placed and repainted only when it moved or changed size: a label set
    // to the same bounds (a progress window's line, file after file) costs
    // nothing on the screen. A new text repaints the label by itself; a new
    // alignment does not.
    RECT r;
    GetWindowRect(e.Hwnd, &r);
    MapWindowPoints(nullptr, GetParent(e.Hwnd), reinterpret_cast<POINT*>(&r), 2);
    // Compared in screen pixels against the window's rectangle in its parent's client coordinates.
    if (r.left != S(b.Left) || r.top != S(b.Top) || r.right - r.left != S(b.Width) || r.bottom - r.top != S(b.Height)) {
        SetWindowPos(e.Hwnd, nullptr, S(b.Left), S(b.Top), S(b.Width), S(b.Height), SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(e.Hwnd, nullptr, TRUE);
    } else if (restyled) {
        InvalidateRect(e.Hwnd, nullptr, TRUE);
    }
}

// Writes a button's caption and default style, and its glyph when the control is a TBitBtn. The
// glyph is rebuilt only when its value changes: first through the button's image list, and where
// the button does not take one, by switching it to owner drawing with e.Icon.
void TWin32Renderer::ApplyButton(Entry& e) {
    auto* b = static_cast<TButton*>(e.Control);
    SetText(e.Hwnd, b->Caption());
    const LONG_PTR style = GetWindowLongPtrW(e.Hwnd, GWL_STYLE);
    // An owner-drawn button keeps BS_OWNERDRAW; setting a push style here would undo it.
    if (!e.OwnerDrawGlyph) {
        const LONG_PTR kind = style & BS_TYPEMASK;
        const LONG_PTR want = b->Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if (kind != want) SendMessageW(e.Hwnd, BM_SETSTYLE, static_cast<WPARAM>(want), TRUE);
    }
    auto* bb = dynamic_cast<TBitBtn*>(b);
    const std::string glyph = bb ? bb->Glyph() : std::string();
    // A plain TButton has an empty glyph, so it stops here as long as its entry's glyph is empty
    // too.
    if (glyph == e.Glyph) return;
    e.Glyph = glyph;
    // The old image list is detached from the button before it is destroyed, so the button never
    // holds a destroyed list.
    if (e.GlyphList) {
        BUTTON_IMAGELIST none{};
        none.himl = reinterpret_cast<HIMAGELIST>(-1);   // BCCL_NOGLYPH
        SendMessageW(e.Hwnd, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&none));
        ImageList_Destroy(e.GlyphList);
        e.GlyphList = nullptr;
    }
    if (e.Icon) {
        DestroyIcon(e.Icon);
        e.Icon = nullptr;
    }
    e.Icon = w32r::MakeGlyphIcon(glyph, S(16));   // drawn at the screen's size, not enlarged
    if (!e.Icon) {
        // With no icon, an owner-drawn button goes back to a plain or default push button.
        if (e.OwnerDrawGlyph) {
            e.OwnerDrawGlyph = false;
            SendMessageW(e.Hwnd, BM_SETSTYLE, b->Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
        InvalidateRect(e.Hwnd, nullptr, TRUE);
        return;
    }
    // The glyph beside the caption: through the button's image list (common
    // controls 6), else drawn by the renderer.
    e.GlyphList = ImageList_Create(S(16), S(16), ILC_COLOR32 | ILC_MASK, 1, 1);
    ImageList_AddIcon(e.GlyphList, e.Icon);
    BUTTON_IMAGELIST list{};
    list.himl = e.GlyphList;
    list.margin = {2, 0, 0, 0};
    list.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    // The message fails where the button takes no image list; the list is dropped and the icon
    // kept for owner drawing.
    if (!SendMessageW(e.Hwnd, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list))) {
        ImageList_Destroy(e.GlyphList);
        e.GlyphList = nullptr;
        e.OwnerDrawGlyph = true;
        SendMessageW(e.Hwnd, BM_SETSTYLE, BS_OWNERDRAW, TRUE);
    }
    InvalidateRect(e.Hwnd, nullptr, TRUE);
}

// Draws a radio group from its items: a group box at the bottom with the caption, and one radio
// button per item laid out in columns. The buttons are made again only when their count or texts
// differ from the items; their place, check, enabled state and tab stop are set on every call.
void TWin32Renderer::ApplyRadioGroup(Entry& e) {
    auto* g = static_cast<TRadioGroup*>(e.Control);
    HINSTANCE inst = GetModuleHandleW(nullptr);
    SetText(e.GroupBox, g->Caption());
    SetWindowPos(e.GroupBox, HWND_BOTTOM, 0, 0, S(g->Width()), S(g->Height()), SWP_NOACTIVATE);
    HFONT font = Font(g->ParentForm(), g->FontBold());
    const int n = g->Items.Count();
    bool same = static_cast<int>(e.Radios.size()) == n;
    for (int i = 0; same && i < n; ++i) same = WindowText(e.Radios[static_cast<size_t>(i)]) == g->Items[i];
    // Old buttons leave FRadios before they are destroyed, so no stale handle maps to the group.
    if (!same) {
        for (HWND r : e.Radios) {
            FRadios.erase(r);
            DestroyWindow(r);
        }
        e.Radios.clear();
        for (int i = 0; i < n; ++i) {
            // WS_GROUP on the first button only makes all of them one group for the arrow keys and
            // the automatic checks.
            DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0);
            HWND r = CreateWindowExW(0, L"BUTTON", W(g->Items[i]).c_str(), style, 0, 0, 0, 0, e.Hwnd, nullptr, inst,
                                     nullptr);
            SendMessageW(r, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            Subclass(r);
            e.Radios.push_back(r);
            FRadios[r] = {g, i};
        }
    }
    // Items laid out in columns, spread evenly over the space below the caption.
    const int columns = std::max(1, g->Columns());
    // Items fill each column from the top before the next. For 5 items in 2 columns: rows is 3,
    // item 3 goes to column 1, row 0, and item 4 to column 1, row 1.
    const int rows = std::max(1, (n + columns - 1) / columns);
    const int fh = TextSize(font, " ", 0).cy;
    const int top = fh + S(2), bottom = S(4), side = S(4);
    // Each row is at least a line of text plus 4 pixels high, even when the group is too short for
    // all rows.
    const int rowHeight = std::max(fh + 4, (S(g->Height()) - top - bottom) / rows);
    const int colWidth = std::max(1, (S(g->Width()) - 2 * side) / columns);
    for (int i = 0; i < n; ++i) {
        HWND r = e.Radios[static_cast<size_t>(i)];
        const int col = i / rows, row = i % rows;
        const int y = top + row * rowHeight + (rowHeight - (fh + 4)) / 2;
        SetWindowPos(r, HWND_TOP, side + col * colWidth, y, colWidth, fh + 4, SWP_NOACTIVATE);
        SendMessageW(r, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        const WPARAM check = i == g->ItemIndex() ? BST_CHECKED : BST_UNCHECKED;
        if (static_cast<WPARAM>(SendMessageW(r, BM_GETCHECK, 0, 0)) != check) SendMessageW(r, BM_SETCHECK, check, 0);
        EnableWindow(r, g->Enabled());
        LONG_PTR style = GetWindowLongPtrW(r, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_TABSTOP);
        // Only one button is a tab stop: the checked one, or the first when none is checked; a
        // group that is not a tab stop has none.
        if (g->TabStop() && (i == g->ItemIndex() || (g->ItemIndex() < 0 && i == 0))) style |= WS_TABSTOP;
        SetWindowLongPtrW(r, GWL_STYLE, style);
    }
}

// Fits a sheet to the display area of its page control, below the tabs, and writes those bounds
// into the sheet's model with SetQuiet. It does nothing unless both the sheet and its page control
// are registered.
void TWin32Renderer::PlaceSheet(TTabSheet* sheet) {
    const Entry* se = Find(sheet);
    TPageControl* pc = sheet->PageControl();
    const Entry* pe = pc ? Find(pc) : nullptr;
    if (!se || !pe) return;
    RECT r;
    GetClientRect(pe->Hwnd, &r);
    TabCtrl_AdjustRect(pe->Hwnd, FALSE, &r);
    sheet->Left.SetQuiet(r.left);
    sheet->Top.SetQuiet(r.top);
    sheet->Width.SetQuiet(std::max<LONG>(0, r.right - r.left));
    sheet->Height.SetQuiet(std::max<LONG>(0, r.bottom - r.top));
    SetWindowPos(se->Hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Keeps the tab control's tabs, selection and sheet windows in step with the page control. Tabs
// are rebuilt only when the list of shown sheets or any caption differs.
void TWin32Renderer::ApplyPages(Entry& e) {
    auto* pc = static_cast<TPageControl*>(e.Control);
    // One tab per visible sheet that has its window.
    std::vector<int> pages;
    for (int i = 0; i < pc->PageCount(); ++i)
        if (TTabSheet* s = pc->Pages(i); s && s->Visible() && Find(s)) pages.push_back(i);
    bool same = pages == e.TabPages;
    for (size_t t = 0; same && t < pages.size(); ++t) {
        wchar_t buf[256] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = buf;
        // Captions are read back up to 255 characters, so a longer caption never compares equal
        // and its tabs are rebuilt each time.
        item.cchTextMax = 255;
        TabCtrl_GetItem(e.Hwnd, static_cast<int>(t), &item);
        same = U(buf, static_cast<int>(wcslen(buf))) == pc->Pages(pages[t])->Caption();
    }
    if (!same) {
        TabCtrl_DeleteAllItems(e.Hwnd);
        for (size_t t = 0; t < pages.size(); ++t) {
            std::wstring text = W(pc->Pages(pages[t])->Caption());
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = text.data();
            TabCtrl_InsertItem(e.Hwnd, static_cast<int>(t), &item);
        }
        e.TabPages = pages;
    }
    const int active = pc->ActivePageIndex();
    const auto at = std::find(pages.begin(), pages.end(), active);
    // Tabs skip hidden sheets, so a page index maps to its place in pages. With pages {0, 2} and
    // active page 2 the tab is 1; a hidden or missing active page gives -1, no tab selected.
    const int tab = at == pages.end() ? -1 : static_cast<int>(at - pages.begin());
    if (TabCtrl_GetCurSel(e.Hwnd) != tab) TabCtrl_SetCurSel(e.Hwnd, tab);
    for (int i = 0; i < pc->PageCount(); ++i) {
        TTabSheet* s = pc->Pages(i);
        const Entry* se = Find(s);
        if (!se) continue;
        PlaceSheet(s);
        // Every sheet with a window is placed, but only the active one is shown, and only while
        // visible.
        const bool show = i == active && s->Visible();
        ShowWindow(se->Hwnd, show ? SW_SHOWNA : SW_HIDE);
    }
}

// Loads the image's picture as an icon sized to the design and scaled to the screen. An unchanged
// picture returns early, though one whose icon failed to load is tried again on each apply.
void TWin32Renderer::ApplyImage(Entry& e) {
    auto* im = static_cast<TImage*>(e.Control);
    if (im->Picture() == e.IconSource && (e.Icon || !im->Picture())) return;
    if (e.Icon) DestroyIcon(e.Icon);
    e.Icon = nullptr;
    e.IconSource = im->Picture();
    if (e.IconSource) {
        // The icon the design shows (its size at 96 DPI), shown at the screen's scale.
        const int want = std::max(1, std::min(im->Width(), im->Height()));
        e.Icon = w32r::IconFromIco(e.IconSource->Ico, want, &e.IconWidth, &e.IconHeight);
        if (e.Icon && FDpi != 96) {
            // The image of the icon group that fits the scaled size; where
            // the group has none of that size, the nearest drawn anew at it
            // (smooth, not each pixel repeated).
            DestroyIcon(e.Icon);
            // The image found at design size sets the size wanted on the screen; the icon is
            // loaded again for it.
            e.IconWidth = S(e.IconWidth);
            e.IconHeight = S(e.IconHeight);
            int w = 0, h = 0;
            e.Icon = w32r::IconFromIco(e.IconSource->Ico, std::max(e.IconWidth, e.IconHeight), &w, &h);
            // Only square images are scaled, and only when the loaded size misses the wanted one.
            if (e.Icon && w == h && e.IconWidth == e.IconHeight && w != e.IconWidth)
                if (HICON smooth = w32r::ScaleIcon(e.Icon, w, e.IconWidth)) {
                    DestroyIcon(e.Icon);
                    e.Icon = smooth;
                }
        }
    }
    InvalidateRect(e.Hwnd, nullptr, TRUE);
}

// Writes a check box's caption and check state, and widens the window where the box and caption
// need more room than the design gives. It never narrows it and keeps its position.
void TWin32Renderer::ApplyCheck(Entry& e) {
    auto* cb = static_cast<TCheckBox*>(e.Control);
    SetText(e.Hwnd, cb->Caption());
    const WPARAM check = cb->Checked() ? BST_CHECKED : BST_UNCHECKED;
    if (static_cast<WPARAM>(SendMessageW(e.Hwnd, BM_GETCHECK, 0, 0)) != check)
        SendMessageW(e.Hwnd, BM_SETCHECK, check, 0);
    // The box and its caption stay whole where the system draws wider
    // than the design allowed. The system gives the box's size at its own
    // DPI; the box is drawn at the window's.
    HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // For example, a check box 16 pixels wide at a system DPI of 96 counts as 24 in a window at
    // 144 DPI.
    const int box = MulDiv(GetSystemMetrics(SM_CXMENUCHECK), FDpi, systemDpi > 0 ? systemDpi : 96);
    const int need = box + S(6) + TextSize(Font(cb->ParentForm(), cb->FontBold()), cb->Caption(), 0).cx;
    if (need > S(cb->Width()))
        SetWindowPos(e.Hwnd, nullptr, 0, 0, need, S(std::max(0, cb->Height())),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Writes a memo's lines, read-only state and caret. The text is replaced only when the lines
// differ, and any selection is collapsed to the model's SelStart, clamped to the text's length,
// then scrolled into view.
void TWin32Renderer::ApplyMemo(Entry& e) {
    auto* m = static_cast<TMemo*>(e.Control);
    if (!SameLines(m->Lines, WindowText(e.Hwnd))) SetWindowTextW(e.Hwnd, W(LinesToEdit(m->Lines)).c_str());
    SendMessageW(e.Hwnd, EM_SETREADONLY, m->ReadOnly(), 0);
    DWORD start = 0, end = 0;
    SendMessageW(e.Hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const int length = GetWindowTextLengthW(e.Hwnd);
    const int pos = std::clamp(m->SelStart(), 0, length);
    if (static_cast<int>(start) != pos || start != end) {
        SendMessageW(e.Hwnd, EM_SETSEL, pos, pos);
        SendMessageW(e.Hwnd, EM_SCROLLCARET, 0, 0);
    }
}

// Fills a combo box's list from the items when any count or text differs, then syncs the
// selection, and the edit's text for a drop-down style.
void TWin32Renderer::ApplyCombo(Entry& e) {
    auto* co = static_cast<TComboBox*>(e.Control);
    const int count = static_cast<int>(SendMessageW(e.Hwnd, CB_GETCOUNT, 0, 0));
    bool same = count == co->Items.Count();
    for (int i = 0; same && i < count; ++i) {
        const int len = static_cast<int>(SendMessageW(e.Hwnd, CB_GETLBTEXTLEN, i, 0));
        // One extra character for the terminating null that CB_GETLBTEXT writes.
        std::wstring buf(static_cast<size_t>(std::max(0, len)) + 1, L'\0');
        SendMessageW(e.Hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf.data()));
        same = U(buf.data(), len) == co->Items[i];
    }
    if (!same) {
        SendMessageW(e.Hwnd, CB_RESETCONTENT, 0, 0);
        for (const std::string& s : co->Items.Items())
            SendMessageW(e.Hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(s).c_str()));
    }
    // An item index of -1 clears the selection.
    if (static_cast<int>(SendMessageW(e.Hwnd, CB_GETCURSEL, 0, 0)) != co->ItemIndex())
        SendMessageW(e.Hwnd, CB_SETCURSEL, static_cast<WPARAM>(co->ItemIndex()), 0);
    if (co->Style() == csDropDown && WindowText(e.Hwnd) != co->Text())
        SetWindowTextW(e.Hwnd, W(co->Text()).c_str());
}

// Writes a registered control's model state to its window: the shared state first, then the state
// of its kind, then focus. FApplying is raised for the whole call.
void TWin32Renderer::Apply(TControl* c) {
    Entry* e = FindMutable(c);
    if (!e) return;
    ++FApplying;
    ApplyCommon(*e);
    switch (e->Type) {
        case Kind::Label: ApplyLabel(*e); break;
        case Kind::Button: ApplyButton(*e); break;
        case Kind::Check: ApplyCheck(*e); break;
        case Kind::Edit: {
            auto* ed = static_cast<TEdit*>(c);
            SetText(e->Hwnd, ed->Text());
            SendMessageW(e->Hwnd, EM_SETREADONLY, ed->ReadOnly(), 0);
            break;
        }
        case Kind::Memo: ApplyMemo(*e); break;
        case Kind::Image: ApplyImage(*e); break;
        case Kind::Combo: ApplyCombo(*e); break;
        case Kind::RadioGroup: ApplyRadioGroup(*e); break;
        case Kind::Pages: ApplyPages(*e); break;
        case Kind::Sheet: {
            // A sheet has nothing of its own to write; its page control is applied, which places
            // it and shows or hides it.
            if (auto* pc = static_cast<TTabSheet*>(c)->PageControl())
                if (Entry* pe = FindMutable(pc)) ApplyPages(*pe);
            break;
        }
        case Kind::Panel: InvalidateRect(e->Hwnd, nullptr, TRUE); break;
        case Kind::Progress: {
            auto* pb = static_cast<TProgressBar*>(c);
            // The upper bound is kept at least the lower one.
            SendMessageW(e->Hwnd, PBM_SETRANGE32, pb->Min(), std::max(pb->Min(), pb->Max()));
            SendMessageW(e->Hwnd, PBM_SETPOS, pb->Position(), 0);
            break;
        }
        case Kind::Gauge: InvalidateRect(e->Hwnd, nullptr, FALSE); break;
        default: break;
    }
    // Focus given through the model.
    e = FindMutable(c);
    if (e) {
        TForm* form = c->ParentForm();
        HWND fw = form ? HwndOf(form) : nullptr;
        // Focus moves only while the form is the active window and the control is visible and not
        // yet focused; a radio group is left out, as its buttons take the focus, not its own
        // window.
        if (form && form->ActiveControl == c && fw && GetActiveWindow() == fw && IsWindowVisible(e->Hwnd) &&
            GetFocus() != e->Hwnd && e->Type != Kind::RadioGroup)
            SetFocus(e->Hwnd);
    }
    --FApplying;
}

}  // namespace w32r

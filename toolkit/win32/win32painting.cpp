// The Win32 renderer's own painting: panels, gauges, picture labels and glyph
// buttons.
#include "toolkit/win32/win32private.h"

namespace w32r {

// ---- painting ------------------------------------------------------------------

void TWin32Renderer::PaintPanel(HWND h, HDC dc, const Entry& e) {
    // The whole client area gets the button face first, so a window whose control is not a panel
    // still paints a plain background.
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    auto* p = dynamic_cast<TPanel*>(e.Control);
    if (!p) return;
    // BF_ADJUST shrinks `r` past each edge drawn, so the inner bevel lands inside the outer one
    // and the caption is centred in what is left; bvNone leaves `r` as it was.
    auto edge = [&](TBevelCut cut) {
        if (cut == bvNone) return;
        DrawEdge(dc, &r, cut == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    };
    edge(p->BevelOuter());
    edge(p->BevelInner());
    if (!p->Caption().empty()) {
        HGDIOBJ old = SelectObject(dc, Font(p->ParentForm(), p->FontBold()));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        std::wstring text = W(p->Caption());
        // DT_NOPREFIX draws each '&' as itself, with no underlined letter.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    }
}

// The gauge: a bar filled to the percentage done, with "NN%" written across it
// in the inverse colour where the bar covers it.
void TWin32Renderer::PaintGauge(HWND h, HDC target, const TCGauge* g) {
    RECT r;
    GetClientRect(h, &r);
    const int width = r.right, height = r.bottom;
    // A window with no area returns before any DC, bitmap or brush is made, so nothing needs
    // freeing.
    if (width <= 0 || height <= 0) return;
    // The gauge is drawn into a memory bitmap and copied to the window in one BitBlt, so the
    // window never shows a half-drawn bar.
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bmp = CreateCompatibleBitmap(target, width, height);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    const COLORREF fore = RGB(0, 0, 0), back = RGB(255, 255, 255);
    HBRUSH backBrush = CreateSolidBrush(back), foreBrush = CreateSolidBrush(fore);
    FillRect(dc, &r, backBrush);
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    // The area inside the one-pixel sunken edge.
    RECT inner{1, 1, width - 1, height - 1};
    const int percent = g ? g->PercentDone() : 0;
    RECT bar = inner;
    // Multiplying before dividing keeps the fraction: an inner width of 98 at 40% gives 98*40/100
    // = 39, so the bar runs from x 1 to 40.
    bar.right = inner.left + (inner.right - inner.left) * percent / 100;
    FillRect(dc, &bar, foreBrush);
    // With no gauge the text still shows, as 0%.
    if (!g || g->ShowText()) {
        HGDIOBJ oldFont = SelectObject(dc, Font(g ? g->ParentForm() : nullptr, g && g->FontBold()));
        SetBkMode(dc, TRANSPARENT);
        wchar_t text[16];
        // "%%" writes a literal percent sign: 40 becomes "40%".
        swprintf(text, 16, L"%d%%", percent);
        SetTextColor(dc, fore);
        DrawTextW(dc, text, -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The text is drawn twice: black across the whole gauge, then white clipped to the bar, so
        // each letter reads against whichever colour lies under it.
        HRGN clip = CreateRectRgnIndirect(&bar);
        SelectClipRgn(dc, clip);
        SetTextColor(dc, back);
        DrawTextW(dc, text, -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The clip is dropped before its region is deleted; the DC holds its own copy of the
        // region.
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
        SelectObject(dc, oldFont);
    }
    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before DeleteObject can free it.
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteObject(backBrush);
    DeleteObject(foreBrush);
    DeleteDC(dc);
}

void TWin32Renderer::DrawOwnerItem(const DRAWITEMSTRUCT* di) {
    // Only windows in FByHwnd are looked up, so a radio button's window draws nothing here.
    auto it = FByHwnd.find(di->hwndItem);
    if (it == FByHwnd.end()) return;
    const Entry* e = Find(it->second);
    if (!e) return;
    HDC dc = di->hDC;
    RECT r = di->rcItem;
    if (e->Type == Kind::Image) {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        if (!e->Icon) return;
        auto* im = static_cast<TImage*>(e->Control);
        // Stretch fills the item; Center offsets by half the spare room: a 32-pixel icon in a
        // 100-pixel item moves 34 pixels right.
        int w = e->IconWidth, h = e->IconHeight, x = r.left, y = r.top;
        if (im->Stretch()) {
            w = r.right - r.left;
            h = r.bottom - r.top;
        } else if (im->Center()) {
            x += (r.right - r.left - w) / 2;
            y += (r.bottom - r.top - h) / 2;
        }
        DrawIconEx(dc, x, y, e->Icon, w, h, 0, nullptr, DI_NORMAL);
    } else if (e->Type == Kind::Button) {
        // A glyph button drawn by the renderer (common controls before 6).
        const bool pushed = di->itemState & ODS_SELECTED;
        const bool disabled = di->itemState & ODS_DISABLED;
        auto* b = static_cast<TButton*>(e->Control);
        // The default button gets a one-pixel frame, and the face is drawn one pixel inside it.
        if (b->Default()) {
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            InflateRect(&r, -1, -1);
        }
        DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
        std::wstring text = W(b->Caption());
        HGDIOBJ old = SelectObject(dc, Font(b->ParentForm(), b->FontBold()));
        RECT tr{0, 0, 0, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_CALCRECT | DT_SINGLELINE);
        // The glyph, the gap and the measured caption are centred as one block: with S leaving
        // values unchanged, a 100-pixel face and a 40-pixel caption give a total of 60, so x =
        // r.left + 20; pressed moves it all one pixel right and down.
        const int side = S(16), gap = S(4), total = side + gap + (tr.right - tr.left);
        int x = r.left + (r.right - r.left - total) / 2 + (pushed ? 1 : 0);
        const int cy = (r.top + r.bottom) / 2 + (pushed ? 1 : 0);
        if (e->Icon) DrawIconEx(dc, x, cy - side / 2, e->Icon, side, side, 0, nullptr, DI_NORMAL);
        RECT textRect{x + side + gap, r.top, r.right, r.bottom};
        textRect.top += pushed ? 1 : 0;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, old);
        if (di->itemState & ODS_FOCUS) {
            RECT f = r;
            InflateRect(&f, -4, -4);
            DrawFocusRect(dc, &f);
        }
    }
}

// A push button with a glyph or a bold caption, drawn in the system's look:
// the themed button face, then the glyph and the caption in the control's own
// font (a theme may name a font of its own for button captions).
LRESULT TWin32Renderer::DrawButton(const Entry& e, const NMCUSTOMDRAW* cd) {
    auto* b = static_cast<TButton*>(e.Control);
    // Only buttons with an icon or a bold caption are drawn here; the rest keep the control's own
    // drawing.
    if (!e.Icon && !b->FontBold()) return CDRF_DODEFAULT;
    if (cd->dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
    HTHEME theme = OpenThemeData(e.Hwnd, L"BUTTON");
    // Without a theme for the window the control draws itself.
    if (!theme) return CDRF_DODEFAULT;
    HDC dc = cd->hdc;
    RECT r = cd->rc;
    const UINT st = cd->uItemState;
    // Disabled wins over pressed, pressed over hot; the default button, a default state or the
    // focus shows as defaulted.
    int state = PBS_NORMAL;
    if (st & CDIS_DISABLED) state = PBS_DISABLED;
    else if (st & CDIS_SELECTED) state = PBS_PRESSED;
    else if (st & CDIS_HOT) state = PBS_HOT;
    else if (b->Default() || (st & CDIS_DEFAULT) || (st & CDIS_FOCUS)) state = PBS_DEFAULTED;
    // Where the themed face lets the parent show through, the parent's background is drawn first.
    if (IsThemeBackgroundPartiallyTransparent(theme, BP_PUSHBUTTON, state)) DrawThemeParentBackground(e.Hwnd, dc, &r);
    DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &r, nullptr);
    RECT content = r;
    // The glyph and caption are placed inside the face's content rectangle, away from its border.
    GetThemeBackgroundContentRect(theme, dc, BP_PUSHBUTTON, state, &r, &content);
    CloseThemeData(theme);

    std::wstring text = W(b->Caption());
    HGDIOBJ old = SelectObject(dc, Font(b->ParentForm(), b->FontBold()));
    RECT tr{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_CALCRECT | DT_SINGLELINE);
    // With no icon, glyph and gap are zero and the caption alone is centred.
    const int gap = e.Icon ? S(4) : 0, glyph = e.Icon ? S(16) : 0;
    const int total = glyph + gap + (tr.right - tr.left);
    // std::max keeps a caption wider than the content from starting left of it.
    const int x = content.left + std::max<int>(0, (content.right - content.left - total) / 2);
    const int cy = (content.top + content.bottom) / 2;
    if (e.Icon) DrawIconEx(dc, x, cy - glyph / 2, e.Icon, glyph, glyph, 0, nullptr, DI_NORMAL);
    RECT textRect{x + glyph + gap, content.top, content.right, content.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(state == PBS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    // Without DT_NOPREFIX, an '&' underlines the next letter, matching the DT_CALCRECT measure
    // above.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    // The focus rectangle is left out while the window's UI state hides focus cues.
    if ((st & CDIS_FOCUS) && !(SendMessageW(e.Hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        RECT f = content;
        DrawFocusRect(dc, &f);
    }
    // CDRF_SKIPDEFAULT: the control draws nothing over the face painted here.
    return CDRF_SKIPDEFAULT;
}

}  // namespace w32r

#pragma once
// Whether a Win32 window shows its texts whole: every visible text measured
// with its control's own font (WM_GETFONT) plus what the control's kind draws
// beside it fits the control's client area, and every visible control lies
// inside its parent and its window. Include after the toolkit's headers.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/win32/win32renderer.h"

#include <windows.h>
#include <commctrl.h>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace win32fit {

inline std::wstring TextOf(HWND h) {
    std::wstring t(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    t.resize(static_cast<size_t>(GetWindowTextW(h, t.data(), static_cast<int>(t.size()))));
    return t;
}

inline std::string Utf8(const std::wstring& w) {
    std::string s(w.size() * 3 + 1, '\0');
    s.resize(static_cast<size_t>(
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), static_cast<int>(s.size()),
                            nullptr, nullptr)));
    return s;
}

inline std::wstring ClassOf(HWND h) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
}

// A caption as drawn: "&&" is one "&", a single "&" marks the next letter.
inline std::wstring WithoutPrefix(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

inline std::vector<std::wstring> LinesOf(const std::wstring& text) {
    std::vector<std::wstring> lines(1);
    for (wchar_t c : text) {
        if (c == L'\r') continue;
        if (c == L'\n') lines.emplace_back();
        else lines.back() += c;
    }
    return lines;
}

// The text's extent in the control's own font (WM_GETFONT).
class Measure {
public:
    explicit Measure(HWND h) : FWindow(h), FDc(GetDC(h)) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
        FOld = SelectObject(FDc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    }
    ~Measure() {
        SelectObject(FDc, FOld);
        ReleaseDC(FWindow, FDc);
    }
    SIZE Extent(const std::wstring& line) const {
        SIZE s{0, 0};
        GetTextExtentPoint32W(FDc, line.c_str(), static_cast<int>(line.size()), &s);
        if (line.empty()) GetTextExtentPoint32W(FDc, L" ", 1, &s), s.cx = 0;
        return s;
    }
    // The widest line and the height of all lines.
    SIZE Block(const std::wstring& text) const {
        SIZE all{0, 0};
        for (const std::wstring& line : LinesOf(text)) {
            const SIZE s = Extent(line);
            all.cx = std::max(all.cx, s.cx);
            all.cy += s.cy;
        }
        return all;
    }
    // Word-wrapped at `width`, as a wrapping static draws it.
    RECT Wrapped(const std::wstring& text, int width, UINT flags) const {
        RECT r{0, 0, width, 0};
        DrawTextW(FDc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | flags);
        return r;
    }

private:
    HWND FWindow;
    HDC FDc;
    HGDIOBJ FOld;
};

// Every fault of a window's look: a visible text that does not fit where it is
// drawn (its control's client area less the decoration of the control's kind:
// a check box's or radio item's box, a button's frame and glyph, a group box's
// indent), a control outside its parent's client area or its window's.
// `dpi` scales the decorations.
inline std::vector<std::string> Faults(HWND window, int dpi) {
    struct Walk {
        HWND Window;
        int Dpi;
        std::vector<std::string> Found;
    } walk{window, dpi, {}};
    EnumChildWindows(
        window,
        [](HWND h, LPARAM lp) -> BOOL {
            auto& w = *reinterpret_cast<Walk*>(lp);
            if (!IsWindowVisible(h)) return TRUE;
            auto S = [&](int v) { return MulDiv(v, w.Dpi, 96); };
            const std::wstring cls = ClassOf(h), text = TextOf(h);
            const std::string name = Utf8(cls) + " \"" + Utf8(text) + "\"";
            auto fault = [&](const std::string& what) { w.Found.push_back(name + ": " + what); };
            HWND parent = GetParent(h);
            // A combo box's own edit and list, a tab control's arrows: parts of their control.
            const std::wstring parentClass = ClassOf(parent);
            if (_wcsicmp(parentClass.c_str(), L"ComboBox") == 0 ||
                (_wcsicmp(parentClass.c_str(), WC_TABCONTROLW) == 0 && _wcsicmp(cls.c_str(), UPDOWN_CLASSW) == 0))
                return TRUE;
            RECT in, area, inForm, formArea;
            GetWindowRect(h, &in);
            inForm = in;
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&in), 2);
            GetClientRect(parent, &area);
            if (in.left < area.left || in.top < area.top || in.right > area.right || in.bottom > area.bottom)
                fault("lies outside its parent");
            MapWindowPoints(nullptr, w.Window, reinterpret_cast<POINT*>(&inForm), 2);
            GetClientRect(w.Window, &formArea);
            if (inForm.left < 0 || inForm.top < 0 || inForm.right > formArea.right || inForm.bottom > formArea.bottom)
                fault("lies outside its window");

            const LONG style = GetWindowLongW(h, GWL_STYLE);
            RECT client;
            GetClientRect(h, &client);
            const Measure m(h);
            auto needs = [&](LONG width, LONG height, const char* what) {
                if (width > client.right || height > client.bottom)
                    fault(std::string(what) + " needs " + std::to_string(width) + "x" + std::to_string(height) +
                          ", has " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
            };
            if (_wcsicmp(cls.c_str(), L"Static") == 0) {
                const LONG type = style & SS_TYPEMASK;
                if (text.empty() || (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
                                     type != SS_SIMPLE))
                    return TRUE;
                const UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
                if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) {
                    const SIZE s = m.Block(prefix ? text : WithoutPrefix(text));
                    needs(s.cx, s.cy, "text");
                } else {
                    const RECT r = m.Wrapped(text, client.right, prefix | DT_EXPANDTABS);
                    needs(r.right, r.bottom, "wrapped text");
                }
            } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
                const LONG type = style & BS_TYPEMASK;
                const SIZE s = m.Block(WithoutPrefix(text));
                if (text.empty()) return TRUE;
                switch (type) {
                    case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
                    case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
                        needs(S(16) + s.cx, s.cy, "caption beside its box");
                        break;
                    case BS_GROUPBOX:
                        needs(S(16) + s.cx, s.cy, "group caption");
                        break;
                    default: {
                        LONG glyph = 0;
                        BUTTON_IMAGELIST list{};
                        int cx = 0, cy = 0;
                        if (SendMessageW(h, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list)) && list.himl &&
                            list.himl != reinterpret_cast<HIMAGELIST>(-1) && ImageList_GetIconSize(list.himl, &cx, &cy))
                            glyph = cx + S(4);
                        else if (type == BS_OWNERDRAW)
                            glyph = S(16) + S(4);   // the renderer draws the glyph itself
                        needs(S(8) + glyph + s.cx, s.cy + S(4), "caption");
                    }
                }
            } else if (_wcsicmp(cls.c_str(), L"Edit") == 0) {
                const DWORD margins = static_cast<DWORD>(SendMessageW(h, EM_GETMARGINS, 0, 0));
                const LONG sides = LOWORD(margins) + HIWORD(margins);
                if (!(style & ES_MULTILINE)) {
                    if (!text.empty()) {
                        const SIZE s = m.Extent(text);
                        needs(s.cx + sides, s.cy, "text");
                    }
                } else {
                    // A memo without a scroll bar shows all its lines (and,
                    // not wrapping, each line whole).
                    const SIZE line = m.Extent(L"Ag");
                    const LONG lines = static_cast<LONG>(SendMessageW(h, EM_GETLINECOUNT, 0, 0));
                    if (!(style & WS_VSCROLL) && !text.empty()) needs(0, lines * line.cy, "lines");
                    if (!(style & WS_HSCROLL) && (style & ES_AUTOHSCROLL)) needs(m.Block(text).cx + sides, 0, "widest line");
                }
            } else if (_wcsicmp(cls.c_str(), L"ComboBox") == 0) {
                COMBOBOXINFO info{};
                info.cbSize = sizeof info;
                if (!text.empty() && GetComboBoxInfo(h, &info)) {
                    const SIZE s = m.Extent(text);
                    if (s.cx > info.rcItem.right - info.rcItem.left)
                        fault("selection needs " + std::to_string(s.cx) + ", has " +
                              std::to_string(info.rcItem.right - info.rcItem.left));
                }
            } else if (_wcsicmp(cls.c_str(), WC_TABCONTROLW) == 0) {
                const int n = static_cast<int>(SendMessageW(h, TCM_GETITEMCOUNT, 0, 0));
                for (int i = 0; i < n; ++i) {
                    wchar_t caption[128] = {};
                    TCITEMW item{};
                    item.mask = TCIF_TEXT;
                    item.pszText = caption;
                    item.cchTextMax = 128;
                    SendMessageW(h, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
                    RECT tab{};
                    SendMessageW(h, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&tab));
                    const SIZE s = m.Extent(WithoutPrefix(caption));
                    if (s.cx + S(6) > tab.right - tab.left || s.cy > tab.bottom - tab.top || tab.right > client.right)
                        fault("tab \"" + Utf8(caption) + "\" needs " + std::to_string(s.cx + S(6)) + ", has " +
                              std::to_string(tab.right - tab.left) + " ending at " + std::to_string(tab.right) +
                              " of " + std::to_string(client.right));
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.Found;
}

// The system dialog (a box, the folder chooser) this thread shows, if any.
inline HWND SystemDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM lp) -> BOOL {
            if (IsWindowVisible(h) && ClassOf(h) == L"#32770") {
                *reinterpret_cast<HWND*>(lp) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Runs `f` once, from inside whatever run is going on by then (a modal run).
inline void Later(std::function<void()> f) {
    auto* timer = new TTimer(Application);
    timer->SetInterval(30);
    timer->OnTimer = [timer, f = std::move(f)](TObject*) {
        timer->SetEnabled(false);
        f();
    };
}

// Runs `f` with the system dialog once it is up (a box shown by the system
// runs its own loop, where the toolkit's timers still fire).
inline void WhenSystemDialogShows(std::function<void(HWND)> f) {
    auto* timer = new TTimer(Application);
    timer->SetInterval(30);
    timer->OnTimer = [timer, f = std::move(f)](TObject*) {
        if (HWND box = SystemDialog()) {
            timer->SetEnabled(false);
            f(box);
        }
    };
}

// As on a high-DPI screen: the renderer told of it through a first window, so
// every later window is made at that DPI.
inline void SetScreenDpi(int dpi) {
    if (dpi == 96) return;
    auto* first = new TForm(Application);
    first->SetClientSize(100, 50);
    first->Show();
    RECT r;
    GetWindowRect(Win32WindowOf(first), &r);
    SendMessageW(Win32WindowOf(first), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
    first->Hide();
}

// The faults of a window that shows now: the system's own boxes are drawn at
// the system's DPI, the program's windows at `dpi`.
inline std::vector<std::string> FaultsOfShown(HWND window, int dpi) {
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return Faults(window, ClassOf(window) == L"#32770" ? 96 : dpi);
}

}  // namespace win32fit

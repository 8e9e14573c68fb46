// The native Win32 renderer: one top-level window per form, one standard
// control per control, mirrored both ways with the model. Texts are UTF-8 in
// the model and UTF-16 at the API.
#include "toolkit/win32/win32private.h"

#include <cstdlib>

namespace w32r {

TWin32Renderer* gRenderer = nullptr;

// ---- construction ------------------------------------------------------------

TWin32Renderer::TWin32Renderer() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_TAB_CLASSES |
                                              ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    // The program is DPI aware (its manifest): design pixels are scaled here.
    HDC screen = GetDC(nullptr);
    if (const int dpi = GetDeviceCaps(screen, LOGPIXELSY); dpi > 0) FDpi = dpi;
    ReleaseDC(nullptr, screen);
    FComInit = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    HINSTANCE inst = GetModuleHandleW(nullptr);
    auto reg = [inst](const wchar_t* name, UINT style) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = style;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = inst;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = name;
        RegisterClassExW(&wc);   // fails harmlessly when a renderer before this one registered it
    };
    reg(kFormClass, CS_DBLCLKS);
    reg(kPanelClass, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
    reg(kGaugeClass, CS_HREDRAW | CS_VREDRAW);
    reg(kMessageClass, 0);
    gRenderer = this;
    FMessages = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
}

TWin32Renderer::~TWin32Renderer() {
    SettleHidden();
    for (auto& [t, id] : FTimers) {
        KillTimer(FMessages, id);
        t->Peer = nullptr;
    }
    FTimers.clear();
    FTimerIds.clear();
    std::vector<HWND> windows;
    for (auto& [c, e] : FEntries) {
        const_cast<TControl*>(c)->Peer = nullptr;
        if (e.Type == Kind::Form) windows.push_back(e.Hwnd);
        if (e.Icon) DestroyIcon(e.Icon);
        if (e.FormIcon) DestroyIcon(e.FormIcon);
        if (e.GlyphList) ImageList_Destroy(e.GlyphList);
    }
    FEntries.clear();
    FByHwnd.clear();
    FRadios.clear();
    for (HWND w : windows)
        if (IsWindow(w)) DestroyWindow(w);
    if (FMessages) DestroyWindow(FMessages);
    for (auto& [key, fonts] : FFonts) {
        DeleteObject(fonts.first);
        DeleteObject(fonts.second);
    }
    if (gRenderer == this) gRenderer = nullptr;
    if (FComInit) CoUninitialize();
}

// ---- fonts and measuring -----------------------------------------------------

HFONT TWin32Renderer::Font(const TForm* form, bool bold) {
    const TFont font = form ? form->Font : TFont();
    // The design face "MS Sans Serif" is the system's dialog face: the logical
    // "MS Shell Dlg" names its TrueType successor (or Tahoma).
    std::string face = font.Name.empty() || font.Name == "MS Sans Serif" ? "MS Shell Dlg" : font.Name;
    const int height = S(font.Height ? font.Height : -11);
    auto& slot = FFonts[{face, height}];
    if (!slot.first) {
        const std::wstring wface = W(face);
        for (int i = 0; i < 2; ++i) {
            HFONT f = CreateFontW(height, 0, 0, 0, i ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                  wface.c_str());
            (i ? slot.second : slot.first) = f;
        }
    }
    return bold ? slot.second : slot.first;
}

HFONT TWin32Renderer::FontOf(const TControl* c) const {
    const Entry* e = Find(c);
    if (!e || !e->Hwnd) return nullptr;
    return reinterpret_cast<HFONT>(SendMessageW(e->Hwnd, WM_GETFONT, 0, 0));
}

// The extent of a text in a font: lines at full width, or wrapped at
// `wrapWidth` when it is above 0. An empty text measures as one blank.
SIZE TWin32Renderer::TextSize(HFONT font, const std::string& text, int wrapWidth) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    std::wstring w = W(text.empty() ? std::string(" ") : text);
    SIZE result{0, 0};
    if (wrapWidth > 0) {
        RECT r{0, 0, wrapWidth, 0};
        DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        result = {r.right - r.left, std::max<LONG>(tm.tmHeight, r.bottom - r.top)};
    } else {
        int lines = 0;
        size_t start = 0;
        for (;;) {
            size_t end = w.find(L'\n', start);
            std::wstring line = w.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            SIZE s{0, 0};
            if (line.find(L'\t') != std::wstring::npos) {
                RECT r{0, 0, 0, 0};
                DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &r,
                          DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
                s.cx = r.right - r.left;
            } else {
                GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &s);
            }
            // The ink of the last character may reach past its advance: its
            // overhang, and a column for the smoothed edge.
            if (!line.empty()) {
                ABC abc{};
                if (GetCharABCWidthsW(dc, line.back(), line.back(), &abc) && abc.abcC < 0) s.cx += -abc.abcC;
                s.cx += 1;
            }
            result.cx = std::max(result.cx, s.cx);
            ++lines;
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
        result.cy = lines * tm.tmHeight;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return result;
}

// ---- runs ----------------------------------------------------------------------

void TWin32Renderer::Pump(const TModalRun& run) {
    while (!FCore.RunDone(run)) {
        ShowPending();
        MSG m;
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT: the program ends; the outer loops see it too.
            PostQuitMessage(static_cast<int>(m.wParam));
            if (Application) Application->Terminate();
            return;
        }
        if (got < 0) return;
        TranslateMessage(&m);
        DispatchMessageW(&m);
        TakePendingShot();
    }
}

void TWin32Renderer::RunModal(TForm* form) {
    ShowPending();
    SettleHidden(form);
    HWND w = EnsureWindow(form);
    if (!w) return;
    if (!IsWindowVisible(w)) FormShown(form);
    if (!FShotSinceShown[form]) Screenshot(w, form->Name.empty() ? form->ClassName() : form->Name);
    FShotSinceShown[form] = false;
    // Every other window of the program waits for this one.
    std::vector<HWND> disabled;
    for (auto& [c, e] : FEntries)
        if (e.Type == Kind::Form && e.Hwnd != w && IsWindowVisible(e.Hwnd) && IsWindowEnabled(e.Hwnd)) {
            EnableWindow(e.Hwnd, FALSE);
            disabled.push_back(e.Hwnd);
        }
    TModalRun run;
    run.Form = form;
    FCore.BeginRun(run);
    Pump(run);
    FCore.EndRun(run);
    // Enabled again before this window hides, so that the activation goes
    // back to the program's window rather than to another program.
    for (HWND h : disabled)
        if (IsWindow(h)) EnableWindow(h, TRUE);
}

void TWin32Renderer::RunLoop() {
    TModalRun run;
    FCore.BeginRun(run);
    Pump(run);
    FCore.EndRun(run);
}

void TWin32Renderer::ProcessMessages() {
    ShowPending();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            if (Application) Application->Terminate();
            break;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    TakePendingShot();
    FCore.CheckRuns();
}

void TWin32Renderer::Repaint(TForm* form) {
    ShowPending();
    HWND w = HwndOf(form);
    if (!w || !IsWindowVisible(w)) return;
    // Paints now, without taking input.
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    KeepResponsive();
}

// The program repaints a window while it works without returning to its
// message loop (a copy, between blocks). Meanwhile every window goes on being
// painted, moved, sized and activated, so the system never counts the program
// as hung; but none takes input: keys and clicks are dropped, not replayed
// into whatever asks next, and no handler of the program runs (no command, no
// timer, no close; see Busy()), so the work in progress is never re-entered.
void TWin32Renderer::KeepResponsive() {
    if (FBusy) return;
    ++FBusy;
    MSG m;
    // Messages sent by the system (activation, moves, sizes) are handled
    // inside each of these calls, whatever the filter.
    while (PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    // The frames: moved and sized by their title bar and borders; their
    // buttons (close, system menu, minimize, maximize, help) do nothing.
    while (PeekMessageW(&m, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
        const bool frame = m.wParam == HTCAPTION || (m.wParam >= HTLEFT && m.wParam <= HTBOTTOMRIGHT);
        if (m.message == WM_NCMOUSEMOVE || frame) DispatchMessageW(&m);
    }
    while (PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&m);
    --FBusy;
}

// ---- timers --------------------------------------------------------------------

void TWin32Renderer::TimerChanged(TTimer* timer) {
    auto it = FTimers.find(timer);
    UINT_PTR id;
    if (it == FTimers.end()) {
        id = FNextTimer++;
        FTimers[timer] = id;
        FTimerIds[id] = timer;
        timer->Peer = reinterpret_cast<void*>(id);
    } else {
        id = it->second;
    }
    if (timer->Enabled() && timer->Interval() > 0) SetTimer(FMessages, id, timer->Interval(), nullptr);
    else KillTimer(FMessages, id);
}

void TWin32Renderer::TimerDestroyed(TTimer* timer) {
    auto it = FTimers.find(timer);
    if (it == FTimers.end()) return;
    KillTimer(FMessages, it->second);
    FTimerIds.erase(it->second);
    FTimers.erase(it);
    timer->Peer = nullptr;
}

void TWin32Renderer::OnTimerMessage(UINT_PTR id) {
    if (Busy()) return;   // it ticks again once the work is done
    auto it = FTimerIds.find(id);
    if (it == FTimerIds.end()) return;
    TTimer* timer = it->second;
    FCore.Call([timer] { timer->Tick(); });
}

// ---- screenshots ---------------------------------------------------------------

void TWin32Renderer::Screenshot(HWND h, const std::string& name) {
    wchar_t dir[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"UPDATER_SCREENSHOT_DIR", dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !h) return;
    CreateDirectoryW(dir, nullptr);
    const int count = ++FShotCount[name];
    std::string file = U(dir, static_cast<int>(n));
    if (file.back() != '\\' && file.back() != '/') file += '\\';
    file += name + "-" + std::to_string(count) + ".png";
    Win32SaveWindowImage(h, file);
}

}  // namespace w32r

using w32r::gRenderer;
using w32r::TWin32Renderer;

// ---- public --------------------------------------------------------------------

std::unique_ptr<TRenderer> MakeWin32Renderer() { return std::make_unique<TWin32Renderer>(); }

HWND__* Win32WindowOf(const TControl* control) { return gRenderer ? gRenderer->HwndOf(control) : nullptr; }

HWND__* Win32RadioButtonOf(const TControl* group, int index) {
    if (!gRenderer) return nullptr;
    const auto* e = gRenderer->Find(group);
    if (!e || index < 0 || index >= static_cast<int>(e->Radios.size())) return nullptr;
    return e->Radios[static_cast<size_t>(index)];
}

HFONT__* Win32FontOf(const TControl* control) { return gRenderer ? gRenderer->FontOf(control) : nullptr; }

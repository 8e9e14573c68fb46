// The Win32 renderer's system boxes: message boxes, the folder chooser, and
// the pictures taken of them for the screenshot directory.
#include "toolkit/win32/win32private.h"

#include <climits>
#include <utility>

namespace w32r {

// ---- the folder chooser ------------------------------------------------------

class Win32FolderBrowser : public TFolderBrowser {
public:
    HWND Dialog = nullptr;
    void SetSelection(const std::string& folder) override {
        const std::wstring w = W(folder);
        SendMessageW(Dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(w.c_str()));
    }
    void SetStatusText(const std::string& text) override {
        const std::wstring w = W(text);
        SendMessageW(Dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(w.c_str()));
    }
    void EnableOK(bool enable) override { SendMessageW(Dialog, BFFM_ENABLEOK, 0, enable ? TRUE : FALSE); }
};

// ---- boxes ---------------------------------------------------------------------

HWND TWin32Renderer::DialogParent() const {
    HWND active = GetActiveWindow();
    if (active) {
        auto it = FByHwnd.find(active);
        if (it != FByHwnd.end() && dynamic_cast<const TForm*>(it->second)) return active;
    }
    for (auto it = FShownOrder.rbegin(); it != FShownOrder.rend(); ++it)
        if (HWND w = HwndOf(*it); w && IsWindowVisible(w)) return w;
    return nullptr;
}

HHOOK gBoxHook = nullptr;

LRESULT CALLBACK BoxHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE && gRenderer) {
        wchar_t cls[16] = {};
        GetClassNameW(reinterpret_cast<HWND>(wp), cls, 16);
        if (wcscmp(cls, L"#32770") == 0) gRenderer->ScreenshotLater(reinterpret_cast<HWND>(wp), "msgbox");
    }
    return CallNextHookEx(gBoxHook, code, wp, lp);
}

void CALLBACK ShotTimer(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (gRenderer) gRenderer->TakePendingShot();
}

void TWin32Renderer::ScreenshotLater(HWND h, const std::string& name) {
    if (FPendingShot == h) return;
    FPendingShot = h;
    FPendingShotName = name;
    // Taken from the box's own loop once it has painted.
    SetTimer(nullptr, 0, 100, ShotTimer);
}

void TWin32Renderer::TakePendingShot() {
    if (!FPendingShot) return;
    HWND h = FPendingShot;
    FPendingShot = nullptr;
    if (IsWindow(h) && IsWindowVisible(h)) Screenshot(h, FPendingShotName);
}

// A system box wraps its text at blanks and breaks a wider word wherever the
// line ends (or cuts it off): a long path is broken at its backslashes first,
// within the narrowest text width a box has (176 dialog units, less a margin
// for the frame), measured in the box's own font.
std::string BoxText(const std::string& text) {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) return text;
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontIndirectW(&m.lfMessageFont);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE letters{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    const int dialogUnitX = (letters.cx / 26 + 1) / 2;
    const int limit = std::min(GetSystemMetrics(SM_CXSCREEN) / 2, MulDiv(168, dialogUnitX, 4));
    const std::string broken =
        BreakLongWords(text, limit, [dc](std::string_view piece) {
            const std::wstring w = W(std::string(piece));
            SIZE size{};
            GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
            return static_cast<int>(size.cx);
        });
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return broken;
}

// ---- Ctrl+C in a box --------------------------------------------------------------
//
// Ctrl+C (or Ctrl+Insert) in a box puts its title, text and buttons on the
// clipboard as plain text, in the layout the system's boxes use: each part
// between lines of dashes, the buttons' captions each followed by three
// blanks. The text is the box's own, as given (not as broken for the box).

struct BoxCopy {
    std::wstring Caption, Text;
    HWND Owner = nullptr;         // the window it is asked for
    bool OwnerDisabled = false;   // disabled for it, until it ends
    HWND Box = nullptr;           // once it is made
};
std::vector<BoxCopy> gBoxes;   // the boxes up, innermost last
HHOOK gCopyHook = nullptr;

std::wstring BoxClipboardText(HWND box, const BoxCopy& b) {
    const std::wstring line = L"---------------------------\r\n";
    std::vector<std::pair<LONG, std::wstring>> shown;   // left to right
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        const LONG_PTR kind = GetWindowLongPtrW(c, GWL_STYLE) & BS_TYPEMASK;
        if (_wcsicmp(cls, L"Button") != 0 || !IsWindowVisible(c) || (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON))
            continue;
        wchar_t caption[64] = {};
        GetWindowTextW(c, caption, 64);
        std::wstring plain;   // without the access keys' marks
        for (const wchar_t* p = caption; *p; ++p)
            if (*p != L'&' || p[1] == L'&') plain += *p == L'&' ? *++p : *p;
        RECT r;
        GetWindowRect(c, &r);
        shown.emplace_back(r.left, plain);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::wstring buttons;
    for (const auto& [left, plain] : shown) buttons += plain + L"   ";
    return line + b.Caption + L"\r\n" + line + b.Text + L"\r\n" + line + buttons + L"\r\n" + line;
}

void CopyBox(HWND box, const BoxCopy& b) {
    const std::wstring text = BoxClipboardText(box, b);
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!mem) return;
    if (void* p = GlobalLock(mem)) {
        memcpy(p, text.c_str(), bytes);
        GlobalUnlock(mem);
    }
    if (!OpenClipboard(box)) {
        GlobalFree(mem);
        return;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    CloseClipboard();
}

LRESULT CALLBACK CopyHook(int code, WPARAM wp, LPARAM lp) {
    auto* m = reinterpret_cast<MSG*>(lp);
    if (code == HC_ACTION && wp == PM_REMOVE && m->message == WM_KEYDOWN && !gBoxes.empty() &&
        (m->wParam == 'C' || m->wParam == VK_INSERT) && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
        HWND box = m->hwnd ? GetAncestor(m->hwnd, GA_ROOT) : nullptr;
        wchar_t cls[16] = {};
        if (box) GetClassNameW(box, cls, 16);
        if (box && wcscmp(cls, L"#32770") == 0) {
            CopyBox(box, gBoxes.back());
            m->message = WM_NULL;   // used: no beep
        }
    }
    return CallNextHookEx(gCopyHook, code, wp, lp);
}

// ---- a box reaches the user -----------------------------------------------------
//
// A box must reach the user even when another program (the reason document's
// viewer) has the keyboard. A window manager that decides the activation
// itself (wine on X) gives no focus to a window that belongs to an unfocused
// one, and places it below the focused window: the question would wait
// unseen. So the box comes up as a window of its own, without an owner (the
// window it is asked for is disabled while it is up, as an owner is): it is
// activated and put above like any new window of the program the user works
// with. Once up it is made topmost and flashes until it is in the foreground,
// so where the system refuses it the foreground (the user went to another
// program since), it comes above that program's windows all the same and
// flashes in the task bar, where it has a button of its own (wine flashes
// only its caption). As it ends, the window it was asked for
// becomes its owner, so that the activation goes back there.

HHOOK gReachHook = nullptr;

// Once the system has decided the activation: the box stays above other
// programs' windows while it is up, and flashes until it comes to the
// foreground (nothing where it came up active). Where a window manager
// decides (wine on X), the program's idea of the foreground may not be the
// manager's: both are asked for all the same.
void CALLBACK FlashUntilActive(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (gBoxes.empty()) return;
    HWND box = gBoxes.back().Box;
    if (!IsWindow(box) || !IsWindowVisible(box)) return;
    SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    FLASHWINFO flash{sizeof flash, box, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
}

// The width a window needs for its whole title in its title bar: the text in
// the caption font, the icon, three title-bar buttons and the frame.
int TitleWidth(HWND box, const std::wstring& title) {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) return 0;
    HDC dc = GetDC(box);
    HFONT font = CreateFontIndirectW(&m.lfCaptionFont);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE text{};
    GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &text);
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(box, dc);
    return text.cx + GetSystemMetrics(SM_CXSMICON) + 3 * GetSystemMetrics(SM_CXSIZE) +
           4 * GetSystemMetrics(SM_CXFRAME) + 2 * GetSystemMetrics(SM_CXEDGE);
}

// A box at least as wide as its title: widened about its centre, its buttons
// moved with the centre.
void FitTitle(HWND box, const std::wstring& title) {
    RECT r;
    GetWindowRect(box, &r);
    const int need = TitleWidth(box, title), width = r.right - r.left;
    if (need <= width) return;
    const int grow = need - width;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        if (_wcsicmp(cls, L"Button") != 0) continue;
        RECT b;
        GetWindowRect(c, &b);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&b), 2);
        SetWindowPos(c, nullptr, b.left + grow / 2, b.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(box, nullptr, r.left - grow / 2, r.top, need, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The box's text clear of its top and of its buttons by 12 design pixels at
// the screen's DPI (the system's box keeps the same few pixels at any DPI):
// the text and icon move down, the buttons further, the box grows.
void FitMargins(HWND box) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const int want = MulDiv(12, dpi > 0 ? dpi : 96, 96);
    int textTop = INT_MAX, textBottom = INT_MIN, buttonsTop = INT_MAX;
    std::vector<std::pair<HWND, bool>> children;   // a window, and whether it is a button
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        const bool button = _wcsicmp(cls, L"Button") == 0;
        children.emplace_back(c, button);
        if (!IsWindowVisible(c) && !(GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE)) continue;
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
        if (button) {
            buttonsTop = std::min(buttonsTop, static_cast<int>(r.top));
        } else if (GetWindowTextLengthW(c) > 0) {
            textTop = std::min(textTop, static_cast<int>(r.top));
            textBottom = std::max(textBottom, static_cast<int>(r.bottom));
        }
    }
    if (textTop == INT_MAX || buttonsTop == INT_MAX) return;
    const int down = std::max(0, want - textTop), more = std::max(0, want - (buttonsTop - textBottom));
    if (!down && !more) return;
    for (const auto& [c, button] : children) {
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(c, nullptr, r.left, r.top + down + (button ? more : 0), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT b;
    GetWindowRect(box, &b);
    const int grow = down + more;
    SetWindowPos(box, nullptr, b.left, b.top - grow / 2, b.right - b.left, b.bottom - b.top + grow,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK ReachHook(int code, WPARAM wp, LPARAM lp) {
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lp);
    if (code == HC_ACTION && m->message == WM_INITDIALOG && !gBoxes.empty() && !gBoxes.back().Box) {
        wchar_t cls[16] = {};
        GetClassNameW(m->hwnd, cls, 16);
        if (wcscmp(cls, L"#32770") == 0) {
            gBoxes.back().Box = m->hwnd;
            FitTitle(m->hwnd, gBoxes.back().Caption);
            FitMargins(m->hwnd);
            // Once the system has decided the activation.
            SetTimer(nullptr, 0, 300, FlashUntilActive);
        }
    }
    return CallNextHookEx(gReachHook, code, wp, lp);
}

// As the box ends (a button, Enter, Esc or its close box), the window it was
// asked for is enabled again and becomes its owner, so that the system gives
// the activation back to that window, as for an owned box.
HHOOK gEndHook = nullptr;

LRESULT CALLBACK EndHook(int code, WPARAM wp, LPARAM lp) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lp);
    const bool ends = (m->message == WM_COMMAND && HIWORD(m->wParam) == BN_CLICKED && LOWORD(m->wParam) >= IDOK &&
                       LOWORD(m->wParam) <= IDCONTINUE) ||
                      m->message == WM_CLOSE || (m->message == WM_SYSCOMMAND && (m->wParam & 0xFFF0) == SC_CLOSE);
    if (code == HC_ACTION && ends && !gBoxes.empty() && m->hwnd == gBoxes.back().Box) {
        BoxCopy& b = gBoxes.back();
        if (b.Owner && IsWindow(b.Owner) && !GetWindow(m->hwnd, GW_OWNER)) {
            if (b.OwnerDisabled) EnableWindow(b.Owner, TRUE);
            b.OwnerDisabled = false;
            SetWindowLongPtrW(m->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(b.Owner));
        }
    }
    return CallNextHookEx(gEndHook, code, wp, lp);
}

int TWin32Renderer::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    ShowPending();
    SettleHidden();   // a progress window kept up goes before the box comes
    HWND owner = DialogParent();
    // The given buttons, and an icon only when the flags ask for one.
    UINT style = flags & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK);
    if (!owner) style |= MB_TASKMODAL;
    const bool shots = std::getenv("UPDATER_SCREENSHOT_DIR") && *std::getenv("UPDATER_SCREENSHOT_DIR");
    HHOOK previous = gBoxHook;
    if (shots) gBoxHook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
    const bool disable = owner && IsWindowEnabled(owner);
    gBoxes.push_back({W(caption), W(text), owner, disable});
    const DWORD thread = GetCurrentThreadId();
    if (!gCopyHook) gCopyHook = SetWindowsHookExW(WH_GETMESSAGE, CopyHook, nullptr, thread);
    if (!gReachHook) gReachHook = SetWindowsHookExW(WH_CALLWNDPROCRET, ReachHook, nullptr, thread);
    if (!gEndHook) gEndHook = SetWindowsHookExW(WH_CALLWNDPROC, EndHook, nullptr, thread);
    if (disable) EnableWindow(owner, FALSE);
    const int answer = MessageBoxW(nullptr, W(BoxText(text)).c_str(), W(caption).c_str(), style);
    if (gBoxes.back().OwnerDisabled && IsWindow(owner)) EnableWindow(owner, TRUE);   // ended otherwise
    gBoxes.pop_back();
    if (gBoxes.empty()) {
        for (HHOOK* h : {&gCopyHook, &gReachHook, &gEndHook})
            if (*h) UnhookWindowsHookEx(std::exchange(*h, nullptr));
    }
    if (shots && gBoxHook) UnhookWindowsHookEx(gBoxHook);
    gBoxHook = previous;
    FPendingShot = nullptr;
    FCore.CheckRuns();
    switch (answer) {
        case IDOK:
        case IDYES:
        case IDNO:
        case IDRETRY:
        case IDCANCEL: return answer;
        default: return (flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
    }
}

void TWin32Renderer::ShowException(const std::string& title, const std::string& text) {
    MessageBox(text, title, MB_OK);
}

struct FolderContext {
    TWin32Renderer* Renderer;
    const TFolderRequest* Request;
    Win32FolderBrowser Browser;
};

int CALLBACK FolderCallback(HWND dialog, UINT msg, LPARAM lp, LPARAM data) {
    auto* ctx = reinterpret_cast<FolderContext*>(data);
    if (ctx && ctx->Renderer) ctx->Renderer->FolderMessage(dialog, msg, lp, ctx);
    return 0;
}

void TWin32Renderer::FolderMessage(HWND dialog, UINT msg, LPARAM lp, void* context) {
    auto* ctx = static_cast<FolderContext*>(context);
    ctx->Browser.Dialog = dialog;
    if (msg == BFFM_INITIALIZED) {
        if (ctx->Request->OnInitialized) FCore.Call([ctx] { ctx->Request->OnInitialized(&ctx->Browser); });
        ScreenshotLater(dialog, "BrowseForFolder");
    } else if (msg == BFFM_SELCHANGED) {
        std::string folder;
        wchar_t path[MAX_PATH] = {};
        if (lp && SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lp), path))
            folder = U(path, static_cast<int>(wcslen(path)));
        if (ctx->Request->OnSelectionChanged) FCore.Call([ctx, &folder] { ctx->Request->OnSelectionChanged(folder); });
    }
}

std::optional<std::string> TWin32Renderer::BrowseForFolder(TForm* owner, const TFolderRequest& request) {
    ShowPending();
    SettleHidden();
    HWND parent = owner ? HwndOf(owner) : nullptr;
    if (!parent) parent = DialogParent();
    PIDLIST_ABSOLUTE root = nullptr;
    SHGetSpecialFolderLocation(parent, request.DesktopRoot ? CSIDL_DESKTOP : CSIDL_DRIVES, &root);
    FolderContext ctx{this, &request, {}};
    const std::wstring title = W(request.Title);
    BROWSEINFOW bi{};
    bi.hwndOwner = parent;
    bi.pidlRoot = root;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS | (request.StatusLine ? BIF_STATUSTEXT : 0);
    bi.lpfn = FolderCallback;
    bi.lParam = reinterpret_cast<LPARAM>(&ctx);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
    std::optional<std::string> result;
    if (chosen) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(chosen, path)) result = U(path, static_cast<int>(wcslen(path)));
        CoTaskMemFree(chosen);
    }
    if (root) CoTaskMemFree(root);
    FPendingShot = nullptr;
    FCore.CheckRuns();
    return result;
}

}  // namespace w32r

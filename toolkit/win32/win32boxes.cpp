// The Win32 renderer's system boxes: message boxes, the folder chooser, and
// the pictures taken of them for the screenshot directory.
#include "toolkit/win32/win32private.h"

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
    const int answer = MessageBoxW(owner, W(BoxText(text)).c_str(), W(caption).c_str(), style);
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

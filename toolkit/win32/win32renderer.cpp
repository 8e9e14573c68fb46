// The native Win32 renderer: one top-level window per form, one standard
// control per control, mirrored both ways with the model. Texts are UTF-8 in
// the model and UTF-16 at the API.
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "toolkit/win32/win32renderer.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <uxtheme.h>
#include <vssym32.h>

// The model's own names that <windows.h> defines as macros.
#undef MessageBox

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/win32/wide.h"
#include "toolkit/win32/win32pictures.h"

namespace {

// ---- texts ----------------------------------------------------------------------

std::wstring W(const std::string& s) { return plat::win::Wide(s); }
std::string U(const wchar_t* p, int n) { return n <= 0 ? std::string() : plat::win::Utf8(p, static_cast<size_t>(n)); }

std::string WindowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(h, buf.data(), n + 1);
    return U(buf.data(), got);
}

void SetText(HWND h, const std::string& text) {
    const std::wstring w = W(text);
    const int n = GetWindowTextLengthW(h);
    std::wstring now(static_cast<size_t>(n) + 1, L'\0');
    now.resize(static_cast<size_t>(GetWindowTextW(h, now.data(), n + 1)));
    if (now != w) SetWindowTextW(h, w.c_str());
}

// Memo lines as the edit shows them (CR LF between lines).
std::string LinesToEdit(const TStringList& lines) {
    std::string out;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

bool SameLines(const TStringList& lines, const std::string& text) {
    TStringList parsed;
    parsed.SetText(text);
    return parsed == lines;
}

TShiftState KeyShift() {
    TShiftState s;
    s.Shift = GetKeyState(VK_SHIFT) < 0;
    s.Ctrl = GetKeyState(VK_CONTROL) < 0;
    s.Alt = GetKeyState(VK_MENU) < 0;
    return s;
}

const wchar_t kFormClass[] = L"UpdaterForm";
const wchar_t kPanelClass[] = L"UpdaterPanel";
const wchar_t kGaugeClass[] = L"UpdaterGauge";
const wchar_t kMessageClass[] = L"UpdaterMessages";
constexpr UINT kWake = WM_APP + 1;   // a modal run or the main loop may be done

enum class Kind { Form, Label, Button, Check, Edit, Memo, Combo, Image, RadioGroup, Panel, Pages, Sheet, Progress, Gauge, Other };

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

// ---- the renderer --------------------------------------------------------------

class TWin32Renderer;
TWin32Renderer* gRenderer = nullptr;

class TWin32Renderer : public TRenderer {
public:
    TWin32Renderer();
    ~TWin32Renderer() override;

    const char* Name() const override { return "win32"; }
    void FormShown(TForm* form) override;
    void FormHidden(TForm* form) override;
    void FormDestroyed(TForm* form) override;
    void ControlChanged(TControl* control) override;
    void ControlDestroyed(TControl* control) override;
    void TimerChanged(TTimer* timer) override;
    void TimerDestroyed(TTimer* timer) override;
    void RunModal(TForm* form) override;
    void RunLoop() override;
    void ProcessMessages() override;
    void Repaint(TForm* form) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void ShowException(const std::string& title, const std::string& text) override;
    std::optional<std::string> BrowseForFolder(TForm* owner, const TFolderRequest& request) override;
    void Note(const std::string&) override {}

    struct Entry {
        TControl* Control = nullptr;
        TForm* Form = nullptr;
        HWND Hwnd = nullptr;
        Kind Type = Kind::Other;
        int Serial = 0;
        std::vector<HWND> Radios;        // a radio group's buttons
        HWND GroupBox = nullptr;         // a radio group's frame
        HWND ComboEdit = nullptr;        // the edit of a csDropDown combo box
        std::vector<int> TabPages;       // a page control: the page index of each tab
        HICON Icon = nullptr;            // an image's icon, a glyph button's glyph
        int IconWidth = 0, IconHeight = 0;
        plat::HICON IconSource;
        std::string Glyph;
        HIMAGELIST GlyphList = nullptr;
        bool OwnerDrawGlyph = false;
        HICON FormIcon = nullptr;        // a form's title-bar icon
    };

    const Entry* Find(const TControl* c) const {
        auto it = FEntries.find(c);
        return it == FEntries.end() ? nullptr : &it->second;
    }
    HWND HwndOf(const TControl* c) const {
        const Entry* e = Find(c);
        return e ? e->Hwnd : nullptr;
    }
    HFONT FontOf(const TControl* c) const;

    LRESULT WindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT ControlMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool& handled);
    void OnTimerMessage(UINT_PTR id);
    void FolderMessage(HWND dialog, UINT msg, LPARAM lp, void* context);
    void ScreenshotLater(HWND h, const std::string& name);
    void TakePendingShot();

private:
    struct ModalRun {
        TForm* Form;   // nullptr: the main loop
        bool FormGone = false;
    };

    template <class F>
    void Call(F&& f) {
        ++FCallDepth;
        if (Application) {
            Application->CallEvent(std::function<void()>(std::forward<F>(f)));
        } else {
            try {
                f();
            } catch (...) {
            }
        }
        --FCallDepth;
        // Forms released by a handler go once no handler is running any more.
        if (FCallDepth == 0 && Application) Application->FreeReleased();
        CheckRuns();
    }
    void CheckRuns();
    bool RunDone(const ModalRun& run) const;
    void Pump(const ModalRun& run);

    Entry* FindMutable(const TControl* c) {
        auto it = FEntries.find(c);
        return it == FEntries.end() ? nullptr : &it->second;
    }
    Entry* EntryOfHwnd(HWND h, int* radioIndex = nullptr);
    HWND EnsureWindow(TForm* form);
    HWND EnsureBuilt(TControl* c);
    HWND ContainerOf(TControl* c, bool forSheet);
    HWND Create(TControl* c, HWND parent, Entry& e);
    void Register(TControl* c, const Entry& e);
    void Subclass(HWND h);
    void Apply(TControl* c);
    void ApplyForm(TForm* form);
    void ApplyCommon(Entry& e);
    void ApplyLabel(Entry& e);
    void ApplyButton(Entry& e);
    void ApplyRadioGroup(Entry& e);
    void ApplyPages(Entry& e);
    void ApplyImage(Entry& e);
    void PlaceSheet(TTabSheet* sheet);
    void PlaceForm(TForm* form, HWND w);
    void FormStyles(TForm* form, DWORD& style, DWORD& exStyle) const;
    void FocusFirst(TForm* form);
    void CollectTabChain(TWinControl* parent, std::vector<HWND>& chain);
    void MoveFocus(TForm* form, HWND from, bool backward);
    bool HandleKey(HWND h, WPARAM key);
    bool KeepsKey(const Entry& e, HWND h, WPARAM key) const;
    void Forget(const TControl* c);
    void ForgetChildrenOf(HWND h);
    HWND DialogParent() const;
    HWND OwnerFor(TForm* form) const;
    void Screenshot(HWND h, const std::string& name);
    void PaintPanel(HWND h, HDC dc, const Entry& e);
    void PaintGauge(HWND h, HDC dc, const TCGauge* g);
    void DrawOwnerItem(const DRAWITEMSTRUCT* di);
    LRESULT DrawButton(const Entry& e, const NMCUSTOMDRAW* cd);
    HFONT Font(const TForm* form, bool bold);
    SIZE TextSize(HFONT font, const std::string& text, int wrapWidth);

    std::unordered_map<const TControl*, Entry> FEntries;
    std::unordered_map<HWND, const TControl*> FByHwnd;
    std::unordered_map<HWND, std::pair<const TControl*, int>> FRadios;
    std::unordered_map<UINT_PTR, TTimer*> FTimerIds;
    std::unordered_map<TTimer*, UINT_PTR> FTimers;
    std::map<std::pair<std::string, int>, std::pair<HFONT, HFONT>> FFonts;
    std::vector<ModalRun*> FRuns;
    std::map<std::string, int> FShotCount;
    std::unordered_map<const TForm*, bool> FShotSinceShown;
    std::vector<TForm*> FShownOrder;   // visible forms, most recently shown last
    HWND FMessages = nullptr;          // timers and wake-ups
    UINT_PTR FNextTimer = 1;
    int FSerial = 0;
    int FApplying = 0;                 // > 0 while the model is written to windows
    int FCallDepth = 0;
    bool FComInit = false;
    HWND FPendingShot = nullptr;       // a box to picture once it has painted
    std::string FPendingShotName;

};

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

// ---- construction ------------------------------------------------------------

TWin32Renderer::TWin32Renderer() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_TAB_CLASSES |
                                              ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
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
    const int height = font.Height ? font.Height : -11;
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
    // Every window but the main form's is owned by the main form's window,
    // so it stays above it and has no task-bar button of its own.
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
                             form->Width(), form->Height(), OwnerFor(form), nullptr, GetModuleHandleW(nullptr), nullptr);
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
    FByHwnd[e.Hwnd] = c;
    c->Peer = e.Hwnd;
}

void TWin32Renderer::Subclass(HWND h) { SetWindowSubclass(h, ControlProc, 1, 0); }

void TWin32Renderer::ApplyForm(TForm* form) {
    Entry* e = FindMutable(form);
    if (!e) return;
    HWND w = e->Hwnd;
    ++FApplying;
    SetText(w, form->Caption());
    DWORD style, exStyle;
    FormStyles(form, style, exStyle);
    const DWORD keep = WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE;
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
    RECT r{0, 0, form->ClientWidth(), form->ClientHeight()};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    RECT now;
    GetWindowRect(w, &now);
    UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (frameChanged) flags |= SWP_FRAMECHANGED;
    if (frameChanged || now.right - now.left != r.right - r.left || now.bottom - now.top != r.bottom - r.top)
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
    int left = form->Left(), top = form->Top();
    if (centre) {
        left = area.left + (area.right - area.left - width) / 2;
        top = area.top + (area.bottom - area.top - height) / 2;
        form->Left.SetQuiet(left);
        form->Top.SetQuiet(top);
    }
    SetWindowPos(w, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Renderer::FormShown(TForm* form) {
    HWND w = EnsureWindow(form);
    if (!w) return;
    ApplyForm(form);
    if (HWND owner = OwnerFor(form); owner != GetWindow(w, GW_OWNER))
        SetWindowLongPtrW(w, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    PlaceForm(form, w);
    ++FApplying;
    ShowWindow(w, SW_SHOW);
    SetForegroundWindow(w);
    SetActiveWindow(w);
    --FApplying;
    FShownOrder.erase(std::remove(FShownOrder.begin(), FShownOrder.end(), form), FShownOrder.end());
    FShownOrder.push_back(form);
    FocusFirst(form);
    UpdateWindow(w);
    Screenshot(w, form->Name.empty() ? form->ClassName() : form->Name);
    FShotSinceShown[form] = true;
}

// The focus as designed: the active control, else the first in tab order.
void TWin32Renderer::FocusFirst(TForm* form) {
    HWND w = HwndOf(form);
    if (!w) return;
    if (form->ActiveControl) {
        HWND f = HwndOf(form->ActiveControl);
        if (auto* g = dynamic_cast<TRadioGroup*>(form->ActiveControl); g && Find(g)) {
            const Entry* e = Find(g);
            const int i = std::max(0, g->ItemIndex());
            f = i < static_cast<int>(e->Radios.size()) ? e->Radios[static_cast<size_t>(i)] : nullptr;
        }
        if (f && IsWindowVisible(f) && IsWindowEnabled(f)) {
            // An edit entered this way selects its whole text, as one entered with Tab.
            if (GetFocus() != f) {
                SetFocus(f);
                if (const Entry* e = Find(form->ActiveControl); e && e->Type == Kind::Edit)
                    SendMessageW(f, EM_SETSEL, 0, -1);
            }
            return;
        }
    }
    std::vector<HWND> chain;
    CollectTabChain(form, chain);
    for (HWND c : chain)
        if (IsWindowVisible(c) && IsWindowEnabled(c)) {
            SetFocus(c);
            if (const Entry* e = EntryOfHwnd(c); e && e->Type == Kind::Edit) SendMessageW(c, EM_SETSEL, 0, -1);
            return;
        }
    SetFocus(w);
}

void TWin32Renderer::FormHidden(TForm* form) {
    FShownOrder.erase(std::remove(FShownOrder.begin(), FShownOrder.end(), form), FShownOrder.end());
    FShotSinceShown.erase(form);
    if (HWND w = HwndOf(form)) {
        ++FApplying;
        ShowWindow(w, SW_HIDE);
        --FApplying;
    }
    CheckRuns();
}

void TWin32Renderer::FormDestroyed(TForm* form) {
    for (ModalRun* run : FRuns)
        if (run->Form == form) run->FormGone = true;
    FShownOrder.erase(std::remove(FShownOrder.begin(), FShownOrder.end(), form), FShownOrder.end());
    FShotSinceShown.erase(form);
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
    CheckRuns();
}

// Drops a control's entry (its window is destroyed by the caller or with its parent).
void TWin32Renderer::Forget(const TControl* c) {
    auto it = FEntries.find(c);
    if (it == FEntries.end()) return;
    Entry& e = it->second;
    FByHwnd.erase(e.Hwnd);
    if (e.ComboEdit) FByHwnd.erase(e.ComboEdit);
    for (HWND r : e.Radios) FRadios.erase(r);
    if (e.Icon) DestroyIcon(e.Icon);
    if (e.FormIcon) DestroyIcon(e.FormIcon);
    if (e.GlyphList) ImageList_Destroy(e.GlyphList);
    const_cast<TControl*>(c)->Peer = nullptr;
    FEntries.erase(it);
}

// Forgets the controls whose windows sit inside `h` (destroyed with it).
void TWin32Renderer::ForgetChildrenOf(HWND h) {
    std::vector<const TControl*> gone;
    for (auto& [c, e] : FEntries)
        if (e.Hwnd != h && IsChild(h, e.Hwnd)) gone.push_back(c);
    for (const TControl* c : gone) Forget(c);
}

// ---- controls ------------------------------------------------------------------

HWND TWin32Renderer::ContainerOf(TControl* c, bool forSheet) {
    const Entry* e = Find(c);
    if (!e) return nullptr;
    (void)forSheet;
    return e->Hwnd;   // a page control hosts its sheets; every other container its controls
}

HWND TWin32Renderer::EnsureBuilt(TControl* c) {
    if (HWND h = HwndOf(c)) return h;
    TWinControl* parent = c->Parent();
    if (!parent || dynamic_cast<TForm*>(c)) return nullptr;
    TForm* form = c->ParentForm();
    if (!form || !HwndOf(form)) return nullptr;
    if (!dynamic_cast<TForm*>(parent) && !EnsureBuilt(parent)) return nullptr;
    HWND container = ContainerOf(parent, dynamic_cast<TTabSheet*>(c) != nullptr);
    if (!container) return nullptr;
    Entry e;
    e.Control = c;
    e.Form = form;
    HWND h = Create(c, container, e);
    if (!h) return nullptr;
    e.Hwnd = h;
    Register(c, e);
    Entry& reg = FEntries[c];
    if (reg.ComboEdit) FByHwnd[reg.ComboEdit] = c;
    for (size_t i = 0; i < reg.Radios.size(); ++i) FRadios[reg.Radios[i]] = {c, static_cast<int>(i)};
    Apply(c);
    if (auto* win = dynamic_cast<TWinControl*>(c))
        for (TControl* child : win->Controls()) EnsureBuilt(child);
    if (auto* pc = dynamic_cast<TPageControl*>(c)) Apply(pc);
    if (auto* sheet = dynamic_cast<TTabSheet*>(c))
        if (TPageControl* pc = sheet->PageControl()) Apply(pc);
    return h;
}

HWND TWin32Renderer::Create(TControl* c, HWND parent, Entry& e) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS, ex = 0;
    const wchar_t* cls = kPanelClass;
    int height = std::max(0, c->Height());
    if (auto* l = dynamic_cast<TLabel*>(c)) {
        e.Type = Kind::Label;
        cls = L"STATIC";
        style |= SS_NOPREFIX | SS_NOTIFY;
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
        e.Type = Kind::RadioGroup;
        style |= WS_CLIPCHILDREN;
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
    HWND h = CreateWindowExW(ex, cls, L"", style, c->Left(), c->Top(), std::max(0, c->Width()), height, parent, nullptr,
                             inst, nullptr);
    if (!h) return nullptr;
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(Font(c->ParentForm(), c->FontBold())), FALSE);
    if (e.Type != Kind::Panel && e.Type != Kind::Sheet && e.Type != Kind::RadioGroup && e.Type != Kind::Gauge &&
        e.Type != Kind::Other)
        Subclass(h);
    if (e.Type == Kind::Combo) {
        COMBOBOXINFO info{};
        info.cbSize = sizeof(info);
        if (GetComboBoxInfo(h, &info) && info.hwndItem && info.hwndItem != h) {
            e.ComboEdit = info.hwndItem;
            Subclass(info.hwndItem);
        }
    }
    if (e.Type == Kind::RadioGroup) {
        e.GroupBox = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX, 0, 0,
                                     c->Width(), c->Height(), h, nullptr, inst, nullptr);
        SendMessageW(e.GroupBox, WM_SETFONT, reinterpret_cast<WPARAM>(Font(c->ParentForm(), c->FontBold())), FALSE);
    }
    return h;
}

void TWin32Renderer::ControlChanged(TControl* control) {
    if (auto* form = dynamic_cast<TForm*>(control)) {
        ApplyForm(form);
        CheckRuns();
        return;
    }
    HWND h = HwndOf(control);
    if (!h) {
        EnsureBuilt(control);
        return;
    }
    // A control given another parent moves to that parent's window.
    TWinControl* parent = control->Parent();
    HWND container = nullptr;
    if (parent) {
        if (dynamic_cast<TForm*>(parent)) container = HwndOf(parent);
        else container = EnsureBuilt(parent);
    }
    if (container != GetParent(h)) {
        if (!container) {
            ShowWindow(h, SW_HIDE);
            return;
        }
        SetParent(h, container);
        TForm* form = control->ParentForm();
        if (form) FEntries[control].Form = form;
    }
    Apply(control);
}

void TWin32Renderer::ControlDestroyed(TControl* control) {
    HWND h = HwndOf(control);
    if (!h) return;
    TPageControl* pages = nullptr;
    if (auto* sheet = dynamic_cast<TTabSheet*>(control)) pages = sheet->PageControl();
    ForgetChildrenOf(h);
    Forget(control);
    DestroyWindow(h);
    if (pages && Find(pages)) Apply(pages);
}

void TWin32Renderer::ApplyCommon(Entry& e) {
    TControl* c = e.Control;
    HWND h = e.Hwnd;
    if (e.Type != Kind::Sheet && e.Type != Kind::Label) {
        int height = std::max(0, c->Height());
        if (e.Type == Kind::Combo) height += 200;
        RECT r;
        GetWindowRect(h, &r);
        MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
        if (r.left != c->Left() || r.top != c->Top() || r.right - r.left != std::max(0, c->Width()) ||
            r.bottom - r.top != height)
            SetWindowPos(h, nullptr, c->Left(), c->Top(), std::max(0, c->Width()), height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (e.Type != Kind::Sheet) {
        const bool show = c->Visible();
        if (show != (IsWindowVisible(h) || (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE)))
            ShowWindow(h, show ? SW_SHOWNA : SW_HIDE);
    }
    if (!!IsWindowEnabled(h) != c->Enabled()) EnableWindow(h, c->Enabled());
    HFONT font = Font(c->ParentForm(), c->FontBold());
    if (reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)) != font) {
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (e.GroupBox) SendMessageW(e.GroupBox, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    const bool tabStop = c->TabStop();
    const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    if (((style & WS_TABSTOP) != 0) != tabStop)
        SetWindowLongPtrW(h, GWL_STYLE, tabStop ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
}

void TWin32Renderer::ApplyLabel(Entry& e) {
    auto* l = static_cast<TLabel*>(e.Control);
    SetText(e.Hwnd, l->Caption());
    LONG_PTR style = GetWindowLongPtrW(e.Hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_TYPEMASK);
    if (l->Alignment() == taRightJustify) style |= SS_RIGHT;
    else if (l->Alignment() == taCenter) style |= SS_CENTER;
    else style |= l->WordWrap() ? SS_LEFT : SS_LEFTNOWORDWRAP;
    if (style != GetWindowLongPtrW(e.Hwnd, GWL_STYLE)) SetWindowLongPtrW(e.Hwnd, GWL_STYLE, style);

    // Measured with the font the label draws with (bold included).
    HFONT font = Font(l->ParentForm(), l->FontBold());
    const SIZE one = TextSize(font, " ", 0);
    const int lineHeight = one.cy;
    int width, height;
    if (l->WordWrap()) {
        width = std::max(0, l->Width());
        height = std::max<int>(lineHeight, TextSize(font, l->Caption(), std::max(1, width)).cy);
    } else {
        const SIZE s = TextSize(font, l->Caption(), 0);
        width = s.cx;
        height = std::max<int>(lineHeight, s.cy);
    }
    int left = l->Left(), top = l->Top();
    if (l->AutoSize()) {
        // A right-justified label keeps its right edge.
        if (l->Alignment() == taRightJustify && !l->WordWrap()) left = l->Left() + l->Width() - width;
        l->Left.SetQuiet(left);
        l->Width.SetQuiet(width);
        l->Height.SetQuiet(height);
    } else {
        // A fixed label keeps its design size in the model; the window grows
        // where the text would otherwise be cut off.
        const int designWidth = l->Width();
        width = std::max(designWidth, l->WordWrap() ? 0 : width);
        height = std::max(l->Height(), l->WordWrap() ? height : lineHeight);
        if (l->Alignment() == taRightJustify && width > designWidth) left -= width - designWidth;
    }
    SetWindowPos(e.Hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(e.Hwnd, nullptr, TRUE);
}

void TWin32Renderer::ApplyButton(Entry& e) {
    auto* b = static_cast<TButton*>(e.Control);
    SetText(e.Hwnd, b->Caption());
    const LONG_PTR style = GetWindowLongPtrW(e.Hwnd, GWL_STYLE);
    if (!e.OwnerDrawGlyph) {
        const LONG_PTR kind = style & BS_TYPEMASK;
        const LONG_PTR want = b->Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if (kind != want) SendMessageW(e.Hwnd, BM_SETSTYLE, static_cast<WPARAM>(want), TRUE);
    }
    auto* bb = dynamic_cast<TBitBtn*>(b);
    const std::string glyph = bb ? bb->Glyph() : std::string();
    if (glyph == e.Glyph) return;
    e.Glyph = glyph;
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
    e.Icon = w32r::MakeGlyphIcon(glyph);
    if (!e.Icon) {
        if (e.OwnerDrawGlyph) {
            e.OwnerDrawGlyph = false;
            SendMessageW(e.Hwnd, BM_SETSTYLE, b->Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
        InvalidateRect(e.Hwnd, nullptr, TRUE);
        return;
    }
    // The glyph beside the caption: through the button's image list (common
    // controls 6), else drawn by the renderer.
    e.GlyphList = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    ImageList_AddIcon(e.GlyphList, e.Icon);
    BUTTON_IMAGELIST list{};
    list.himl = e.GlyphList;
    list.margin = {2, 0, 0, 0};
    list.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    if (!SendMessageW(e.Hwnd, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list))) {
        ImageList_Destroy(e.GlyphList);
        e.GlyphList = nullptr;
        e.OwnerDrawGlyph = true;
        SendMessageW(e.Hwnd, BM_SETSTYLE, BS_OWNERDRAW, TRUE);
    }
    InvalidateRect(e.Hwnd, nullptr, TRUE);
}

void TWin32Renderer::ApplyRadioGroup(Entry& e) {
    auto* g = static_cast<TRadioGroup*>(e.Control);
    HINSTANCE inst = GetModuleHandleW(nullptr);
    SetText(e.GroupBox, g->Caption());
    SetWindowPos(e.GroupBox, HWND_BOTTOM, 0, 0, g->Width(), g->Height(), SWP_NOACTIVATE);
    HFONT font = Font(g->ParentForm(), g->FontBold());
    const int n = g->Items.Count();
    bool same = static_cast<int>(e.Radios.size()) == n;
    for (int i = 0; same && i < n; ++i) same = WindowText(e.Radios[static_cast<size_t>(i)]) == g->Items[i];
    if (!same) {
        for (HWND r : e.Radios) {
            FRadios.erase(r);
            DestroyWindow(r);
        }
        e.Radios.clear();
        for (int i = 0; i < n; ++i) {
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
    const int rows = std::max(1, (n + columns - 1) / columns);
    const int fh = TextSize(font, " ", 0).cy;
    const int top = fh + 2, bottom = 4, side = 4;
    const int rowHeight = std::max(fh + 4, (g->Height() - top - bottom) / rows);
    const int colWidth = std::max(1, (g->Width() - 2 * side) / columns);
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
        if (g->TabStop() && (i == g->ItemIndex() || (g->ItemIndex() < 0 && i == 0))) style |= WS_TABSTOP;
        SetWindowLongPtrW(r, GWL_STYLE, style);
    }
}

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
    const int tab = at == pages.end() ? -1 : static_cast<int>(at - pages.begin());
    if (TabCtrl_GetCurSel(e.Hwnd) != tab) TabCtrl_SetCurSel(e.Hwnd, tab);
    for (int i = 0; i < pc->PageCount(); ++i) {
        TTabSheet* s = pc->Pages(i);
        const Entry* se = Find(s);
        if (!se) continue;
        PlaceSheet(s);
        const bool show = i == active && s->Visible();
        ShowWindow(se->Hwnd, show ? SW_SHOWNA : SW_HIDE);
    }
}

void TWin32Renderer::ApplyImage(Entry& e) {
    auto* im = static_cast<TImage*>(e.Control);
    if (im->Picture() == e.IconSource && (e.Icon || !im->Picture())) return;
    if (e.Icon) DestroyIcon(e.Icon);
    e.Icon = nullptr;
    e.IconSource = im->Picture();
    if (e.IconSource) {
        const int want = std::max(1, std::min(im->Width(), im->Height()));
        e.Icon = w32r::IconFromIco(e.IconSource->Ico, want, &e.IconWidth, &e.IconHeight);
    }
    InvalidateRect(e.Hwnd, nullptr, TRUE);
}

void TWin32Renderer::Apply(TControl* c) {
    Entry* e = FindMutable(c);
    if (!e) return;
    ++FApplying;
    ApplyCommon(*e);
    switch (e->Type) {
        case Kind::Label: ApplyLabel(*e); break;
        case Kind::Button: ApplyButton(*e); break;
        case Kind::Check: {
            auto* cb = static_cast<TCheckBox*>(c);
            SetText(e->Hwnd, cb->Caption());
            const WPARAM check = cb->Checked() ? BST_CHECKED : BST_UNCHECKED;
            if (static_cast<WPARAM>(SendMessageW(e->Hwnd, BM_GETCHECK, 0, 0)) != check)
                SendMessageW(e->Hwnd, BM_SETCHECK, check, 0);
            // The box and its caption stay whole where the system draws wider
            // than the design allowed.
            const int need = GetSystemMetrics(SM_CXMENUCHECK) + 6 +
                             TextSize(Font(c->ParentForm(), c->FontBold()), cb->Caption(), 0).cx;
            if (need > c->Width())
                SetWindowPos(e->Hwnd, nullptr, 0, 0, need, std::max(0, c->Height()),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case Kind::Edit: {
            auto* ed = static_cast<TEdit*>(c);
            SetText(e->Hwnd, ed->Text());
            SendMessageW(e->Hwnd, EM_SETREADONLY, ed->ReadOnly(), 0);
            break;
        }
        case Kind::Memo: {
            auto* m = static_cast<TMemo*>(c);
            if (!SameLines(m->Lines, WindowText(e->Hwnd))) SetWindowTextW(e->Hwnd, W(LinesToEdit(m->Lines)).c_str());
            SendMessageW(e->Hwnd, EM_SETREADONLY, m->ReadOnly(), 0);
            DWORD start = 0, end = 0;
            SendMessageW(e->Hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            const int length = GetWindowTextLengthW(e->Hwnd);
            const int pos = std::clamp(m->SelStart(), 0, length);
            if (static_cast<int>(start) != pos || start != end) {
                SendMessageW(e->Hwnd, EM_SETSEL, pos, pos);
                SendMessageW(e->Hwnd, EM_SCROLLCARET, 0, 0);
            }
            break;
        }
        case Kind::Image: ApplyImage(*e); break;
        case Kind::Combo: {
            auto* co = static_cast<TComboBox*>(c);
            const int count = static_cast<int>(SendMessageW(e->Hwnd, CB_GETCOUNT, 0, 0));
            bool same = count == co->Items.Count();
            for (int i = 0; same && i < count; ++i) {
                const int len = static_cast<int>(SendMessageW(e->Hwnd, CB_GETLBTEXTLEN, i, 0));
                std::wstring buf(static_cast<size_t>(std::max(0, len)) + 1, L'\0');
                SendMessageW(e->Hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf.data()));
                same = U(buf.data(), len) == co->Items[i];
            }
            if (!same) {
                SendMessageW(e->Hwnd, CB_RESETCONTENT, 0, 0);
                for (const std::string& s : co->Items.Items())
                    SendMessageW(e->Hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(s).c_str()));
            }
            if (static_cast<int>(SendMessageW(e->Hwnd, CB_GETCURSEL, 0, 0)) != co->ItemIndex())
                SendMessageW(e->Hwnd, CB_SETCURSEL, static_cast<WPARAM>(co->ItemIndex()), 0);
            if (co->Style() == csDropDown && WindowText(e->Hwnd) != co->Text())
                SetWindowTextW(e->Hwnd, W(co->Text()).c_str());
            break;
        }
        case Kind::RadioGroup: ApplyRadioGroup(*e); break;
        case Kind::Pages: ApplyPages(*e); break;
        case Kind::Sheet: {
            if (auto* pc = static_cast<TTabSheet*>(c)->PageControl())
                if (Entry* pe = FindMutable(pc)) ApplyPages(*pe);
            break;
        }
        case Kind::Panel: InvalidateRect(e->Hwnd, nullptr, TRUE); break;
        case Kind::Progress: {
            auto* pb = static_cast<TProgressBar*>(c);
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
        if (form && form->ActiveControl == c && fw && GetActiveWindow() == fw && IsWindowVisible(e->Hwnd) &&
            GetFocus() != e->Hwnd && e->Type != Kind::RadioGroup)
            SetFocus(e->Hwnd);
    }
    --FApplying;
}

// ---- painting ------------------------------------------------------------------

void TWin32Renderer::PaintPanel(HWND h, HDC dc, const Entry& e) {
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    auto* p = dynamic_cast<TPanel*>(e.Control);
    if (!p) return;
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
    if (width <= 0 || height <= 0) return;
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bmp = CreateCompatibleBitmap(target, width, height);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    const COLORREF fore = RGB(0, 0, 0), back = RGB(255, 255, 255);
    HBRUSH backBrush = CreateSolidBrush(back), foreBrush = CreateSolidBrush(fore);
    FillRect(dc, &r, backBrush);
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    RECT inner{1, 1, width - 1, height - 1};
    const int percent = g ? g->PercentDone() : 0;
    RECT bar = inner;
    bar.right = inner.left + (inner.right - inner.left) * percent / 100;
    FillRect(dc, &bar, foreBrush);
    if (!g || g->ShowText()) {
        HGDIOBJ oldFont = SelectObject(dc, Font(g ? g->ParentForm() : nullptr, g && g->FontBold()));
        SetBkMode(dc, TRANSPARENT);
        wchar_t text[16];
        swprintf(text, 16, L"%d%%", percent);
        SetTextColor(dc, fore);
        DrawTextW(dc, text, -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        HRGN clip = CreateRectRgnIndirect(&bar);
        SelectClipRgn(dc, clip);
        SetTextColor(dc, back);
        DrawTextW(dc, text, -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
        SelectObject(dc, oldFont);
    }
    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteObject(backBrush);
    DeleteObject(foreBrush);
    DeleteDC(dc);
}

void TWin32Renderer::DrawOwnerItem(const DRAWITEMSTRUCT* di) {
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
        if (b->Default()) {
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            InflateRect(&r, -1, -1);
        }
        DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
        std::wstring text = W(b->Caption());
        HGDIOBJ old = SelectObject(dc, Font(b->ParentForm(), b->FontBold()));
        RECT tr{0, 0, 0, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_CALCRECT | DT_SINGLELINE);
        const int gap = 4, total = 16 + gap + (tr.right - tr.left);
        int x = r.left + (r.right - r.left - total) / 2 + (pushed ? 1 : 0);
        const int cy = (r.top + r.bottom) / 2 + (pushed ? 1 : 0);
        if (e->Icon) DrawIconEx(dc, x, cy - 8, e->Icon, 16, 16, 0, nullptr, DI_NORMAL);
        RECT textRect{x + 16 + gap, r.top, r.right, r.bottom};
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
    if (!e.Icon && !b->FontBold()) return CDRF_DODEFAULT;
    if (cd->dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
    HTHEME theme = OpenThemeData(e.Hwnd, L"BUTTON");
    if (!theme) return CDRF_DODEFAULT;
    HDC dc = cd->hdc;
    RECT r = cd->rc;
    const UINT st = cd->uItemState;
    int state = PBS_NORMAL;
    if (st & CDIS_DISABLED) state = PBS_DISABLED;
    else if (st & CDIS_SELECTED) state = PBS_PRESSED;
    else if (st & CDIS_HOT) state = PBS_HOT;
    else if (b->Default() || (st & CDIS_DEFAULT) || (st & CDIS_FOCUS)) state = PBS_DEFAULTED;
    if (IsThemeBackgroundPartiallyTransparent(theme, BP_PUSHBUTTON, state)) DrawThemeParentBackground(e.Hwnd, dc, &r);
    DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &r, nullptr);
    RECT content = r;
    GetThemeBackgroundContentRect(theme, dc, BP_PUSHBUTTON, state, &r, &content);
    CloseThemeData(theme);

    std::wstring text = W(b->Caption());
    HGDIOBJ old = SelectObject(dc, Font(b->ParentForm(), b->FontBold()));
    RECT tr{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_CALCRECT | DT_SINGLELINE);
    const int gap = e.Icon ? 4 : 0, glyph = e.Icon ? 16 : 0;
    const int total = glyph + gap + (tr.right - tr.left);
    const int x = content.left + std::max<int>(0, (content.right - content.left - total) / 2);
    const int cy = (content.top + content.bottom) / 2;
    if (e.Icon) DrawIconEx(dc, x, cy - 8, e.Icon, 16, 16, 0, nullptr, DI_NORMAL);
    RECT textRect{x + glyph + gap, content.top, content.right, content.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(state == PBS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    if ((st & CDIS_FOCUS) && !(SendMessageW(e.Hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        RECT f = content;
        DrawFocusRect(dc, &f);
    }
    return CDRF_SKIPDEFAULT;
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

LRESULT TWin32Renderer::WindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (h == FMessages) {
        if (msg == WM_TIMER) {
            OnTimerMessage(wp);
            return 0;
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
    Entry* self = EntryOfHwnd(h);
    switch (msg) {
        case WM_COMMAND: {
            HWND child = reinterpret_cast<HWND>(lp);
            const UINT code = HIWORD(wp);
            int radio = -1;
            Entry* e = child ? EntryOfHwnd(child, &radio) : nullptr;
            if (!e || FApplying) break;
            TControl* c = e->Control;
            switch (e->Type) {
                case Kind::Button:
                    if (code == BN_CLICKED) Call([c] { c->Click(); });
                    break;
                case Kind::Check:
                    if (code == BN_CLICKED) {
                        auto* cb = static_cast<TCheckBox*>(c);
                        cb->Checked.SetQuiet(SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED);
                        Call([cb] { cb->Click(); });
                    }
                    break;
                case Kind::RadioGroup:
                    if (code == BN_CLICKED && radio >= 0 && SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED) {
                        auto* g = static_cast<TRadioGroup*>(c);
                        if (g->ItemIndex() != radio)
                            Call([g, radio] {
                                g->SetItemIndex(radio);
                                g->Click();
                            });
                    }
                    break;
                case Kind::Edit:
                    if (code == EN_CHANGE) {
                        auto* ed = static_cast<TEdit*>(c);
                        ed->Text.SetQuiet(WindowText(child));
                        Call([ed] {
                            if (ed->OnChange) ed->OnChange(ed);
                        });
                    }
                    break;
                case Kind::Memo:
                    if (code == EN_CHANGE) {
                        auto* m = static_cast<TMemo*>(c);
                        const std::string text = WindowText(child);
                        if (!SameLines(m->Lines, text)) Call([m, &text] { m->Lines.SetText(text); });
                    }
                    break;
                case Kind::Combo: {
                    auto* co = static_cast<TComboBox*>(c);
                    if (code == CBN_SELCHANGE) {
                        const int index = static_cast<int>(SendMessageW(child, CB_GETCURSEL, 0, 0));
                        Call([co, index] {
                            co->SetItemIndex(index);
                            if (co->OnChange) co->OnChange(co);
                        });
                    } else if (code == CBN_EDITCHANGE) {
                        const std::string text = WindowText(child);
                        Call([co, &text] {
                            co->SetText(text);
                            if (co->OnChange) co->OnChange(co);
                        });
                    }
                    break;
                }
                case Kind::Label:
                case Kind::Image:
                    if (code == STN_CLICKED) Call([c] { c->Click(); });
                    else if (code == STN_DBLCLK) Call([c] { c->DblClick(); });
                    break;
                default: break;
            }
            return 0;
        }
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
            Entry* e = EntryOfHwnd(hdr->hwndFrom);
            if (e && e->Type == Kind::Button && hdr->code == NM_CUSTOMDRAW)
                return DrawButton(*e, reinterpret_cast<const NMCUSTOMDRAW*>(lp));
            if (e && e->Type == Kind::Pages && hdr->code == TCN_SELCHANGE && !FApplying) {
                auto* pc = static_cast<TPageControl*>(e->Control);
                const int tab = TabCtrl_GetCurSel(e->Hwnd);
                if (tab >= 0 && tab < static_cast<int>(e->TabPages.size())) {
                    const int page = e->TabPages[static_cast<size_t>(tab)];
                    Call([pc, page] { pc->ActivePageIndex.SetQuiet(page); });
                    if (Entry* again = FindMutable(pc)) {
                        ++FApplying;
                        ApplyPages(*again);
                        --FApplying;
                    }
                }
            }
            return 0;
        }
        case WM_DRAWITEM:
            DrawOwnerItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
            return TRUE;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_PAINT:
            if (self && (self->Type == Kind::Panel || self->Type == Kind::Gauge)) {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(h, &ps);
                if (self->Type == Kind::Gauge) PaintGauge(h, dc, static_cast<TCGauge*>(self->Control));
                else PaintPanel(h, dc, *self);
                EndPaint(h, &ps);
                return 0;
            }
            break;
        case WM_PRINTCLIENT:
            if (self && self->Type == Kind::Gauge) PaintGauge(h, reinterpret_cast<HDC>(wp), static_cast<TCGauge*>(self->Control));
            else if (self && self->Type == Kind::Panel) PaintPanel(h, reinterpret_cast<HDC>(wp), *self);
            else {
                RECT r;
                GetClientRect(h, &r);
                FillRect(reinterpret_cast<HDC>(wp), &r, GetSysColorBrush(COLOR_BTNFACE));
            }
            return 0;
        case WM_ERASEBKGND:
            if (self && self->Type == Kind::Gauge) return 1;
            break;
        default: break;
    }
    if (!self || self->Type != Kind::Form) return DefWindowProcW(h, msg, wp, lp);

    TForm* form = static_cast<TForm*>(self->Control);
    switch (msg) {
        case WM_CLOSE:
            // The close box: the form decides (in a modal run it ends the run).
            if (form->BorderIcons() & biSystemMenu) Call([form] { form->Close(); });
            return 0;
        case WM_SIZE:
            if (!FApplying && wp != SIZE_MINIMIZED) {
                const int cw = LOWORD(lp), ch = HIWORD(lp);
                if (cw != form->ClientWidth() || ch != form->ClientHeight()) {
                    const int width = cw + form->NonClientWidth(), height = ch + form->NonClientHeight();
                    Call([form, width, height] { form->Resized(width, height); });
                }
            }
            return 0;
        case WM_MOVE: {
            RECT r;
            GetWindowRect(h, &r);
            form->Left.SetQuiet(r.left);
            form->Top.SetQuiet(r.top);
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE && !HIWORD(wp)) {
                FocusFirst(form);
                return 0;
            }
            break;
        case WM_KEYDOWN:
            if (HandleKey(h, wp)) return 0;
            break;
        default: break;
    }
    return DefWindowProcW(h, msg, wp, lp);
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
    Call([&] { used = form->KeyDown(k, shift); });
    return used;
}

void TWin32Renderer::CollectTabChain(TWinControl* parent, std::vector<HWND>& chain) {
    std::vector<TControl*> kids(parent->Controls().begin(), parent->Controls().end());
    auto key = [this](TControl* c) {
        const Entry* e = Find(c);
        return std::make_pair(c->TabOrder() < 0 ? 1 << 30 : c->TabOrder(), e ? e->Serial : 0);
    };
    std::stable_sort(kids.begin(), kids.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
    for (TControl* c : kids) {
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
    SetFocus(target);
    // An edit entered with Tab selects its whole text, as in a dialog.
    if (const Entry* e = EntryOfHwnd(target); e && (e->Type == Kind::Edit || e->Type == Kind::Combo))
        SendMessageW(target, e->Type == Kind::Combo ? CB_SETEDITSEL : EM_SETSEL, 0,
                     e->Type == Kind::Combo ? MAKELPARAM(0, -1) : -1);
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
            break;
        case WM_CHAR:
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

// ---- runs ----------------------------------------------------------------------

bool TWin32Renderer::RunDone(const ModalRun& run) const {
    if (Application && Application->Terminated) return true;
    if (!run.Form) return false;
    return run.FormGone || run.Form->ModalResult != mrNone || !run.Form->Visible();
}

void TWin32Renderer::CheckRuns() {
    // A run whose end has come wakes its loop.
    for (ModalRun* run : FRuns)
        if (RunDone(*run)) {
            PostMessageW(FMessages, kWake, 0, 0);
            return;
        }
}

void TWin32Renderer::Pump(const ModalRun& run) {
    while (!RunDone(run)) {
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
    ModalRun run{form};
    FRuns.push_back(&run);
    Pump(run);
    FRuns.erase(std::remove(FRuns.begin(), FRuns.end(), &run), FRuns.end());
    // Enabled again before this window hides, so that the activation goes
    // back to the program's window rather than to another program.
    for (HWND h : disabled)
        if (IsWindow(h)) EnableWindow(h, TRUE);
}

void TWin32Renderer::RunLoop() {
    ModalRun run{nullptr};
    FRuns.push_back(&run);
    Pump(run);
    FRuns.erase(std::remove(FRuns.begin(), FRuns.end(), &run), FRuns.end());
}

void TWin32Renderer::ProcessMessages() {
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
    CheckRuns();
}

void TWin32Renderer::Repaint(TForm* form) {
    HWND w = HwndOf(form);
    if (!w || !IsWindowVisible(w)) return;
    // Paints now, without taking input.
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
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
    auto it = FTimerIds.find(id);
    if (it == FTimerIds.end()) return;
    TTimer* timer = it->second;
    Call([timer] { timer->Tick(); });
}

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

int TWin32Renderer::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    HWND owner = DialogParent();
    // The given buttons, and an icon only when the flags ask for one.
    UINT style = flags & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK);
    if (!owner) style |= MB_TASKMODAL;
    const bool shots = std::getenv("UPDATER_SCREENSHOT_DIR") && *std::getenv("UPDATER_SCREENSHOT_DIR");
    HHOOK previous = gBoxHook;
    if (shots) gBoxHook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxW(owner, W(text).c_str(), W(caption).c_str(), style);
    if (shots && gBoxHook) UnhookWindowsHookEx(gBoxHook);
    gBoxHook = previous;
    FPendingShot = nullptr;
    CheckRuns();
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
        if (ctx->Request->OnInitialized) Call([ctx] { ctx->Request->OnInitialized(&ctx->Browser); });
        ScreenshotLater(dialog, "BrowseForFolder");
    } else if (msg == BFFM_SELCHANGED) {
        std::string folder;
        wchar_t path[MAX_PATH] = {};
        if (lp && SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lp), path))
            folder = U(path, static_cast<int>(wcslen(path)));
        if (ctx->Request->OnSelectionChanged) Call([ctx, &folder] { ctx->Request->OnSelectionChanged(folder); });
    }
}

std::optional<std::string> TWin32Renderer::BrowseForFolder(TForm* owner, const TFolderRequest& request) {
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
    CheckRuns();
    return result;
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

}  // namespace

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

#pragma once
// What the files of the Win32 renderer share: the renderer class with its table
// of windows, the window classes and the text helpers. Private to toolkit/win32/.
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "toolkit/renderercore.h"
#include "toolkit/win32/win32renderer.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <uxtheme.h>
#include <vssym32.h>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The model's own names that <windows.h> defines as macros.
#undef MessageBox

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/win32/wide.h"
#include "toolkit/win32/win32pictures.h"

namespace w32r {

// ---- texts ----------------------------------------------------------------------

inline std::wstring W(const std::string& s) { return plat::win::Wide(s); }
inline std::string U(const wchar_t* p, int n) { return n <= 0 ? std::string() : plat::win::Utf8(p, static_cast<size_t>(n)); }

inline std::string WindowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(h, buf.data(), n + 1);
    return U(buf.data(), got);
}

inline void SetText(HWND h, const std::string& text) {
    const std::wstring w = W(text);
    const int n = GetWindowTextLengthW(h);
    std::wstring now(static_cast<size_t>(n) + 1, L'\0');
    now.resize(static_cast<size_t>(GetWindowTextW(h, now.data(), n + 1)));
    if (now != w) SetWindowTextW(h, w.c_str());
}

// Memo lines as the edit shows them (CR LF between lines).
inline std::string LinesToEdit(const TStringList& lines) {
    std::string out;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

inline bool SameLines(const TStringList& lines, const std::string& text) {
    TStringList parsed;
    parsed.SetText(text);
    return parsed == lines;
}

inline TShiftState KeyShift() {
    TShiftState s;
    s.Shift = GetKeyState(VK_SHIFT) < 0;
    s.Ctrl = GetKeyState(VK_CONTROL) < 0;
    s.Alt = GetKeyState(VK_MENU) < 0;
    return s;
}

inline constexpr wchar_t kFormClass[] = L"UpdaterForm";
inline constexpr wchar_t kPanelClass[] = L"UpdaterPanel";
inline constexpr wchar_t kGaugeClass[] = L"UpdaterGauge";
inline constexpr wchar_t kMessageClass[] = L"UpdaterMessages";
inline constexpr UINT kWake = WM_APP + 1;   // a modal run or the main loop may be done
inline constexpr UINT kSettle = WM_APP + 2;  // the loop runs again: a progress window kept up goes

enum class Kind { Form, Label, Button, Check, Edit, Memo, Combo, Image, RadioGroup, Panel, Pages, Sheet, Progress, Gauge, Other };

// ---- the renderer --------------------------------------------------------------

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
        const char* Class = nullptr;     // the control's class name when its window was made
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
    // True while KeepResponsive runs: the system's own loops (a window moved
    // by its title bar) may dispatch anything, and the program's handlers wait.
    bool Busy() const { return FBusy > 0; }
    void TakePendingShot();
    // Hides (and destroys) the progress window kept up after its form was
    // hidden or destroyed; `keep` stays up (it is being shown again).
    void SettleHidden(const TForm* keep = nullptr);
    // Shows the progress window whose showing waits for its texts (below).
    void ShowPending();

private:
    void Pump(const TModalRun& run);

    Entry* FindMutable(const TControl* c) {
        auto it = FEntries.find(c);
        return it == FEntries.end() ? nullptr : &it->second;
    }
    Entry* EntryOfHwnd(HWND h, int* radioIndex = nullptr);
    HWND EnsureWindow(TForm* form);
    HWND EnsureBuilt(TControl* c);
    HWND ContainerOf(TControl* c, bool forSheet);
    HWND Create(TControl* c, HWND parent, Entry& e);
    void Stack(TControl* c, HWND h);
    void KeepResponsive();
    void OnDpiChanged(HWND h, int dpi, const RECT* suggested);

    // Design pixels on the screen: times the screen's DPI over 96, and back
    // (rounded up, so that a measured text never loses a pixel).
    int S(int v) const { return MulDiv(v, FDpi, 96); }
    int D(int v) const { return v >= 0 ? (v * 96 + FDpi - 1) / FDpi : -((-v * 96 + FDpi - 1) / FDpi); }
    void Register(TControl* c, const Entry& e);
    void Subclass(HWND h);
    bool OnCommand(HWND child, UINT code);
    void OnComboCommand(TComboBox* co, HWND child, UINT code);
    LRESULT OnNotify(const NMHDR* hdr);
    LRESULT OnControlColour(HDC dc);
    bool OnPaint(HWND h, const Entry* self);
    void OnPrintClient(HWND h, const Entry* self, HDC dc);
    bool OnFormMessage(HWND h, TForm* form, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    void OnFormSized(TForm* form, int clientWidth, int clientHeight);
    void Apply(TControl* c);
    void ApplyForm(TForm* form);
    void ApplyCommon(Entry& e);
    void ApplyLabel(Entry& e);
    void ApplyButton(Entry& e);
    void ApplyCheck(Entry& e);
    void ApplyMemo(Entry& e);
    void ApplyCombo(Entry& e);
    void ApplyRadioGroup(Entry& e);
    void ApplyPages(Entry& e);
    void ApplyImage(Entry& e);
    void PlaceSheet(TTabSheet* sheet);
    void PlaceForm(TForm* form, HWND w);
    void ShowNow(TForm* form, HWND w);
    void FormStyles(TForm* form, DWORD& style, DWORD& exStyle) const;
    void FocusFirst(TForm* form);
    void CollectTabChain(TWinControl* parent, std::vector<HWND>& chain);
    void MoveFocus(TForm* form, HWND from, bool backward);
    bool HandleKey(HWND h, WPARAM key);
    bool IsTextField(HWND h);
    bool MoveInRadioGroup(HWND h, bool backward);
    bool AccessKey(TForm* form, wchar_t key);
    bool KeepsKey(const Entry& e, HWND h, WPARAM key) const;
    bool KeepUp(const TForm* form) const;
    bool Adopt(TForm* form);
    void Forget(const TControl* c);
    void FreeEntry(Entry& e);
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
    std::map<std::string, int> FShotCount;
    std::unordered_map<const TForm*, bool> FShotSinceShown;
    std::vector<TForm*> FShownOrder;   // visible forms, most recently shown last
    HWND FMessages = nullptr;          // timers and wake-ups
    UINT_PTR FNextTimer = 1;
    int FSerial = 0;
    int FBusy = 0;                     // > 0 while KeepResponsive runs
    int FDpi = 96;                     // the screen's pixels per inch
    int FApplying = 0;                 // > 0 while the model is written to windows
    bool FComInit = false;
    // A progress window hidden in the model stays on the screen until the
    // message loop runs again or another window or box comes up, so that the
    // next progress window of the same kind, shown before that, takes over
    // the window that is still up instead of the screen seeing a window go
    // and another come for every file of a batch.
    TForm* FHidePending = nullptr;     // hidden in the model, its window still shown
    bool FSettlePosted = false;        // a kSettle message waits in the queue
    struct Spare {
        HWND Hwnd = nullptr;           // the window of a destroyed progress form, still shown
        std::string ClassName;
        HFONT Font = nullptr;          // the face its controls were made with
        Entry Form;
        std::vector<std::pair<std::string, Entry>> Controls;   // class name + name, entry
    };
    Spare FSpare;
    // A progress window is shown by work that sets its caption and line right
    // after showing it: its window appears (or, taken over, takes the new
    // caption) once the work paints it, waits or shows anything else, so that
    // the screen never sees the design's caption in between.
    TForm* FShowPending = nullptr;
    HWND FPendingShot = nullptr;       // a box to picture once it has painted
    std::string FPendingShotName;
    // Handler calls and modal runs; a loop whose run has ended is woken by a
    // message to the message window.
    TRendererCore FCore{[this](TModalRun&) { PostMessageW(FMessages, kWake, 0, 0); }};
};

// The one renderer whose windows are up (the window procedures find it here).
extern TWin32Renderer* gRenderer;

// The procedure of the renderer's own window classes.
LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// The subclass procedure of the standard controls it creates.
LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR);

}  // namespace w32r

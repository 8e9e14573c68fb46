// Every window of the dialog components, and the system's boxes, in real Win32
// windows at 96 and 192 DPI: each visible text fits the control that draws it,
// measured with that control's own font, and each control lies inside its
// parent and its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/aboutbox.h"
#include "dialogs/dlg_commportconfig.h"
#include "dialogs/dlg_message.h"
#include "dialogs/dlg_moreinfo.h"
#include "dialogs/dlg_progress.h"
#include "dialogs/dlg_question.h"
#include "dialogs/dlg_splash.h"
#include "dialogs/frm_message.h"
#include "dialogs/frm_moreinfo.h"
#include "dialogs/pathdialog.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "toolkit/textviewer.h"
#include "toolkit/win32/win32renderer.h"
#include "tests/toolkit/win32_fixture.h"

#include <windows.h>
#include <commctrl.h>

#undef MessageBox

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

std::wstring TextOf(HWND h) {
    std::wstring t(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    t.resize(static_cast<size_t>(GetWindowTextW(h, t.data(), static_cast<int>(t.size()))));
    return t;
}

std::string Utf8(const std::wstring& w) {
    std::string s(w.size() * 3 + 1, '\0');
    s.resize(static_cast<size_t>(
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), static_cast<int>(s.size()),
                            nullptr, nullptr)));
    return s;
}

std::wstring ClassOf(HWND h) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
}

// A caption as drawn: "&&" is one "&", a single "&" marks the next letter.
std::wstring WithoutPrefix(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

std::vector<std::wstring> LinesOf(const std::wstring& text) {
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
std::vector<std::string> Faults(HWND window, int dpi) {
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
HWND SystemDialog() {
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
void Later(std::function<void()> f) {
    auto* timer = new TTimer(Application);
    timer->SetInterval(30);
    timer->OnTimer = [timer, f = std::move(f)](TObject*) {
        timer->SetEnabled(false);
        f();
    };
}

// Runs `f` with the system dialog once it is up (a box shown by the system
// runs its own loop, where the toolkit's timers still fire).
void WhenSystemDialogShows(std::function<void(HWND)> f) {
    auto* timer = new TTimer(Application);
    timer->SetInterval(30);
    timer->OnTimer = [timer, f = std::move(f)](TObject*) {
        if (HWND box = SystemDialog()) {
            timer->SetEnabled(false);
            f(box);
        }
    };
}

void Click(TControl* c) { SendMessageW(Win32WindowOf(c), BM_CLICK, 0, 0); }

const char* const kLongPath =
    "Destination Directory C:\\Program Files\\Northwind Tools\\Demo Application\\Backup\\Version 1.0.0.0 "
    "of the demo application\\ doesn't exists...\r\rDo you want to create the directory ?";

// Each window in each state the user can bring it to: `look(window, state)`
// is called while it shows.
using Look = std::function<void(HWND, const std::string&)>;
struct FormCase {
    const char* Name;
    std::function<void(const Look&)> Open;
};

class TfrmSplashCarrier : public TForm {
public:
    explicit TfrmSplashCarrier(TComponent* owner) : TForm(owner) {
        auto* splash = new TSplashDlg(this);
        splash->SplashOnTime = 0;   // up until Esc
        FinishDesign();
    }
};

const std::vector<FormCase>& Forms() {
    static const std::vector<FormCase> forms = {
        {"about box", [](const Look& look) {
             TAboutBoxDlg about(Application);
             Later([&] {
                 look(Win32WindowOf(frmAboutBox), "folded");
                 Click(frmAboutBox->btnMore);
                 look(Win32WindowOf(frmAboutBox), "unfolded");
                 Click(frmAboutBox->btnOK);
             });
             about.ShowMore("Serial number: 12345|Licensed to: Northwind Tools International");
         }},
        {"splash", [](const Look& look) {
             Later([&] {
                 look(Win32WindowOf(frmSplashBox), "up");
                 PostMessageW(Win32WindowOf(frmSplashBox), WM_KEYDOWN, VK_ESCAPE, 1);
             });
             delete new TfrmSplashCarrier(Application);
         }},
        {"more info", [](const Look& look) {
             TMoreInfoDialog dlg(Application);
             Later([&] {
                 look(Win32WindowOf(frmMoreInfo), "up");
                 Click(frmMoreInfo->btnClose);
             });
             dlg.Execute("Line one\nLine two");
         }},
        {"question", [](const Look& look) {
             TQuestionDialog dlg(Application);
             Later([&] {
                 look(Win32WindowOf(frmQuestion), "edit");
                 SetWindowTextW(Win32WindowOf(frmQuestion->edAnswer), L"Alice");
                 Click(frmQuestion->btnOK);
             });
             dlg.Ask("Which user account should the new version be installed for?", "");
             dlg.LoadChoices("Red,Green,\"Dark blue\"");
             Later([&] {
                 look(Win32WindowOf(frmQuestion), "choices");
                 Click(frmQuestion->btnOK);
             });
             dlg.Ask("Which colour?", "Dark blue");
         }},
        {"progress", [](const Look& look) {
             TProgressDialog dlg(Application);
             dlg.Show("Copying C:\\Program Files\\Northwind Tools\\Demo\\Demo.exe", 0, 10);
             dlg.set_progress(4);
             look(Win32WindowOf(frmProgress), "copying");
             dlg.Hide();
         }},
        {"message", [](const Look& look) {
             TMessageDialog dlg(Application);
             for (const char* text : {"Done.", "First line\nSecond, much longer line of the message\nThird",
                                      "Copying the new files into the installed application folder, please wait "
                                      "until the copy has finished and the new version has been checked."}) {
                 dlg.set_message(text);
                 dlg.Show();
                 look(Win32WindowOf(frmMessage), text);
                 dlg.Hide();
             }
         }},
        {"serial port", [](const Look& look) {
             TComPortDialog dlg(Application);
             dlg.Title = "Serial Port";
             Later([&] {
                 look(Win32WindowOf(frmCommPortConfig), "folded");
                 Click(frmCommPortConfig->btnMore);
                 look(Win32WindowOf(frmCommPortConfig), "first tab");
                 HWND tabs = Win32WindowOf(frmCommPortConfig->pageMore);
                 // The second tab as a click selects it: the selection, then its notice.
                 SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
                 NMHDR note{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
                 SendMessageW(GetParent(tabs), WM_NOTIFY, note.idFrom, reinterpret_cast<LPARAM>(&note));
                 EXPECT_EQ(frmCommPortConfig->pageMore->ActivePageIndex(), 1);
                 look(Win32WindowOf(frmCommPortConfig), "second tab");
                 Click(frmCommPortConfig->btnCancel);
             });
             dlg.Execute();
         }},
        {"text viewer", [](const Look& look) {
             auto* viewer = new TTextViewer(Application);
             viewer->Caption = "Reason For Update.txt";
             viewer->memText->SetText("Demo 2.0.0.0\r\n\r\n- The start window opens twice as fast.\r\n");
             viewer->Show();
             look(Win32WindowOf(viewer), "up");
             delete viewer;
         }},
        {"message box", [](const Look& look) {
             WhenSystemDialogShows([&](HWND box) {
                 look(box, "question");
                 PostMessageW(box, WM_COMMAND, IDNO, 0);
             });
             Application->MessageBox(kLongPath, "Confirm", MB_YESNO | MB_ICONQUESTION);
         }},
        {"folder chooser", [](const Look& look) {
             TPathDialog dlg(Application);
             dlg.Title = "Select the folder of the installed application";
             dlg.ShowStatus = true;
             dlg.OnShow = [&](TObject*) { dlg.SetStatusText("C:\\Program Files\\Northwind Tools\\Demo"); };
             WhenSystemDialogShows([&](HWND box) {
                 look(box, "up");
                 PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
             });
             dlg.Execute();
         }},
    };
    return forms;
}

class Win32FitTest : public Win32App, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        Win32App::SetUp();
        if (GetParam() == 96) return;
        // As on a high-DPI screen: the renderer told of it by a first window,
        // so every later window is made at that DPI.
        auto* first = new TForm(app.get());
        first->SetClientSize(100, 50);
        first->Show();
        RECT r;
        GetWindowRect(Win32WindowOf(first), &r);
        SendMessageW(Win32WindowOf(first), WM_DPICHANGED, MAKEWPARAM(GetParam(), GetParam()), reinterpret_cast<LPARAM>(&r));
        first->Hide();
    }
};

TEST_P(Win32FitTest, EveryWindowShowsItsTextsWhole) {
    const int dpi = GetParam();
    for (const FormCase& form : Forms()) {
        SCOPED_TRACE(form.Name);
        int looked = 0;
        form.Open([&](HWND window, const std::string& state) {
            ASSERT_NE(window, nullptr) << state;
            ++looked;
            // The system's own boxes are drawn at the system's DPI.
            const bool system = ClassOf(window) == L"#32770";
            RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            for (const std::string& f : Faults(window, system ? 96 : dpi)) ADD_FAILURE() << state << ": " << f;
        });
        EXPECT_GT(looked, 0) << "never shown";
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, Win32FitTest, ::testing::Values(96, 192));

// The walker itself: a text made too long for its control is found, for each
// kind of control it measures.
TEST_F(Win32App, FitCheckFindsATextTooLongForItsControl) {
    auto* form = new TForm(app.get());
    form->SetClientSize(300, 200);
    const std::string longText = "A caption far too long for the control it is given";
    auto* label = new TLabel(form);
    label->SetBounds(8, 8, 60, 13);
    label->AutoSize = false;
    auto* wrapped = new TLabel(form);
    wrapped->SetBounds(8, 24, 60, 26);
    wrapped->AutoSize = false;
    wrapped->WordWrap = true;
    auto* button = new TButton(form);
    button->SetBounds(8, 56, 75, 25);
    auto* check = new TCheckBox(form);
    check->SetBounds(8, 88, 75, 17);
    auto* edit = new TEdit(form);
    edit->SetBounds(8, 110, 75, 21);
    auto* group = new TRadioGroup(form);
    group->SetBounds(100, 8, 90, 80);
    group->Items.Assign(TStringList{"One", "Two"});
    auto* fine = new TButton(form);
    fine->SetBounds(200, 8, 90, 25);
    fine->Caption = "OK";
    form->Show();
    HWND window = Win32WindowOf(form);
    EXPECT_EQ(Faults(window, 96), std::vector<std::string>{});
    struct Case {
        const char* Kind;
        std::function<void()> Lengthen;
        const char* Found;
    };
    const std::vector<Case> cases = {
        // The renderer widens a label or a check box to its text: such a
        // control whose window was not widened (a measuring fault), and a
        // label that grows out of its window.
        {"label", [&] { SetWindowTextW(Win32WindowOf(label), L"A caption far too long"); }, "text needs"},
        {"wrapped label", [&] { SetWindowTextW(Win32WindowOf(wrapped), L"A caption far too long for it"); },
         "wrapped text needs"},
        {"label out of its window", [&] { label->Caption = longText + " " + longText; }, "lies outside its window"},
        {"button", [&] { button->Caption = longText; }, "caption needs"},
        {"check box", [&] { SetWindowTextW(Win32WindowOf(check), L"A caption far too long"); },
         "caption beside its box needs"},
        {"edit", [&] { edit->Text = longText; }, "text needs"},
        {"group caption", [&] { group->Caption = longText; }, "group caption needs"},
        {"radio item", [&] { group->Items.Assign(TStringList{"One", longText}); }, "caption beside its box needs"},
        {"outside", [&] { fine->SetBounds(250, 8, 90, 25); }, "lies outside its parent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        SetWindowTextW(Win32WindowOf(label), L"");
        SetWindowTextW(Win32WindowOf(wrapped), L"");
        SetWindowTextW(Win32WindowOf(check), L"");
        label->Caption = wrapped->Caption = button->Caption = check->Caption = group->Caption = "";
        edit->Text = "";
        group->Items.Assign(TStringList{"One", "Two"});
        fine->SetBounds(200, 8, 90, 25);
        ASSERT_EQ(Faults(window, 96), std::vector<std::string>{});
        c.Lengthen();
        const std::vector<std::string> found = Faults(window, 96);
        ASSERT_FALSE(found.empty());
        EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                [&](const std::string& f) { return f.find(c.Found) != std::string::npos; }))
            << ::testing::PrintToString(found);
    }
}

}  // namespace

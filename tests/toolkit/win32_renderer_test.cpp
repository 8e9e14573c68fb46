// The Win32 renderer through real windows and real messages (run under wine
// on the build machine): user input reaches the model, model changes reach
// the windows, modal runs end on their result, labels fit their text.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/exception.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "toolkit/win32/win32renderer.h"
#include "platform/win32/wide.h"
#include "tests/toolkit/test_form.h"
#include "tests/toolkit/win32_fixture.h"

#include <windows.h>
#include <commctrl.h>

// The model's own name that <windows.h> defines as a macro.
#undef MessageBox

namespace {

using Events = std::vector<std::string>;

// The bold label's caption in the form of these tests.
const char kFolderCaption[] = "Installed application folder:";

std::wstring W(const std::string& s) { return plat::win::Wide(s); }

std::wstring TextOf(HWND h) {
    wchar_t buf[512] = {};
    GetWindowTextW(h, buf, 512);
    return buf;
}

// A control's window rectangle in its parent's client coordinates.
RECT RectInParent(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

LOGFONTW FontInfo(HFONT f) {
    LOGFONTW lf{};
    GetObjectW(f, sizeof(lf), &lf);
    return lf;
}

SIZE Extent(HFONT font, const std::string& text) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE s{};
    const std::wstring w = W(text);
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &s);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return s;
}

// Keys pressed and released through the system's input queue, as a keyboard
// sends them (to the focused window of the foreground window): virtual-key
// codes, each down then up; `held` (VK_CONTROL, VK_MENU, VK_SHIFT) is held
// around them.
void PressKeys(const std::vector<WORD>& keys, WORD held = 0) {
    std::vector<INPUT> in;
    auto key = [&in](WORD vk, bool up) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(i);
    };
    if (held) key(held, false);
    for (WORD k : keys) {
        key(k, false);
        key(k, true);
    }
    if (held) key(held, true);
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// Letters and digits typed (lower case).
void Type(const std::string& text) {
    std::vector<WORD> keys;
    for (char c : text) keys.push_back(c == '\n' ? VK_RETURN : static_cast<WORD>(std::toupper(static_cast<unsigned char>(c))));
    PressKeys(keys);
}

class Win32RendererTest : public Win32App {
protected:
    // Handles what is waiting, then what arrives within `ms` (timers).
    static void Pump(int ms = 0) {
        const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
        do {
            Application->ProcessMessages();
            if (ms) Sleep(5);
        } while (static_cast<LONG>(until - GetTickCount()) > 0);
    }
};

TEST_F(Win32RendererTest, FormGetsAWindowWhenFirstShownWithControlsAtDesignGeometry) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    EXPECT_EQ(Win32WindowOf(form), nullptr);
    form->Show();
    HWND window = Win32WindowOf(form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(TextOf(window), L"Test Form");
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    // A fixed single border: a title bar, no sizing frame.
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_THICKFRAME);

    HWND edit = Win32WindowOf(form->edPath);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetParent(edit), window);
    const RECT r = RectInParent(edit);
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 21);
    wchar_t cls[32] = {};
    GetClassNameW(edit, cls, 32);
    EXPECT_STREQ(cls, L"Edit");
    // The 8-point face: 11 pixels, bold where the design says so.
    EXPECT_EQ(FontInfo(Win32FontOf(form->edPath)).lfHeight, -11);
    EXPECT_GE(FontInfo(Win32FontOf(form->btnGo)).lfWeight, FW_BOLD);
    EXPECT_LT(FontInfo(Win32FontOf(form->btnCancel)).lfWeight, FW_BOLD);
    // The default button looks the part.
    EXPECT_EQ(SendMessageW(Win32WindowOf(form->btnGo), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON,
              DLGC_DEFPUSHBUTTON);
}

TEST_F(Win32RendererTest, TitleBarAndBorderFollowTheModel) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->BorderStyle = bsToolWindow;
    form->FormStyle = fsStayOnTop;
    form->Show();
    HWND window = Win32WindowOf(form);
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    form->TitleBar = false;
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, form->ClientWidth());
    EXPECT_EQ(client.bottom, form->ClientHeight());
    form->BorderStyle = bsSizeable;
    form->TitleBar = true;
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME);
}

TEST_F(Win32RendererTest, ClickOnTheRealButtonReachesOnClick) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->Show();
    SendMessageW(Win32WindowOf(form->btnGo), BM_CLICK, 0, 0);
    EXPECT_EQ(form->Events, Events{"btnGo click"});
    SendMessageW(Win32WindowOf(form->cbBackup), BM_CLICK, 0, 0);
    EXPECT_TRUE(form->cbBackup->Checked());
    EXPECT_EQ(form->Events.back(), "cbBackup on");
}

// While the program works and only repaints (a copy between blocks), its
// windows are still moved and painted, but the clicks and keys meant for them
// are dropped: none reaches a handler then, nor once the work is done.
TEST_F(Win32RendererTest, WorkThatRepaintsKeepsWindowsMovableAndDropsTheirInput) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->Show();
    Pump();
    HWND w = Win32WindowOf(form), go = Win32WindowOf(form->btnGo);
    RECT before;
    GetWindowRect(w, &before);
    // The user's input, queued as the system queues it.
    PostMessageW(go, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(go, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PostMessageW(go, WM_KEYDOWN, VK_SPACE, 0);
    PostMessageW(go, WM_KEYUP, VK_SPACE, 0);
    PostMessageW(go, WM_KEYDOWN, VK_RETURN, 0);
    // Moved from another thread: that call returns once this thread has handled it.
    std::atomic<bool> moved{false};
    std::thread mover([&] {
        SetWindowPos(w, nullptr, before.left + 40, before.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        moved = true;
    });
    bool movedDuringWork = false;
    for (int i = 0; i < 300 && !movedDuringWork; ++i) {
        Sleep(10);   // the work
        form->Repaint();
        movedDuringWork = moved;
    }
    if (!movedDuringWork) Pump(100);   // lets the mover finish
    mover.join();
    EXPECT_TRUE(movedDuringWork);
    RECT after;
    GetWindowRect(w, &after);
    EXPECT_EQ(after.left, before.left + 40);
    EXPECT_EQ(after.top, before.top + 30);
    Pump(50);
    EXPECT_TRUE(form->Events.empty()) << form->Events.front();
}

// A window shown while the user works in another program (a progress window
// of a long copy) does not take the keyboard from it; one shown while the user
// works in the program comes to the front.
TEST_F(Win32RendererTest, ALaterWindowLeavesTheForegroundToAnotherProgram) {
    auto* first = new TTestForm(app.get(), kFolderCaption);
    first->Show();
    Pump();
    HWND own = Win32WindowOf(first);
    ASSERT_EQ(GetForegroundWindow(), own);
    // Another program: wine's notepad.
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(windows) + L"\\notepad.exe\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForInputIdle(pi.hProcess, 10000);
    HWND other = nullptr;
    for (int i = 0; !other && i < 200; ++i, Sleep(25)) other = FindWindowW(L"Notepad", nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    Pump(50);
    EXPECT_EQ(GetForegroundWindow(), other);

    auto* later = new TForm(app.get());
    later->Caption = "Updating";
    later->SetClientSize(200, 60);
    later->Show();
    Pump(50);
    EXPECT_TRUE(IsWindowVisible(Win32WindowOf(later)));
    EXPECT_EQ(GetForegroundWindow(), other);

    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // Back in the program: the next window comes to the front.
    SetForegroundWindow(own);
    Pump(50);
    auto* next = new TForm(app.get());
    next->Caption = "Next";
    next->Show();
    Pump(50);
    EXPECT_EQ(GetForegroundWindow(), Win32WindowOf(next));
}

// A window that belongs to another (PopupParent) is owned by its window and
// stays above it; one shown without activation leaves the focus where it was;
// the model's hourglass is the pointer over the form's controls.
TEST_F(Win32RendererTest, PopupParentShowActivatedAndCursorReachTheWindows) {
    auto* first = new TTestForm(app.get(), kFolderCaption);
    first->Show();
    Pump();
    HWND own = Win32WindowOf(first);
    ASSERT_EQ(GetForegroundWindow(), own);
    auto* progress = new TForm(app.get());
    progress->Caption = "Updating";
    progress->SetClientSize(200, 60);
    progress->PopupParent = first;
    progress->ShowActivated = false;
    progress->Show();
    Pump(50);
    HWND w = Win32WindowOf(progress);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetWindow(w, GW_OWNER), own);
    EXPECT_EQ(GetForegroundWindow(), own);

    first->Cursor = crHourGlass;
    SendMessageW(own, WM_SETCURSOR, reinterpret_cast<WPARAM>(Win32WindowOf(first->btnGo)), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    first->Cursor = crDefault;
    SendMessageW(own, WM_SETCURSOR, reinterpret_cast<WPARAM>(Win32WindowOf(first->btnGo)), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
}

TEST_F(Win32RendererTest, TypedTextReachesTheModelAndModelTextTheWindow) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->Show();
    HWND edit = Win32WindowOf(form->edPath);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\Programme\\B\u00fcro"));
    EXPECT_EQ(form->edPath->Text(), "C:\\Programme\\B\xc3\xbcro");
    EXPECT_EQ(form->Events, Events{"edPath change C:\\Programme\\B\xc3\xbcro"});
    // The program's own writes show, without a change event.
    form->edPath->Text = "D:\\\xe6\x97\xa5\xe6\x9c\xac";
    EXPECT_EQ(TextOf(edit), L"D:\\\u65e5\u672c");
    EXPECT_EQ(form->Events.size(), 1u);
    // Memo lines both ways, CR LF between lines in the window.
    form->memNotes->Lines.Add("one");
    form->memNotes->Lines.Add("two");
    HWND memo = Win32WindowOf(form->memNotes);
    EXPECT_EQ(TextOf(memo), L"one\r\ntwo");
    // Typed: a new line after "two", then "c".
    SendMessageW(memo, EM_SETSEL, 8, 8);
    for (wchar_t ch : std::wstring(L"\rc")) SendMessageW(memo, WM_CHAR, ch, 0);
    EXPECT_EQ(form->memNotes->Lines, (TStringList{"one", "two", "c"}));
}

// Typed on the keyboard into a memo: each character after the one before,
// the caret after the last, in the window and in the model.
TEST_F(Win32RendererTest, KeysTypedIntoAMemoComeOutInTheirOrder) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->Show();
    Pump();
    HWND memo = Win32WindowOf(form->memNotes);
    ASSERT_EQ(GetForegroundWindow(), Win32WindowOf(form));
    SetFocus(memo);
    Type("abc\nde");
    Pump(100);
    EXPECT_EQ(TextOf(memo), L"abc\r\nde");
    EXPECT_EQ(form->memNotes->Lines, (TStringList{"abc", "de"}));
    EXPECT_EQ(form->memNotes->SelStart(), 7);
}

// A dialog's keys, pressed on the keyboard: the arrows inside a radio group,
// Alt and an underlined letter, Ctrl+A in a field, Tab out of a field.
class TKeysForm : public TForm {
public:
    explicit TKeysForm(TComponent* owner) : TForm(owner) {
        Name = "frmKeys";
        Caption = "Keys";
        BorderStyle = bsDialog;
        SetClientSize(300, 200);
        Position = poScreenCenter;
        edFirst = Add<TEdit>("edFirst", 8, 8, 120, 21);
        edFirst->Text = "first field";
        edFirst->TabOrder = 0;
        edSecond = Add<TEdit>("edSecond", 8, 36, 120, 21);
        edSecond->Text = "second";
        edSecond->TabOrder = 1;
        rgLength = Add<TRadioGroup>("rgLength", 140, 8, 100, 90);
        rgLength->Caption = "Length";
        for (const char* item : {"7", "8", "9"}) rgLength->Items.Add(item);
        rgLength->SetItemIndex(0);
        rgLength->TabStop = true;
        rgLength->OnClick = [this](TObject*) { Events.push_back("choice " + std::to_string(rgLength->ItemIndex())); };
        int left = 8;
        for (const char* caption : {"&OK", "&Print", "&Paste"}) {
            TButton* b = Add<TButton>(caption + 1, left, 160, 75, 25);
            b->Caption = caption;
            b->TabStop = true;
            b->OnClick = [this, b](TObject*) { Events.push_back(b->Name + " click"); };
            left += 90;
        }
        FinishDesign();
    }
    TEdit *edFirst, *edSecond;
    TRadioGroup* rgLength;
    Events Events;
};

TEST_F(Win32RendererTest, ArrowKeysChooseWithinARadioGroup) {
    auto* form = new TKeysForm(app.get());
    form->Show();
    Pump();
    ASSERT_EQ(GetForegroundWindow(), Win32WindowOf(form));
    SetFocus(Win32RadioButtonOf(form->rgLength, 0));
    PressKeys({VK_DOWN});
    Pump(50);
    EXPECT_EQ(form->rgLength->ItemIndex(), 1);
    EXPECT_EQ(GetFocus(), Win32RadioButtonOf(form->rgLength, 1));
    PressKeys({VK_UP, VK_UP});   // round to the last
    Pump(50);
    EXPECT_EQ(form->rgLength->ItemIndex(), 2);
    EXPECT_EQ(GetFocus(), Win32RadioButtonOf(form->rgLength, 2));
    EXPECT_EQ(SendMessageW(Win32RadioButtonOf(form->rgLength, 0), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(form->Events, (Events{"choice 1", "choice 0", "choice 2"}));
}

TEST_F(Win32RendererTest, AltAndAnUnderlinedLetterPressItsButton) {
    auto* form = new TKeysForm(app.get());
    form->Show();
    Pump();
    ASSERT_EQ(GetForegroundWindow(), Win32WindowOf(form));
    HWND first = Win32WindowOf(form->edFirst);
    SetFocus(first);
    PressKeys({'O'}, VK_MENU);
    Pump(50);
    EXPECT_EQ(form->Events, Events{"OK click"});
    EXPECT_EQ(TextOf(first), L"first field") << "the letter was typed into the field";
    // Two buttons share P: the focus goes from one to the other, nothing is pressed.
    form->Events.clear();
    PressKeys({'P'}, VK_MENU);
    Pump(50);
    EXPECT_EQ(GetFocus(), Win32WindowOf(dynamic_cast<TControl*>(form->FindComponent("Print"))));
    PressKeys({'P'}, VK_MENU);
    Pump(50);
    EXPECT_EQ(GetFocus(), Win32WindowOf(dynamic_cast<TControl*>(form->FindComponent("Paste"))));
    EXPECT_TRUE(form->Events.empty());
}

TEST_F(Win32RendererTest, CtrlASelectsAFieldAndTabLeavesNoSelectionBehind) {
    auto* form = new TKeysForm(app.get());
    form->Show();
    Pump();
    ASSERT_EQ(GetForegroundWindow(), Win32WindowOf(form));
    HWND first = Win32WindowOf(form->edFirst), second = Win32WindowOf(form->edSecond);
    auto selection = [](HWND h) {
        DWORD start = 0, end = 0;
        SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return std::pair<DWORD, DWORD>(start, end);
    };
    SetFocus(first);
    SendMessageW(first, EM_SETSEL, 3, 3);
    PressKeys({'A'}, VK_CONTROL);
    Pump(50);
    EXPECT_EQ(selection(first), (std::pair<DWORD, DWORD>(0, 11)));
    EXPECT_EQ(TextOf(first), L"first field");
    SendMessageW(first, EM_SETSEL, 0, 5);   // a part selected, as with Shift and the arrows
    PressKeys({VK_TAB});
    Pump(50);
    EXPECT_EQ(GetFocus(), second);
    EXPECT_EQ(selection(second), (std::pair<DWORD, DWORD>(0, 6)));
    const auto left = selection(first);
    EXPECT_EQ(left.first, left.second) << "the field left still shows a selection";
}

TEST_F(Win32RendererTest, EnterAndEscPressTheDefaultAndCancelButtons) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->Show();
    HWND edit = Win32WindowOf(form->edPath);
    SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(form->Events, (Events{"btnGo click", "btnCancel click"}));
    // Through the message loop, with the characters the keys make: the same,
    // and the edit gets no stray character.
    form->Events.clear();
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    Pump();
    EXPECT_EQ(form->Events, Events{"btnGo click"});
    EXPECT_EQ(TextOf(edit), L"");
    // Enter on a focused button presses that button.
    form->Events.clear();
    form->ActiveControl = form->btnCancel;
    SendMessageW(Win32WindowOf(form->btnCancel), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(form->Events, Events{"btnCancel click"});
}

TEST_F(Win32RendererTest, EnterInAMemoMakesANewLine) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->Show();
    HWND memo = Win32WindowOf(form->memNotes);
    SetFocus(memo);
    SendMessageW(memo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"ab"));
    SendMessageW(memo, EM_SETSEL, 1, 1);
    SendMessageW(memo, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(memo, WM_CHAR, L'\r', 0);
    EXPECT_TRUE(form->Events.empty());
    EXPECT_EQ(form->memNotes->Lines, (TStringList{"a", "b"}));
    // Esc still reaches the cancel button.
    SendMessageW(memo, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(form->Events, Events{"btnCancel click"});
}

TEST_F(Win32RendererTest, TabWalksTheTabOrder) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->Show();
    HWND edit = Win32WindowOf(form->edPath);
    SetFocus(edit);
    ASSERT_EQ(GetFocus(), edit);
    EXPECT_EQ(form->ActiveControl, form->edPath);
    // TabOrder 0, 1, 2, then the rest in creation order.
    SendMessageW(edit, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), Win32WindowOf(form->btnCancel));
    EXPECT_EQ(form->ActiveControl, form->btnCancel);
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), Win32WindowOf(form->btnGo));
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), Win32WindowOf(form->cbBackup));
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), Win32WindowOf(form->memNotes));
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_TRUE(form->Events.empty());
}

TEST_F(Win32RendererTest, ModalRunEndsOnModalResultWithOtherWindowsDisabled) {
    auto* main = new TTestForm(app.get(), kFolderCaption);
    app->MainForm = main;
    main->Show();
    auto* dialog = new TTestForm(app.get(), kFolderCaption);
    dialog->Name = "frmDialog";
    dialog->btnGo->ModalResult = mrOk;
    // Pressed from inside the run, once its window is up.
    bool mainEnabled = true;
    auto* timer = new TTimer(app.get());
    timer->SetInterval(20);
    timer->OnTimer = [&](TObject*) {
        timer->SetEnabled(false);
        mainEnabled = IsWindowEnabled(Win32WindowOf(main));
        SendMessageW(Win32WindowOf(dialog->btnGo), BM_CLICK, 0, 0);
    };
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_FALSE(mainEnabled);
    EXPECT_TRUE(IsWindowEnabled(Win32WindowOf(main)));
    EXPECT_FALSE(IsWindowVisible(Win32WindowOf(dialog)));
    EXPECT_EQ(dialog->Events, (Events{"btnGo click", "close"}));
    EXPECT_EQ(GetWindow(Win32WindowOf(dialog), GW_OWNER), Win32WindowOf(main));
}

TEST_F(Win32RendererTest, CloseBoxAndEscEndAModalRunWithCancel) {
    auto* dialog = new TTestForm(app.get(), kFolderCaption);
    auto* timer = new TTimer(app.get());
    timer->SetInterval(20);
    timer->OnTimer = [&](TObject*) {
        timer->SetEnabled(false);
        PostMessageW(Win32WindowOf(dialog), WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    dialog->btnCancel->ModalResult = mrCancel;
    timer->OnTimer = [&](TObject*) {
        timer->SetEnabled(false);
        PostMessageW(Win32WindowOf(dialog->edPath), WM_KEYDOWN, VK_ESCAPE, 1);
    };
    timer->SetEnabled(true);
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_EQ(dialog->Events, (Events{"close", "btnCancel click", "close"}));
}

TEST_F(Win32RendererTest, CloseBoxOfAModelessFormRunsOnClose) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    auto* other = new TTestForm(app.get(), kFolderCaption);
    app->MainForm = other;
    form->Show();
    SendMessageW(Win32WindowOf(form), WM_CLOSE, 0, 0);
    EXPECT_EQ(form->Events, Events{"close"});
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(IsWindowVisible(Win32WindowOf(form)));
    // Without a system menu there is no close box to press.
    form->BorderIcons = 0;
    form->Show();
    SendMessageW(Win32WindowOf(form), WM_CLOSE, 0, 0);
    EXPECT_TRUE(form->Visible());
}

TEST_F(Win32RendererTest, AutoSizeLabelsCoverTheirTextAndFixedOnesKeepTheirDesign) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    auto* fixed = form->Add<TLabel>("lblFixed", 8, 120, 40, 13);
    fixed->AutoSize = false;
    fixed->Caption = "A fixed label wider than its design";
    form->Show();
    for (TLabel* l : {form->lblName, form->lblBold}) {
        const SIZE text = Extent(Win32FontOf(l), l->Caption());
        EXPECT_GE(l->Width(), text.cx) << l->Name;
        EXPECT_GE(l->Height(), text.cy) << l->Name;
        const RECT r = RectInParent(Win32WindowOf(l));
        EXPECT_EQ(r.right - r.left, l->Width()) << l->Name;
    }
    EXPECT_GT(form->lblBold->Width(), form->lblName->Width());
    // A new caption sizes the label again.
    const int before = form->lblName->Width();
    form->lblName->Caption = "Folder:";
    EXPECT_LT(form->lblName->Width(), before);
    EXPECT_GE(form->lblName->Width(), Extent(Win32FontOf(form->lblName), "Folder:").cx);
    // A fixed label keeps its design width; its window grows so nothing is cut.
    EXPECT_EQ(fixed->Width(), 40);
    const RECT r = RectInParent(Win32WindowOf(fixed));
    EXPECT_GE(r.right - r.left, Extent(Win32FontOf(fixed), fixed->Caption()).cx);
}

TEST_F(Win32RendererTest, UserResizeReachesTheModel) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->BorderStyle = bsSizeable;
    auto* bottom = form->Add<TPanel>("pnlBottom", 0, 0, 10, 30);
    bottom->Align = alBottom;
    form->Show();
    HWND window = Win32WindowOf(form);
    // The sizing frame is wider than the single one: the outer size was kept.
    const int width = form->ClientWidth(), height = form->ClientHeight();
    RECT outer;
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 40, outer.bottom - outer.top + 20,
                 SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(form->ClientWidth(), width + 40);
    EXPECT_EQ(form->ClientHeight(), height + 20);
    EXPECT_EQ(form->Events, Events{"resize"});
    // The aligned panel followed, in the model and on screen.
    EXPECT_EQ(bottom->Top(), height + 20 - 30);
    EXPECT_EQ(bottom->Width(), width + 40);
    const RECT r = RectInParent(Win32WindowOf(bottom));
    EXPECT_EQ(r.top, height + 20 - 30);
    EXPECT_EQ(r.right, width + 40);
}

TEST_F(Win32RendererTest, RadioGroupComboAndPagesFeedTheModel) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    auto* group = form->Add<TRadioGroup>("rgSpeed", 8, 76, 100, 60);
    group->Items.Add("Slow");
    group->Items.Add("Fast");
    group->SetItemIndex(0);
    int groupClicks = 0;
    group->OnClick = [&](TObject*) { ++groupClicks; };
    auto* combo = form->Add<TComboBox>("cboPort", 120, 80, 80, 21);
    combo->Style = csDropDownList;
    combo->Items.Add("COM1");
    combo->Items.Add("COM2");
    auto* pages = form->Add<TPageControl>("pcPages", 8, 140, 200, 50);
    TTabSheet* sheets[2];
    for (int i = 0; i < 2; ++i) {
        sheets[i] = new TTabSheet(form);
        sheets[i]->Caption = i ? "Second" : "First";
        sheets[i]->SetParent(pages);
    }
    form->Show();

    SendMessageW(Win32RadioButtonOf(group, 1), BM_CLICK, 0, 0);
    EXPECT_EQ(group->ItemIndex(), 1);
    EXPECT_EQ(groupClicks, 1);
    EXPECT_EQ(SendMessageW(Win32RadioButtonOf(group, 0), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    group->SetItemIndex(0);
    EXPECT_EQ(SendMessageW(Win32RadioButtonOf(group, 0), BM_GETCHECK, 0, 0), BST_CHECKED);

    HWND cbo = Win32WindowOf(combo);
    EXPECT_EQ(SendMessageW(cbo, CB_GETCOUNT, 0, 0), 2);
    // A pick from the list, as the list reports it to the combo box's parent.
    SendMessageW(cbo, CB_SETCURSEL, 1, 0);
    SendMessageW(GetParent(cbo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(cbo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(cbo));
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(combo->Text(), "COM2");

    HWND tabs = Win32WindowOf(pages);
    EXPECT_EQ(TabCtrl_GetItemCount(tabs), 2);
    EXPECT_TRUE(IsWindowVisible(Win32WindowOf(sheets[0])));
    EXPECT_FALSE(IsWindowVisible(Win32WindowOf(sheets[1])));
    // A click on the second tab.
    RECT tab;
    TabCtrl_GetItemRect(tabs, 1, &tab);
    const LPARAM at = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(tabs, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    EXPECT_FALSE(IsWindowVisible(Win32WindowOf(sheets[0])));
    EXPECT_TRUE(IsWindowVisible(Win32WindowOf(sheets[1])));
    // And back through the model.
    pages->ActivePageIndex = 0;
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
    EXPECT_TRUE(IsWindowVisible(Win32WindowOf(sheets[0])));
}

TEST_F(Win32RendererTest, TimersFireWhileEnabled) {
    auto* timer = new TTimer(app.get());
    timer->SetInterval(15);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    Pump(200);
    EXPECT_GE(ticks, 2);
    timer->SetEnabled(false);
    Pump(30);   // a tick already queued may still arrive
    const int stopped = ticks;
    Pump(100);
    EXPECT_EQ(ticks, stopped);
}

TEST_F(Win32RendererTest, AnExceptionInAHandlerReachesTheExceptionDisplay) {
    auto* form = new TTestForm(app.get(), kFolderCaption);
    form->btnGo->OnClick = [](TObject*) { throw Exception("The handler failed"); };
    form->Show();
    // The display is a message box: answered once it is up.
    static std::wstring seen;
    seen.clear();
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = FindWindowW(L"#32770", L"Test");
        if (!box) return;
        KillTimer(nullptr, id);
        HWND text = GetDlgItem(box, 0xFFFF);
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            const std::wstring t = TextOf(c);
            if (t.find(L"handler") != std::wstring::npos) seen = t;
        }
        (void)text;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    SendMessageW(Win32WindowOf(form->btnGo), BM_CLICK, 0, 0);
    EXPECT_EQ(seen, L"The handler failed");
}

TEST_F(Win32RendererTest, MessageBoxHasTheGivenButtonsAndReturnsTheAnswer) {
    static bool hasCancel, hasNo;
    hasCancel = hasNo = true;
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = FindWindowW(L"#32770", L"Update");
        if (!box) return;
        KillTimer(nullptr, id);
        hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
        hasNo = GetDlgItem(box, IDNO) != nullptr;
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    });
    EXPECT_EQ(app->MessageBox("Go on?", "Update", MB_YESNO), IDNO);
    EXPECT_TRUE(hasNo);
    EXPECT_FALSE(hasCancel);
}

// A box with a short text and a long title is at least as wide as the title
// needs (its text in the caption font, the icon, the title bar's buttons), so
// that the title is not cut; its buttons stay inside it.
TEST_F(Win32RendererTest, ABoxIsAtLeastAsWideAsItsTitle) {
    static int width, needed, buttonsLeft, buttonsRight;
    width = needed = 0;
    buttonsLeft = buttonsRight = -1;
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = FindWindowW(L"#32770", L"Launch New Version of the Demo Application");
        if (!box) return;
        KillTimer(nullptr, id);
        RECT r;
        GetWindowRect(box, &r);
        width = r.right - r.left;
        NONCLIENTMETRICSW m{};
        m.cbSize = sizeof m;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
        HFONT font = CreateFontIndirectW(&m.lfCaptionFont);
        needed = Extent(font, "Launch New Version of the Demo Application").cx + GetSystemMetrics(SM_CXSMICON) +
                 3 * GetSystemMetrics(SM_CXSIZE);
        DeleteObject(font);
        RECT client;
        GetClientRect(box, &client);
        int left = client.right, right = 0;
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c) || GetDlgCtrlID(c) < IDOK || GetDlgCtrlID(c) > IDNO) continue;
            RECT b = RectInParent(c);
            left = std::min(left, static_cast<int>(b.left));
            right = std::max(right, static_cast<int>(client.right - b.right));
        }
        buttonsLeft = left;
        buttonsRight = right;
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    });
    EXPECT_EQ(app->MessageBox("Launch?", "Launch New Version of the Demo Application", MB_YESNO), IDNO);
    EXPECT_GE(width, needed) << "the title is cut";
    EXPECT_GE(buttonsLeft, 0) << "a button lies outside the box";
    EXPECT_GE(buttonsRight, 0) << "a button lies outside the box";
}

// A box's text keeps clear of its edges at the screen's DPI: above it, and
// between it and the buttons, 12 design pixels at least, scaled. (The
// system's box under wine keeps 8 pixels at any DPI.) Run at 192 DPI by
// running the test in a prefix whose LogPixels is 192.
TEST_F(Win32RendererTest, ABoxsTextKeepsItsMarginsAtTheScreensDpi) {
    static int top, gap, dpi;
    top = gap = -1;
    HDC screen = GetDC(nullptr);
    dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = FindWindowW(L"#32770", L"Update");
        if (!box) return;
        KillTimer(nullptr, id);
        int textTop = 1 << 20, textBottom = 0, buttonsTop = 1 << 20;
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c)) continue;
            const RECT r = RectInParent(c);
            if (TextOf(c) == L"Do you still want to do the update?") {
                textTop = std::min(textTop, static_cast<int>(r.top));
                textBottom = std::max(textBottom, static_cast<int>(r.bottom));
            } else if (GetDlgCtrlID(c) == IDYES || GetDlgCtrlID(c) == IDNO) {
                buttonsTop = std::min(buttonsTop, static_cast<int>(r.top));
            }
        }
        top = textTop;
        gap = buttonsTop - textBottom;
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    });
    app->MessageBox("Do you still want to do the update?", "Update", MB_YESNO);
    EXPECT_GE(top, MulDiv(12, dpi, 96)) << "the text nearly touches the box's top (at " << dpi << " DPI)";
    EXPECT_GE(gap, MulDiv(12, dpi, 96)) << "the text nearly touches the buttons (at " << dpi << " DPI)";
}

// Ctrl+C pressed in a box puts its title, its text as given (a long path not
// broken as the box shows it) and its buttons on the clipboard, in the
// layout of the system's boxes.
TEST_F(Win32RendererTest, CtrlCInABoxCopiesItsTitleTextAndButtons) {
    std::string folder = "C:\\Program Files";
    for (int i = 0; i < 8; ++i) folder += "\\Folder_number_" + std::to_string(i) + "_with_a_long_name";
    const std::string text = "Destination Directory " + folder + " does not exist. Create it?";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    static std::wstring copied;
    static int step;
    copied.clear();
    step = 0;
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = FindWindowW(L"#32770", L"Confirm");
        if (!box) return;
        if (step++ == 0) {
            SetForegroundWindow(box);
            PressKeys({'C'}, VK_CONTROL);
            return;
        }
        KillTimer(nullptr, id);
        if (OpenClipboard(nullptr)) {
            if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
                if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) copied = p;
                GlobalUnlock(h);
            }
            CloseClipboard();
        }
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    });
    EXPECT_EQ(app->MessageBox(text, "Confirm", MB_YESNO | MB_ICONQUESTION), IDNO);
    const std::wstring line = L"---------------------------\r\n";
    EXPECT_EQ(copied, line + L"Confirm\r\n" + line + W(text) + L"\r\n" + line + L"Yes   No   \r\n" + line);
}

}  // namespace

namespace {

// A folder far wider than the screen: the box breaks it at its backslashes and
// no word of the box's text is wider than the text's own width (the system
// wraps at blanks, so only a wider word would be cut off).
TEST_F(Win32RendererTest, LongPathInABoxBreaksAtItsBackslashesAndIsNotCut) {
    std::string folder = "C:\\Program Files";
    for (int i = 0; i < 30; ++i) folder += "\\Folder_number_" + std::to_string(i) + "_with_a_long_name";
    static std::wstring text;
    static int textWidth, widest;
    text.clear();
    textWidth = widest = 0;
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = FindWindowW(L"#32770", L"Confirm");
        if (!box) return;
        KillTimer(nullptr, id);
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            const std::wstring t = TextOf(c);
            if (t.find(L"Folder_number") == std::wstring::npos) continue;
            text = t;
            RECT r{};
            GetClientRect(c, &r);
            textWidth = r.right;
            HDC dc = GetDC(c);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
            size_t start = 0;
            while (start < t.size()) {
                size_t end = t.find_first_of(L" \r\n", start);
                if (end == std::wstring::npos) end = t.size();
                SIZE s{};
                GetTextExtentPoint32W(dc, t.c_str() + start, static_cast<int>(end - start), &s);
                widest = std::max(widest, static_cast<int>(s.cx));
                start = end + 1;
            }
            SelectObject(dc, old);
            ReleaseDC(c, dc);
        }
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    });
    app->MessageBox("Destination Directory " + folder + " does not exist. Create it?", "Confirm", MB_YESNO | MB_ICONQUESTION);
    ASSERT_FALSE(text.empty()) << "the box's text was not found";
    EXPECT_NE(text.find(L"_with_a_long_name\\\n"), std::wstring::npos) << "the path is not broken after a backslash";
    EXPECT_GT(widest, 0);
    EXPECT_LE(widest, textWidth) << "a word is wider than the box's text: it is cut off" << std::string(text.begin(), text.end());
}

}  // namespace

namespace {

// A copier's progress window: a caption, a file-name line and a bar; shown
// without the focus above the main window, with a busy pointer.
class TCopyProgress : public TForm {
public:
    explicit TCopyProgress(TComponent* owner) : TForm(owner) {
        Name = "progform";
        Caption = "progform";   // the design's; each copy sets its own after Show
        BorderStyle = bsSingle;
        BorderIcons = 0u;
        Position = poScreenCenter;
        SetClientSize(275, 73);
        ProgressWindow = true;
        LFilename = Add<TLabel>("LFilename", 8, 16, 48, 13);
        ProgressBar1 = Add<TProgressBar>("ProgressBar1", 8, 32, 257, 13);
        FinishDesign();
        PopupParent = Application ? Application->MainForm : nullptr;
        ShowActivated = false;
        Cursor = crHourGlass;
    }
    const char* ClassName() const override { return "TCopyProgress"; }
    TLabel* LFilename;
    TProgressBar* ProgressBar1;
};

// The visible top-level windows of this thread other than `except`.
std::vector<HWND> OtherShownWindows(HWND except) {
    std::pair<HWND, std::vector<HWND>> found{except, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM lp) -> BOOL {
            auto* f = reinterpret_cast<std::pair<HWND, std::vector<HWND>>*>(lp);
            if (h != f->first && IsWindowVisible(h)) f->second.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.second;
}

// Top-level windows created while it lives (any class), counted by a CBT hook.
struct CreationCount {
    static inline int Count = 0;
    static inline HHOOK Hook = nullptr;
    CreationCount() {
        Count = 0;
        Hook = SetWindowsHookExW(
            WH_CBT,
            [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
                if (code == HCBT_CREATEWND && !(reinterpret_cast<CBT_CREATEWNDW*>(lp)->lpcs->style & WS_CHILD)) ++Count;
                return CallNextHookEx(Hook, code, wp, lp);
            },
            nullptr, GetCurrentThreadId());
    }
    ~CreationCount() { UnhookWindowsHookEx(Hook); }
};

// Every caption a top-level window of this thread shows on the screen while
// it lives: the one it has when it comes up, and each one set while it is up.
struct ShownCaptions {
    static inline std::vector<std::wstring> Seen;
    static inline HHOOK Hook = nullptr;
    ShownCaptions() {
        Seen.clear();
        Hook = SetWindowsHookExW(
            WH_CALLWNDPROCRET,
            [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
                const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lp);
                const bool top = !(GetWindowLongPtrW(m->hwnd, GWL_STYLE) & WS_CHILD);
                if (code == HC_ACTION && top &&
                    ((m->message == WM_SETTEXT && IsWindowVisible(m->hwnd)) || (m->message == WM_SHOWWINDOW && m->wParam)))
                    Seen.push_back(TextOf(m->hwnd));
                return CallNextHookEx(Hook, code, wp, lp);
            },
            nullptr, GetCurrentThreadId());
    }
    ~ShownCaptions() { UnhookWindowsHookEx(Hook); }
};

class Win32ProgressTest : public Win32RendererTest {
protected:
    // The main window, shown and active.
    TTestForm* ShowMain() {
        auto* main = new TTestForm(app.get(), kFolderCaption);
        app->MainForm = main;
        main->Show();
        Pump();
        return main;
    }
    // One copy as the copier makes it: its progress window shown, its texts
    // set, the bar moved and repainted block by block, hidden and destroyed.
    // Returns the window it had.
    HWND Copy(int n) {
        auto form = std::make_unique<TCopyProgress>(app.get());
        form->Show();
        form->LFilename->Caption = "f" + std::to_string(n) + ".dat -> f" + std::to_string(n) + ".dat";
        form->Caption = "Updating " + std::to_string(n);
        for (int pos : {40, 80, 100}) {
            form->ProgressBar1->SetPosition(pos);
            form->Repaint();
        }
        HWND w = Win32WindowOf(form.get());
        Shown = OtherShownWindows(Win32WindowOf(app->MainForm));
        Caption = TextOf(w);
        Line = TextOf(Win32WindowOf(form->LFilename));
        Bar = static_cast<int>(SendMessageW(Win32WindowOf(form->ProgressBar1), PBM_GETPOS, 0, 0));
        Owner = GetWindow(w, GW_OWNER);
        form->Hide();
        form.reset();
        return w;
    }
    std::vector<HWND> Shown;   // during the last copy
    std::wstring Caption, Line;
    int Bar = -1;
    HWND Owner = nullptr;
};

// A batch of copies with the loop not running between them: one progress
// window on the screen all along, made once, its texts those of the copy
// under way; it goes once the loop runs again, and nothing is left.
TEST_F(Win32ProgressTest, ABatchShowsOneProgressWindowThatGoesWhenTheLoopRuns) {
    TTestForm* main = ShowMain();
    HWND mainW = Win32WindowOf(main);
    CreationCount created;
    ShownCaptions captions;
    std::vector<HWND> used;
    for (int i = 0; i < 40; ++i) {
        HWND w = Copy(i);
        used.push_back(w);
        ASSERT_EQ(Shown, std::vector<HWND>{w}) << "copy " << i;
        EXPECT_EQ(Caption, L"Updating " + std::to_wstring(i));
        EXPECT_EQ(Line, L"f" + std::to_wstring(i) + L".dat -> f" + std::to_wstring(i) + L".dat");
        EXPECT_EQ(Bar, 100);
        EXPECT_EQ(Owner, mainW);
        EXPECT_EQ(GetForegroundWindow(), mainW) << "the progress window took the focus";
        EXPECT_LE(OtherShownWindows(mainW).size(), 1u) << "after copy " << i;
    }
    EXPECT_EQ(created.Count, 1) << "a window made for every copy";
    // The screen sees each copy's caption, never the design's in between.
    ASSERT_FALSE(captions.Seen.empty());
    for (const std::wstring& c : captions.Seen)
        EXPECT_EQ(c.rfind(L"Updating ", 0), 0u) << "a progress window showed the caption \"" << plat::win::Utf8(c.data(), c.size()) << "\"";
    Pump();
    EXPECT_TRUE(OtherShownWindows(mainW).empty());
    EXPECT_FALSE(IsWindow(used.back())) << "the last progress window is left over";
    // The busy pointer over the next one's controls.
    auto form = std::make_unique<TCopyProgress>(app.get());
    form->Show();
    SendMessageW(Win32WindowOf(form.get()), WM_SETCURSOR, reinterpret_cast<WPARAM>(Win32WindowOf(form->ProgressBar1)),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
}

// The window kept up after a copy is gone, not just covered, as soon as
// anything else comes up or goes: a box (a question between two copies),
// another window, a modal run, the main window hiding; and a copy's window
// that follows a box is a window of its own, with nothing stale beside it.
TEST_F(Win32ProgressTest, TheKeptProgressWindowGoesBeforeAnythingElseComesOrGoes) {
    static HWND kept;
    static bool keptShownUnderIt;
    struct Case {
        const char* What;
        std::function<void(TApplication*)> Do;
    };
    const std::vector<Case> cases = {
        {"a question box",
         [](TApplication* a) {
             SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR id, DWORD) {
                 HWND box = FindWindowW(L"#32770", L"Confirm");
                 if (!box) return;
                 KillTimer(nullptr, id);
                 keptShownUnderIt = IsWindow(kept) && IsWindowVisible(kept);
                 PostMessageW(box, WM_COMMAND, IDYES, 0);
             });
             EXPECT_EQ(a->MessageBox("Destination Directory C:\\App\\d01\\ doesn't exists...", "Confirm", MB_YESNO),
                       IDYES);
         }},
        {"another window shown",
         [](TApplication* a) {
             auto* other = new TForm(a);
             other->Caption = "Other";
             other->Show();
             keptShownUnderIt = IsWindow(kept) && IsWindowVisible(kept);
         }},
        {"a modal run",
         [](TApplication* a) {
             auto* dialog = new TTestForm(a, kFolderCaption);
             auto* timer = new TTimer(a);
             timer->SetInterval(20);
             timer->OnTimer = [dialog, timer](TObject*) {
                 timer->SetEnabled(false);
                 keptShownUnderIt = IsWindow(kept) && IsWindowVisible(kept);
                 dialog->ModalResult = mrOk;
             };
             EXPECT_EQ(dialog->ShowModal(), mrOk);
         }},
        {"the main window hidden", [](TApplication* a) {
             a->MainForm->Hide();
             keptShownUnderIt = IsWindow(kept) && IsWindowVisible(kept);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TearDown();
        SetUp();
        TTestForm* main = ShowMain();
        HWND mainW = Win32WindowOf(main);
        kept = Copy(1);
        ASSERT_TRUE(IsWindowVisible(kept)) << "hidden at once: nothing for the next copy to take over";
        keptShownUnderIt = true;
        c.Do(app.get());
        EXPECT_FALSE(keptShownUnderIt) << "the progress window was still up";
        EXPECT_FALSE(IsWindow(kept));
        if (main->Visible()) {
            // The next copy after it: one progress window, its own.
            for (HWND h : OtherShownWindows(mainW))
                if (h != kept) ShowWindow(h, SW_HIDE);   // the other window of a case
            HWND next = Copy(2);
            EXPECT_EQ(Shown, std::vector<HWND>{next});
            EXPECT_EQ(Caption, L"Updating 2");
            Pump();
            EXPECT_TRUE(OtherShownWindows(mainW).empty());
        }
    }
}

}  // namespace

#pragma once
// Forms: windows built in their constructors from a design (positions and sizes
// in pixels), shown modelessly or run modally.
#include <cstdint>
#include <string>

#include "toolkit/controls.h"

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
enum TPosition { poDesigned, poScreenCenter, poDesktopCenter, poMainFormCenter };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

// Window metrics of the look the designs were made for, in pixels.
struct TSystemMetrics {
    static constexpr int CaptionHeight = 18;       // standard title bar
    static constexpr int ToolCaptionHeight = 15;   // tool-window title bar
    static constexpr int FixedFrame = 3;           // single, dialog and tool-window border
    static constexpr int SizeFrame = 4;            // sizeable border
    static constexpr int ThinBorder = 1;           // a border without a title bar
};

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // 8 point
};

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    // Left, Top, Width and Height (from TControl) are the outer window.
    Prop<TBorderStyle> BorderStyle{this, bsSizeable};
    Prop<unsigned> BorderIcons{this, biSystemMenu | biMinimize | biMaximize};
    Prop<TPosition> Position{this, poDesigned};
    Prop<TFormStyle> FormStyle{this, fsNormal};
    Prop<bool> TitleBar{this, true};   // false: only a thin border, no title bar
    Prop<bool> KeyPreview{this, false};
    TFont Font;
    // The window this one belongs to: it stays above it, goes with it when it
    // is minimized, and has no button of its own on the task bar (Qt: the
    // transient parent; Win32: the owner window). Taken while that window is
    // visible; nullptr: a window of its own. Cleared when that form goes.
    Prop<TForm*> PopupParent{this, nullptr};
    // false: showing the window does not activate it, so it takes the focus
    // neither from the program's other windows nor from other programs.
    Prop<bool> ShowActivated{this, true};
    // The smallest outer size the user can give a sizeable window (0: no
    // limit); a smaller size asked for through Resized is raised to it.
    Prop<int> MinWidth{this, 0};
    Prop<int> MinHeight{this, 0};

    // Outer size minus the border and title bar of the current style.
    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetClientSize(int width, int height);
    void SetClientWidth(int width);
    void SetClientHeight(int height);
    int NonClientWidth() const;
    int NonClientHeight() const;

    TControl* ActiveControl = nullptr;   // the control with the focus
    // A window that only shows progress (a caption, a file-name label, a bar):
    // the headless transcript writes it as one line when it closes.
    bool ProgressWindow = false;
    int ModalResult = mrNone;

    TNotifyEvent OnShow;
    TCloseEvent OnClose;
    TNotifyEvent OnResize;
    TKeyEvent OnKeyDown;

    void Show();            // modeless; OnShow runs before the window appears
    void Hide();
    void Close();           // in a modal run: ModalResult = mrCancel; else OnClose, then hide (main form: ends the program)
    int ShowModal();        // runs until ModalResult is set; returns it
    bool Modal() const { return FModal; }
    void Repaint();         // paints now, without processing input
    void Release();         // destroyed once the current event has returned

    // Keyboard from the renderer or the script: KeyPreview/OnKeyDown first, then
    // Enter presses the focused or the default button, Esc the cancel button.
    // Returns true when the key was used.
    bool KeyDown(uint16_t key, TShiftState shift = {});
    TButton* DefaultButton() const;
    TButton* CancelButton() const;

    // Called by the renderer when the user resized the window (outer size).
    void Resized(int width, int height);

    // Ends the design: runs Loaded on every owned component (a form calls it at
    // the end of building itself from its design).
    void FinishDesign() { LoadedAll(); }

    // Adds a control of the design: owned by this form, named, at its design
    // bounds, on `parent` (a panel or page of this form; the form itself when
    // none is given).
    //   lblName = Add<TLabel>("lblName", 8, 8, 60, 13);
    template <class C>
    C* Add(const char* name, int left, int top, int width, int height, TWinControl* parent = nullptr) {
        C* c = new C(this);
        c->Name = name;
        if (parent) c->SetParent(parent);
        c->SetBounds(left, top, width, height);
        return c;
    }

private:
    bool DoClose(TCloseAction& action);
    void EndClose(TCloseAction action);
    bool FModal = false;
    bool FClosing = false;
    bool FShowing = false;         // inside Show or ShowModal, before the window appears
    bool FClosedInShow = false;    // closed by OnShow: the window does not appear
};

#pragma once
// The model of the window toolkit's controls. Every control is a plain object
// that holds its properties and events; program logic reads and writes only
// these. A renderer mirrors them onto real widgets (toolkit/qt) or onto the
// transcript (toolkit/headless) and feeds user input back as model events.
//
// Plain properties are `Prop<T>` members: read with `x->Caption()` (or by
// conversion), write with `x->Caption = "text"`. A write that changes the value
// tells the renderer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/version.h"
#include "toolkit/component.h"
#include "toolkit/stringlist.h"

class TControl;
class TWinControl;
class TForm;

// Tells the renderer that a control's properties changed (defined in controls.cpp).
void NotifyControlChanged(TControl* control);

template <class T>
class Prop {
public:
    explicit Prop(TControl* owner, T init = T()) : FOwner(owner), FValue(std::move(init)) {}
    Prop(const Prop&) = delete;
    Prop& operator=(const Prop& other) { return *this = other.FValue; }

    Prop& operator=(const T& value) {
        if (!(FValue == value)) {
            FValue = value;
            NotifyControlChanged(FOwner);
        }
        return *this;
    }
    const T& operator()() const { return FValue; }
    operator const T&() const { return FValue; }
    const T* operator->() const { return &FValue; }
    // Sets the value without telling the renderer (the renderer's own feedback).
    void SetQuiet(const T& value) { FValue = value; }

    friend bool operator==(const Prop& a, const T& b) { return a.FValue == b; }
    friend T operator+(const Prop& a, const T& b) { return a.FValue + b; }
    friend T operator+(const T& a, const Prop& b) { return a + b.FValue; }

private:
    TControl* FOwner;
    T FValue;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
// How a label too narrow for its caption shows it: cut off, or shortened with
// "..." in the middle (a path keeps its drive and its file name) or at its end.
enum TEllipsisPosition { epNone, epPathEllipsis, epEndEllipsis };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TBevelCut { bvNone, bvLowered, bvRaised };
enum TComboBoxStyle { csDropDown, csDropDownList };
// The mouse pointer over a control (a form: over the whole window).
enum TCursor { crDefault, crArrow, crHourGlass };
// The edges of its parent a control keeps its distance to when the parent's
// client area changes size: both of a pair stretch it, the right (bottom)
// alone moves it.
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Modal results, with the values the message box answers use as well.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// Virtual-key codes the program handles.
enum : uint16_t { VK_RETURN = 13, VK_ESCAPE = 27, VK_TAB = 9 };

struct TShiftState {
    bool Shift = false, Alt = false, Ctrl = false;
};
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    virtual const char* ClassName() const = 0;

    Prop<int> Left{this, 0}, Top{this, 0}, Width{this, 0}, Height{this, 0};
    Prop<bool> Visible{this, true};
    Prop<bool> Enabled{this, true};
    Prop<std::string> Caption{this};   // label, button, check box, panel, group, tab sheet, form
    Prop<std::string> Hint{this};
    Prop<bool> ShowHint{this, false};
    Prop<int> TabOrder{this, -1};      // -1: in creation order
    Prop<bool> TabStop{this, false};
    Prop<bool> FontBold{this, false};
    Prop<TAlign> Align{this, alNone};
    Prop<TCursor> Cursor{this, crDefault};   // crDefault: the parent's
    Prop<unsigned> Anchors{this, akLeft | akTop};   // TAnchorKind bits; for a control without Align

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    void SetBounds(int left, int top, int width, int height);
    TWinControl* Parent() const { return FParent; }
    void SetParent(TWinControl* parent);
    TForm* ParentForm() const;     // the form the control sits on (itself for a form)

    // Visible on screen: itself and every parent visible.
    bool Showing() const;
    // Visible once its form shows: itself and every parent up to the form
    // visible, and on the active page of any page control it sits in.
    bool VisibleOnForm() const;
    // Enabled with every parent enabled.
    bool EnabledOnForm() const;
    bool CanFocus() const;
    void SetFocus();
    bool Focused() const;

    virtual void Click();
    virtual void DblClick();

    // The renderer's handle for this control (owned by the renderer).
    void* Peer = nullptr;

private:
    friend class TWinControl;
    friend class TForm;
    friend void NotifyControlChanged(TControl* control);
    TWinControl* FParent = nullptr;
    // What the control also is, set while that part of it is alive: the
    // checks that every property change makes cost no dynamic_cast.
    TWinControl* FAsWinControl = nullptr;
    TForm* FAsForm = nullptr;
};

// A control that holds other controls.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner) : TControl(owner) { FAsWinControl = this; }
    ~TWinControl() override;
    const std::vector<TControl*>& Controls() const { return FControls; }
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    // Lays out children with an Align other than alNone inside the client area,
    // and moves or stretches anchored children by the client area's change in
    // size since the last call.
    void Realign();
    virtual int ClientWidth() const { return Width(); }
    virtual int ClientHeight() const { return Height(); }

private:
    friend class TControl;
    friend class TForm;
    void KeepAnchors();
    std::vector<TControl*> FControls;
    bool FAligning = false;
    int FAnchorWidth = -1, FAnchorHeight = -1;   // the client size anchored children were placed for
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    const char* ClassName() const override { return "TLabel"; }
    Prop<bool> AutoSize{this, true};   // width and height follow the text (the renderer measures it)
    Prop<bool> WordWrap{this, false};
    Prop<TAlignment> Alignment{this, taLeftJustify};
    // For a label of fixed width without word wrap: the caption shortened to
    // the width where it is wider (the model keeps the whole caption).
    Prop<TEllipsisPosition> EllipsisPosition{this, epNone};
};

class TEdit : public TControl {
public:
    explicit TEdit(TComponent* owner);
    const char* ClassName() const override { return "TEdit"; }
    Prop<std::string> Text{this};
    Prop<bool> ReadOnly{this, false};
    TNotifyEvent OnChange;
};

class TMemo : public TControl {
public:
    explicit TMemo(TComponent* owner);
    const char* ClassName() const override { return "TMemo"; }
    TStringList Lines;                  // every change tells the renderer
    Prop<bool> ReadOnly{this, false};
    Prop<bool> WordWrap{this, true};
    Prop<TScrollStyle> ScrollBars{this, ssNone};
    Prop<int> SelStart{this, 0};        // caret position
    std::string Text() const { return Lines.Text(); }
    void SetText(const std::string& text) { Lines.SetText(text); }
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);
    const char* ClassName() const override { return "TButton"; }
    Prop<bool> Default{this, false};    // Enter presses it
    Prop<bool> Cancel{this, false};     // Esc presses it
    Prop<int> ModalResult{this, mrNone};
    // Runs OnClick, then hands ModalResult to the form.
    void Click() override;
};

// A button with a picture. `Glyph` names a picture of the toolkit's set
// ("ok", "cancel", "close", "go", "help"); empty means none.
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* owner) : TButton(owner) {}
    const char* ClassName() const override { return "TBitBtn"; }
    Prop<std::string> Glyph{this};
    Prop<int> NumGlyphs{this, 1};
};

class TCheckBox : public TControl {
public:
    explicit TCheckBox(TComponent* owner);
    const char* ClassName() const override { return "TCheckBox"; }
    Prop<bool> Checked{this, false};
};

class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    const char* ClassName() const override { return "TImage"; }
    Prop<plat::HICON> Picture{this};   // an icon; empty shows nothing
    Prop<bool> Center{this, false};
    Prop<bool> Stretch{this, false};
};

class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* owner);
    const char* ClassName() const override { return "TComboBox"; }
    Prop<TComboBoxStyle> Style{this, csDropDown};
    TStringList Items;
    // -1: nothing selected. Setting an index outside the items selects nothing.
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int index);
    // The edit text (csDropDown) or the selected item's text. Setting it selects
    // the first item equal to it without regard to case, or none.
    const std::string& Text() const { return FText; }
    void SetText(const std::string& text);
    TNotifyEvent OnChange;

private:
    int FItemIndex = -1;
    std::string FText;
};

class TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TComponent* owner);
    const char* ClassName() const override { return "TRadioGroup"; }
    TStringList Items;
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int index);       // outside the items: no button checked (-1)
    Prop<int> Columns{this, 1};

private:
    int FItemIndex = -1;
};

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    const char* ClassName() const override { return "TPanel"; }
    Prop<TBevelCut> BevelInner{this, bvNone};
    Prop<TBevelCut> BevelOuter{this, bvRaised};
};

class TPageControl;
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* owner);
    const char* ClassName() const override { return "TTabSheet"; }
    TPageControl* PageControl() const;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* owner);
    const char* ClassName() const override { return "TPageControl"; }
    int PageCount() const;
    TTabSheet* Pages(int index) const;
    TTabSheet* ActivePage() const;       // nullptr when the index names no page
    Prop<int> ActivePageIndex{this, 0};
};

class TProgressBar : public TControl {
public:
    explicit TProgressBar(TComponent* owner);
    const char* ClassName() const override { return "TProgressBar"; }
    Prop<int> Min{this, 0};
    Prop<int> Max{this, 100};
    int Position() const { return FPosition; }
    void SetPosition(int value);        // kept within Min and Max

private:
    int FPosition = 0;
};

// The sample gauge: a horizontal bar with the percentage done written on it.
class TCGauge : public TControl {
public:
    explicit TCGauge(TComponent* owner);
    const char* ClassName() const override { return "TCGauge"; }
    int MinValue() const { return FMin; }
    int MaxValue() const { return FMax; }
    int Progress() const { return FProgress; }
    // A minimum above the maximum (or a maximum below the minimum) is refused
    // with an Exception; the position is kept within the range.
    void SetMinValue(int value);
    void SetMaxValue(int value);
    void SetProgress(int value);
    void AddProgress(int delta) { SetProgress(FProgress + delta); }
    int PercentDone() const;            // 0..100, what the bar writes
    Prop<bool> ShowText{this, true};

private:
    int FMin = 0, FMax = 100, FProgress = 0;
};

// A non-visual timer: after Interval ms it fires OnTimer, again and again while
// Enabled. An interval of 0 never fires.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    unsigned Interval() const { return FInterval; }
    bool Enabled() const { return FEnabled; }
    void SetInterval(unsigned ms);
    void SetEnabled(bool on);
    TNotifyEvent OnTimer;
    void Tick() { if (OnTimer) OnTimer(this); }
    void* Peer = nullptr;

private:
    unsigned FInterval = 1000;
    bool FEnabled = true;
};

#pragma once
// What the files of the Qt renderer share: the renderer class with its table
// of widgets, and the text and control helpers. Private to toolkit/qt/.
//   qtrenderer.cpp  the renderer's life, its runs, timers and screenshots
//   qtwindows.cpp   the forms' windows: flags, owner, place, show and hide
//   qtparking.cpp   hidden windows kept a moment and taken over by the next form
//   qtcontrols.cpp  the controls' widgets, made and written from the model
//   qtinput.cpp     tab order, focus, clicks, keys, input while the program works
//   qtboxes.cpp     message boxes and the folder chooser
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QEventLoop>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/qt/qtrenderer.h"
#include "toolkit/qt/qtwidgets.h"
#include "toolkit/renderer.h"
#include "toolkit/renderercore.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace qtr {

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string S(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The widget property that points back at the control a widget mirrors.
constexpr const char* kControlProperty = "updControl";

inline TControl* ControlOfWidget(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        const QVariant v = w->property(kControlProperty);
        if (v.isValid()) return reinterpret_cast<TControl*>(v.value<quintptr>());
        if (w->isWindow()) break;
    }
    return nullptr;
}

// The shape of a control's cursor property, or none for the default.
inline std::optional<Qt::CursorShape> CursorShapeOf(const TControl* c) {
    if (c->Cursor() == crHourGlass) return Qt::WaitCursor;
    if (c->Cursor() == crArrow) return Qt::ArrowCursor;
    return std::nullopt;
}

// Calls `f` for every control inside `parent`, depth first.
void ForEachControl(TWinControl* parent, const std::function<void(TControl*)>& f);

class TQtRenderer : public TRenderer, public QObject {
public:
    TQtRenderer(int& argc, char** argv);
    ~TQtRenderer() override;

    const char* Name() const override { return "qt"; }
    void FormShown(TForm* form) override;
    void FormHidden(TForm* form) override;
    void FormDestroyed(TForm* form) override;
    void ControlChanged(TControl* control) override;
    void ControlDestroyed(TControl* control) override;
    void TimerChanged(TTimer* timer) override;
    void TimerDestroyed(TTimer* timer) override;
    void RunModal(TForm* form) override;
    void RunLoop() override;
    // Processes events until the run of `form` (nullptr: the program) is done.
    void RunEvents(TForm* form);
    void ProcessMessages() override;
    void Repaint(TForm* form) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void ShowException(const std::string& title, const std::string& text) override;
    std::optional<std::string> BrowseForFolder(TForm* owner, const TFolderRequest& request) override;
    void Note(const std::string&) override {}

    QWidget* WidgetOf(const TControl* c) const {
        auto it = FEntries.find(c);
        return it == FEntries.end() ? nullptr : it->second.Widget.data();
    }
    FormWindow* WindowOf(const TForm* f) const { return static_cast<FormWindow*>(WidgetOf(f)); }
    QFont FontFor(const TForm* form) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool MouseEvent(QWidget* widget, QMouseEvent* me);
    bool TakesInputWhileBusy(QWidget* widget, QEvent* event) const;

private:
    struct Entry {
        QPointer<QWidget> Widget;
        TForm* Form = nullptr;
        int Serial = 0;          // creation order, for the tab order of equal TabOrder values
        const std::type_info* Kind = nullptr;   // the control's class (known still while it is destroyed)
    };
    // A run and the event loop that runs it.
    struct QtRun : TModalRun {
        QEventLoop* Loop = nullptr;
    };
    // A window whose form was hidden while the program works without running
    // the event loop (a copier shows, hides and destroys one progress window
    // per file). It stays on the screen until the loop runs again or another
    // window or box comes up; a form of the same kind shown before that takes
    // it over, with its widgets, instead of a new window being made, mapped
    // and decorated for every file.
    struct Parked {
        QPointer<FormWindow> Window;
        TForm* Form = nullptr;   // nullptr once the form is gone: the window is free to take over
        const std::type_info* Kind = nullptr;   // the form's class
        struct Child {
            QPointer<QWidget> Widget;
            const std::type_info* Kind = nullptr;   // the control's class
        };
        std::map<std::string, Child> Children;   // the gone controls' widgets, by control name
    };

    FormWindow* EnsureWindow(TForm* form);
    void BindWindow(TForm* form, FormWindow* w);
    bool Parkable(TForm* form, FormWindow* w) const;
    Parked* ParkedOf(const TForm* form);
    bool TakeOver(TForm* form);
    void FlushParked();
    void ApplyDeferred();
    void PostPending();
    QWidget* EnsureBuilt(TControl* c);
    QWidget* ContainerOf(TControl* winControl);
    QWidget* Create(TControl* c, QWidget* parent);
    QWidget* CreateLabel(QWidget* parent, bool text);
    QWidget* CreateButton(TButton* b, QWidget* parent);
    QWidget* CreateEdit(TEdit* e, QWidget* parent);
    QWidget* CreateMemo(TMemo* m, QWidget* parent);
    QWidget* CreateCheckBox(TCheckBox* cb, QWidget* parent);
    QWidget* CreateComboBox(TComboBox* co, QWidget* parent);
    QWidget* CreateRadioGroup(TRadioGroup* g, QWidget* parent);
    QWidget* CreatePageControl(TPageControl* pc, QWidget* parent);
    void Register(TControl* c, QWidget* w, TForm* form);
    void Apply(TControl* c);
    void ApplyForm(TForm* form);
    void ApplyCommon(TControl* c, QWidget* w);
    void ApplyLabel(TLabel* l, QLabel* w);
    void ApplyButton(TButton* b, QPushButton* w);
    void ApplyEdit(TEdit* e, QLineEdit* w);
    void ApplyMemo(TMemo* m, QPlainTextEdit* w);
    void ApplyCheckBox(TCheckBox* cb, QCheckBox* w);
    void ApplyImage(TImage* im, QLabel* w);
    void ApplyComboBox(TComboBox* co, QComboBox* w);
    void ApplyRadioGroup(TRadioGroup* g, QGroupBox* w);
    void ApplyPageControl(TPageControl* pc, QTabWidget* w);
    void ApplyTabSheet(TTabSheet* sheet, QWidget* w);
    void ApplyPanel(TPanel* p, PanelWidget* w);
    void ApplyProgressBar(TProgressBar* pb, ProgressBarWidget* w);
    void ApplyGauge(TCGauge* gauge, GaugeWidget* w);
    void SyncTabs(TPageControl* pc);
    void ApplyTabOrder(TForm* form);
    void CollectTabChain(TWinControl* parent, std::vector<QWidget*>& chain);
    void PlaceForm(TForm* form, FormWindow* w);
    void ApplyPopupParent(TForm* form, FormWindow* w);
    void ApplyProgramIcon();
    FormWindow* OwnerWindow(const TForm* form) const;
    void Forget(QWidget* w);
    QWidget* DialogParent() const;
    void Screenshot(QWidget* w, const std::string& name);
    void FocusChanged(QWidget* old, QWidget* now);

    QApplication* FOwnedApp = nullptr;
    std::unordered_map<const TControl*, Entry> FEntries;
    std::unordered_map<TTimer*, QTimer*> FTimers;
    std::map<std::string, int> FShotCount;
    std::unordered_map<const TForm*, bool> FShotSinceShown;
    std::vector<TForm*> FShownOrder;   // visible forms, most recently shown last
    plat::HICON FProgramIcon;          // the icon the windows carry
    int FSerial = 0;
    int FApplying = 0;                 // > 0 while the model is written to widgets
    bool FReleaseEndsDblClick = false; // the release that ends a double click clicks nothing
    int FRepainting = 0;               // > 0 while work in progress repaints (a copy)
    std::vector<Parked> FParked;       // hidden windows still shown, most recently parked last
    bool FFlushPosted = false;         // the loop hides them (and sets the titles below) when it next runs
    bool FTakingOver = false;          // a form takes over a parked window
    std::vector<QPointer<FormWindow>> FTitlePending;     // windows taken over, their form's caption not yet shown
    std::vector<TForm*> FDeferredForms;                  // forms taken over, their controls not yet shown
    std::unordered_map<QString, TTextExtent> FExtents;   // labels' measured captions
    // Handler calls and modal runs; a run whose end has come quits its loop.
    TRendererCore FCore{[](TModalRun& run) { static_cast<QtRun&>(run).Loop->quit(); }};
};

extern TQtRenderer* gRenderer;   // the one renderer, for the public helpers

}  // namespace qtr

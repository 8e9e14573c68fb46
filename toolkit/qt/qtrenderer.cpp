// The Qt 6 Widgets renderer: one window per form, one widget per control,
// mirrored both ways with the model.
#include "toolkit/qt/qtrenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QBuffer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include "platform/paths.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/qt/qtwidgets.h"
#include "toolkit/renderer.h"
#include "toolkit/renderercore.h"

using qtr::FormWindow;
using qtr::GaugeWidget;
using qtr::PanelWidget;
using qtr::ProgressBarWidget;

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The widget property that points back at the control a widget mirrors.
constexpr const char* kControlProperty = "updControl";

TControl* ControlOfWidget(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        const QVariant v = w->property(kControlProperty);
        if (v.isValid()) return reinterpret_cast<TControl*>(v.value<quintptr>());
        if (w->isWindow()) break;
    }
    return nullptr;
}

// Memo lines as the widget shows them (LF between lines) and back.
QString LinesToPlain(const TStringList& lines) {
    QStringList parts;
    for (const std::string& s : lines.Items()) parts << Q(s);
    return parts.join('\n');
}

bool SameLines(const TStringList& lines, const QString& plain) {
    TStringList parsed;
    parsed.SetText(S(plain));
    return parsed == lines;
}

// A caret position in the model's text (CR LF after every line) and in the
// widget's (LF between lines).
int ModelToWidgetPos(const TStringList& lines, int pos) {
    int model = 0, widget = 0;
    for (int i = 0; i < lines.Count(); ++i) {
        const int len = static_cast<int>(Q(lines[i]).size());
        if (pos <= model + len) return widget + (pos - model);
        model += len + 2;
        widget += len + 1;
        if (pos < model) return widget - 1;
    }
    return std::max(0, widget - 1);
}

int WidgetToModelPos(const QString& plain, int pos) {
    int lineBreaks = 0;
    for (int i = 0; i < pos && i < plain.size(); ++i)
        if (plain[i] == '\n') ++lineBreaks;
    return pos + lineBreaks;
}

QPixmap IconPixmap(const plat::HICON& icon, QSize want) {
    if (!icon || icon->Ico.empty()) return {};
    QByteArray bytes(icon->Ico.data(), static_cast<qsizetype>(icon->Ico.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    // The image of the group nearest the wanted size, larger ones preferred
    // over smaller ones, deeper colour over shallower.
    QImage best;
    const int n = std::max(1, reader.imageCount());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QImage img = reader.read();
        if (img.isNull()) continue;
        auto score = [&](const QImage& m) {
            const int side = m.width();
            const int target = std::min(want.width(), want.height());
            const int fit = side <= target ? target - side : 1000 + side - target;
            return fit * 64 - m.depth();
        };
        if (best.isNull() || score(img) < score(best)) best = img;
    }
    if (best.isNull()) {
        QImage whole;
        if (whole.loadFromData(bytes)) best = whole;
    }
    return QPixmap::fromImage(best);
}

// Every image of an icon group, for the window manager to pick the size it shows.
QIcon IconOfGroup(const plat::HICON& icon) {
    QIcon out;
    if (!icon || icon->Ico.empty()) return out;
    QByteArray bytes(icon->Ico.data(), static_cast<qsizetype>(icon->Ico.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    const int n = std::max(1, reader.imageCount());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage img = reader.read();
        if (!img.isNull()) out.addPixmap(QPixmap::fromImage(img));
    }
    return out;
}

// The window flags of a form's border style and icons. A window that belongs
// to another is a dialog to the window manager: only then does it take
// WM_TRANSIENT_FOR and stay above its owner.
Qt::WindowFlags WindowFlagsOf(const TForm* form, bool owned) {
    const TBorderStyle style = form->BorderStyle();
    const unsigned icons = form->BorderIcons();
    const bool tool = style == bsToolWindow || style == bsSizeToolWin;
    const bool sizeable = style == bsSizeable || style == bsSizeToolWin;
    const bool frameless = style == bsNone || !form->TitleBar();
    Qt::WindowFlags flags = tool ? Qt::Tool : (owned ? Qt::Dialog : Qt::Window);
    if (frameless) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (icons & biSystemMenu) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (!tool && style != bsDialog) {
                if (icons & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
                if ((icons & biMaximize) && sizeable) flags |= Qt::WindowMaximizeButtonHint;
            }
            if ((icons & biHelp) && (style == bsDialog || !(icons & (biMinimize | biMaximize))))
                flags |= Qt::WindowContextHelpButtonHint;
        }
    }
    if (form->FormStyle() == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

// The shape of a control's cursor property, or none for the default.
std::optional<Qt::CursorShape> CursorShapeOf(const TControl* c) {
    if (c->Cursor() == crHourGlass) return Qt::WaitCursor;
    if (c->Cursor() == crArrow) return Qt::ArrowCursor;
    return std::nullopt;
}

// ---- the folder chooser ------------------------------------------------------

class QtFolderBrowser : public TFolderBrowser {
public:
    QFileDialog* Dialog = nullptr;
    QLabel* Status = nullptr;
    bool WantOK = true;
    bool OKSet = false;
    // Told of every selection change, the program's own included (as the
    // system's chooser reports a selection made by its owner too).
    std::function<void(const QString& hostPath)> OnSelected;
    int Selecting = 0;

    QPushButton* OKButton() const {
        auto* box = Dialog->findChild<QDialogButtonBox*>();
        if (!box) return nullptr;
        if (QPushButton* b = box->button(QDialogButtonBox::Open)) return b;
        if (QPushButton* b = box->button(QDialogButtonBox::Save)) return b;
        return box->button(QDialogButtonBox::Ok);
    }
    void ApplyOK() {
        if (!OKSet) return;
        if (QPushButton* b = OKButton()) b->setEnabled(WantOK);
    }
    void SetSelection(const std::string& folder) override {
        const std::string host = plat::HostPath(folder);
        if (host.empty()) return;
        QFileInfo info(Q(host));
        if (info.isDir()) {
            Dialog->setDirectory(info.absoluteFilePath());
        } else {
            Dialog->setDirectory(info.absolutePath());
            Dialog->selectFile(info.fileName());
        }
        // A handler that selects again from its selection notice is not told twice.
        if (OnSelected && Selecting == 0) {
            ++Selecting;
            OnSelected(info.absoluteFilePath());
            --Selecting;
        }
    }
    void SetStatusText(const std::string& text) override {
        if (Status) Status->setText(Q(text));
    }
    void EnableOK(bool enable) override {
        WantOK = enable;
        OKSet = true;
        ApplyOK();
    }
};

// ---- the renderer --------------------------------------------------------------

class TQtRenderer;
TQtRenderer* gRenderer = nullptr;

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

// ---- construction ------------------------------------------------------------

TQtRenderer::TQtRenderer(int& argc, char** argv) {
    if (!QApplication::instance()) FOwnedApp = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (QStyle* fusion = QApplication::style(); fusion && fusion->name().compare("fusion", Qt::CaseInsensitive) != 0)
        QApplication::setStyle("Fusion");
    // Message boxes and the folder chooser share the forms' 8-point face.
    TForm* none = nullptr;
    QApplication::setFont(FontFor(none));
    qApp->installEventFilter(this);
    QObject::connect(qApp, &QApplication::focusChanged, this,
                     [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
    gRenderer = this;
}

TQtRenderer::~TQtRenderer() {
    qApp->removeEventFilter(this);
    for (auto& [c, e] : FEntries) const_cast<TControl*>(c)->Peer = nullptr;
    std::vector<QPointer<QWidget>> windows;
    for (auto& [c, e] : FEntries)
        if (dynamic_cast<const TForm*>(c)) windows.push_back(e.Widget);
    FEntries.clear();
    for (Parked& p : FParked)
        if (!p.Form) windows.emplace_back(p.Window.data());
    FParked.clear();
    for (auto& w : windows) delete w.data();
    for (auto& [t, q] : FTimers) {
        t->Peer = nullptr;
        delete q;
    }
    FTimers.clear();
    if (gRenderer == this) gRenderer = nullptr;
    delete FOwnedApp;
}

QFont TQtRenderer::FontFor(const TForm* form) const {
    const QtFontChoice choice = QtFormFont(form);
    QFont f(Q(choice.Family));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(choice.PixelSize);
    return f;
}

// ---- windows -------------------------------------------------------------------

void TQtRenderer::ApplyProgramIcon() {
    // The program's own icon on every window and box (the application's, as
    // the about box shows it), in place of the toolkit's generic one.
    const plat::HICON icon = Application ? Application->Icon : plat::HICON();
    if (icon == FProgramIcon) return;
    FProgramIcon = icon;
    QApplication::setWindowIcon(IconOfGroup(icon));
}

FormWindow* TQtRenderer::EnsureWindow(TForm* form) {
    ApplyProgramIcon();
    if (FormWindow* w = WindowOf(form)) return w;
    auto* w = new FormWindow(form);
    w->setFont(FontFor(form));
    BindWindow(form, w);
    Register(form, w, form);
    ApplyForm(form);
    for (TControl* c : form->Controls()) EnsureBuilt(c);
    ApplyTabOrder(form);
    return w;
}

// The window's ties to its form: its name, its close box and its size.
void TQtRenderer::BindWindow(TForm* form, FormWindow* w) {
    w->Form = form;
    w->setObjectName(Q(form->Name));
    w->OnCloseBox = [this, form] {
        if (!(form->BorderIcons() & biSystemMenu)) return;   // no close box: nothing to press
        if (!form->Enabled()) return;                        // a window that takes no input
        if (FRepainting) return;                             // no handler runs during a copy
        FCore.Call([form] { form->Close(); });
    };
    w->OnUserResize = [this, form](int cw, int ch) {
        if (FApplying || !WidgetOf(form)) return;
        if (cw == form->ClientWidth() && ch == form->ClientHeight()) return;
        const int width = cw + form->NonClientWidth(), height = ch + form->NonClientHeight();
        FCore.Call([form, width, height] { form->Resized(width, height); });
    };
}

void TQtRenderer::Register(TControl* c, QWidget* w, TForm* form) {
    w->setProperty(kControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(c)));
    FEntries[c] = Entry{w, form, ++FSerial, &typeid(*c)};
    c->Peer = w;
}

void TQtRenderer::ApplyForm(TForm* form) {
    FormWindow* w = WindowOf(form);
    if (!w) return;
    ++FApplying;
    w->Applying = true;
    // A window taken over keeps its title until it is painted: the program
    // gives it its own caption right after showing it (a title set in
    // between would be sent, and drawn by the window manager, for nothing).
    const QString title = Q(form->Caption());
    const bool keep = FTakingOver && w->windowTitle() != title;
    if (keep) {
        if (std::find(FTitlePending.begin(), FTitlePending.end(), w) == FTitlePending.end())
            FTitlePending.emplace_back(w);
        PostPending();
    } else {
        FTitlePending.erase(std::remove(FTitlePending.begin(), FTitlePending.end(), w), FTitlePending.end());
        if (w->windowTitle() != title) w->setWindowTitle(title);
    }

    const TBorderStyle style = form->BorderStyle();
    const bool sizeable = style == bsSizeable || style == bsSizeToolWin;
    const Qt::WindowFlags flags = WindowFlagsOf(form, OwnerWindow(form) != nullptr);
    if (flags != w->windowFlags()) {
        const bool visible = w->isVisible();
        w->setWindowFlags(flags);   // hides the window
        if (visible) w->show();
    }

    w->setAttribute(Qt::WA_ShowWithoutActivating, !form->ShowActivated());
    ApplyPopupParent(form, w);
    // A disabled form keeps its window enabled, so that the window still shows
    // its cursor (Qt clears the cursor of a disabled window); its controls
    // take no input.
    w->Client->setEnabled(form->Enabled());
    if (const auto shape = CursorShapeOf(form)) w->setCursor(*shape);
    else w->unsetCursor();

    const bool thin = !form->TitleBar() && style != bsNone;
    const bool frameChanged = thin != w->ThinFrame;
    w->ThinFrame = thin;
    const int frame = w->ThinFrame ? 1 : 0;
    const QSize outer(form->ClientWidth() + 2 * frame, form->ClientHeight() + 2 * frame);
    if (sizeable) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (w->size() != outer) w->resize(outer);
    } else {
        w->setFixedSize(outer);
    }
    w->PlaceClient();
    if (frameChanged) w->update();   // a size change repaints by itself

    // Focus set through the model.
    if (form->ActiveControl && w->isVisible())
        if (QWidget* fw = WidgetOf(form->ActiveControl); fw && !fw->hasFocus() && fw->isEnabled())
            fw->setFocus(Qt::OtherFocusReason);
    w->Applying = false;
    --FApplying;
}

FormWindow* TQtRenderer::OwnerWindow(const TForm* form) const {
    TForm* owner = form->PopupParent();
    FormWindow* ow = owner && owner != form ? WindowOf(owner) : nullptr;
    return ow && ow->isVisible() ? ow : nullptr;
}

void TQtRenderer::ApplyPopupParent(TForm* form, FormWindow* w) {
    FormWindow* ow = OwnerWindow(form);
    if (!ow && !w->windowHandle()) return;
    if (!w->windowHandle()) (void)w->winId();   // makes the native window
    QWindow* want = ow ? ow->windowHandle() : nullptr;
    if (w->windowHandle()->transientParent() != want) w->windowHandle()->setTransientParent(want);
}

void TQtRenderer::PlaceForm(TForm* form, FormWindow* w) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area;
    switch (form->Position()) {
        case poScreenCenter: area = screen->availableGeometry(); break;
        case poDesktopCenter: area = screen->virtualGeometry(); break;
        case poMainFormCenter: {
            TForm* main = Application ? Application->MainForm : nullptr;
            FormWindow* mw = main && main != form ? WindowOf(main) : nullptr;
            area = mw && mw->isVisible() ? mw->frameGeometry() : screen->availableGeometry();
            break;
        }
        default: break;
    }
    int left = form->Left(), top = form->Top();
    if (!area.isNull()) {
        left = area.left() + (area.width() - form->Width()) / 2;
        top = area.top() + (area.height() - form->Height()) / 2;
        form->Left.SetQuiet(left);
        form->Top.SetQuiet(top);
    }
    w->move(left, top);
}

void TQtRenderer::FormShown(TForm* form) {
    // Its own window, hidden a moment ago, stays; else it takes over a parked
    // window of its kind. Any other parked window goes now.
    bool tookOver = false;
    if (Parked* p = ParkedOf(form))
        FParked.erase(FParked.begin() + (p - FParked.data()));
    else if (!WindowOf(form))
        tookOver = TakeOver(form);
    FlushParked();
    FormWindow* w = EnsureWindow(form);
    FTakingOver = tookOver;
    ApplyForm(form);
    FTakingOver = false;
    const Qt::WindowModality modality = form->Modal() ? Qt::ApplicationModal : Qt::NonModal;
    if (w->windowModality() != modality) {
        w->hide();
        w->setWindowModality(modality);
    }
    PlaceForm(form, w);
    ApplyPopupParent(form, w);
    ++FApplying;
    w->show();
    if (form->ShowActivated()) w->activateWindow();
    --FApplying;
    FShownOrder.erase(std::remove(FShownOrder.begin(), FShownOrder.end(), form), FShownOrder.end());
    FShownOrder.push_back(form);

    // The focus as designed: the active control, else the first in tab order.
    QWidget* active = form->ActiveControl ? WidgetOf(form->ActiveControl) : nullptr;
    std::vector<QWidget*> chain;
    CollectTabChain(form, chain);
    QWidget* focus = FirstFocus(
        active, chain, [w](QWidget* c) { return c->isVisibleTo(w) && c->isEnabled(); },
        [](QWidget* c) { return (c->focusPolicy() & Qt::TabFocus) != 0; });
    if (focus) focus->setFocus(focus == active ? Qt::OtherFocusReason : Qt::TabFocusReason);
    Screenshot(w, form->Name.empty() ? form->ClassName() : form->Name);
    FShotSinceShown[form] = true;
}

void TQtRenderer::FormHidden(TForm* form) {
    FShownOrder.erase(std::remove(FShownOrder.begin(), FShownOrder.end(), form), FShownOrder.end());
    FShotSinceShown.erase(form);
    if (FormWindow* w = WindowOf(form); w && !ParkedOf(form)) {
        if (Parkable(form, w)) {
            FParked.push_back(Parked{w, form, FEntries[form].Kind, {}});
            PostPending();
        } else {
            w->hide();
        }
    }
    FCore.CheckRuns();
}

void ForEachControl(TWinControl* parent, const std::function<void(TControl*)>& f) {
    for (TControl* c : parent->Controls()) {
        f(c);
        if (auto* win = dynamic_cast<TWinControl*>(c)) ForEachControl(win, f);
    }
}

// A control whose widget nothing of the program is tied to (no signal of it
// calls a handler): it can serve another control of its kind.
bool DisplayOnly(const TControl* c) {
    return dynamic_cast<const TLabel*>(c) || dynamic_cast<const TImage*>(c) || dynamic_cast<const TPanel*>(c) ||
           dynamic_cast<const TProgressBar*>(c) || dynamic_cast<const TCGauge*>(c);
}

// A window that may stay on the screen a moment after its form is hidden: one
// that never took the focus, holds no modal run and shows only what takes no
// input, each control under a name of its own.
bool TQtRenderer::Parkable(TForm* form, FormWindow* w) const {
    if (!w->isVisible() || form->Modal() || form->ShowActivated() || w->windowModality() != Qt::NonModal) return false;
    bool plain = true;
    std::vector<std::string> names;
    ForEachControl(form, [&](TControl* c) {
        plain = plain && DisplayOnly(c) && !c->Name.empty() && WidgetOf(c);
        names.push_back(c->Name);
    });
    std::sort(names.begin(), names.end());
    return plain && std::adjacent_find(names.begin(), names.end()) == names.end();
}

TQtRenderer::Parked* TQtRenderer::ParkedOf(const TForm* form) {
    if (!form) return nullptr;
    for (Parked& p : FParked)
        if (p.Form == form) return &p;
    return nullptr;
}

// The parked window of a gone form of the same class and name becomes the
// window of `form`, each widget the one of the control of the same name and
// kind in the same place, when the form has exactly those controls. The
// caller applies the form itself.
bool TQtRenderer::TakeOver(TForm* form) {
    for (auto it = FParked.begin(); it != FParked.end(); ++it) {
        Parked& p = *it;
        if (p.Form || !p.Window || !p.Kind || *p.Kind != typeid(*form) || p.Window->objectName() != Q(form->Name))
            continue;
        std::vector<std::pair<TControl*, QWidget*>> pairs;
        std::unordered_map<const TControl*, QWidget*> widgetOf;
        bool fits = true;
        ForEachControl(form, [&](TControl* c) {
            auto ch = p.Children.find(c->Name);
            if (!fits || ch == p.Children.end() || !ch->second.Widget || *ch->second.Kind != typeid(*c)) {
                fits = false;
                return;
            }
            QWidget* parent = c->Parent() == form ? p.Window->Client : widgetOf[c->Parent()];
            if (ch->second.Widget->parentWidget() != parent) fits = false;
            widgetOf[c] = ch->second.Widget;
            pairs.emplace_back(c, ch->second.Widget);
        });
        if (!fits || pairs.size() != p.Children.size()) continue;
        FormWindow* w = p.Window;
        FParked.erase(it);
        BindWindow(form, w);
        Register(form, w, form);
        for (auto& [c, cw] : pairs) Register(c, cw, form);
        ApplyTabOrder(form);
        // The controls show the form's state when the window is next painted:
        // the program sets their texts and bar right after showing the form,
        // and what ends as it was needs no paint.
        FDeferredForms.push_back(form);
        PostPending();
        return true;
    }
    return false;
}

// The loop, when it next runs, hides the parked windows and sets the titles
// kept back.
void TQtRenderer::PostPending() {
    if (std::exchange(FFlushPosted, true)) return;
    QTimer::singleShot(0, this, [this] {
        FFlushPosted = false;
        FlushParked();
        ApplyDeferred();
    });
}

// The windows taken over show their forms' state: their titles and controls.
void TQtRenderer::ApplyDeferred() {
    std::vector<QPointer<FormWindow>> pending;
    pending.swap(FTitlePending);
    for (const QPointer<FormWindow>& w : pending)
        if (w && w->Form && w->windowTitle() != Q(w->Form->Caption())) w->setWindowTitle(Q(w->Form->Caption()));
    if (FDeferredForms.empty()) return;
    std::vector<TForm*> forms;
    forms.swap(FDeferredForms);
    for (TForm* form : forms)
        if (WindowOf(form)) ForEachControl(form, [this](TControl* c) { Apply(c); });
}

// The parked windows go from the screen now; those of gone forms for good.
void TQtRenderer::FlushParked() {
    if (FParked.empty()) return;
    std::vector<Parked> parked;
    parked.swap(FParked);
    for (Parked& p : parked) {
        if (!p.Window) continue;
        if (p.Form) p.Window->hide();
        else Forget(p.Window);
    }
}

void TQtRenderer::Forget(QWidget* w) {
    if (!w) return;
    w->hide();
    w->blockSignals(true);
    w->setProperty(kControlProperty, QVariant());
    for (QWidget* child : w->findChildren<QWidget*>()) {
        child->blockSignals(true);
        child->setProperty(kControlProperty, QVariant());
    }
    w->deleteLater();
}

void TQtRenderer::FormDestroyed(TForm* form) {
    FDeferredForms.erase(std::remove(FDeferredForms.begin(), FDeferredForms.end(), form), FDeferredForms.end());
    FCore.FormDestroyed(form);
    FShownOrder.erase(std::remove(FShownOrder.begin(), FShownOrder.end(), form), FShownOrder.end());
    FShotSinceShown.erase(form);
    QPointer<QWidget> window;
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        if (it->second.Form == form) {
            if (it->first == form) window = it->second.Widget;
            const_cast<TControl*>(it->first)->Peer = nullptr;
            it = FEntries.erase(it);
        } else {
            ++it;
        }
    }
    if (auto* fw = static_cast<FormWindow*>(window.data())) {
        fw->Form = nullptr;
        if (Parked* p = ParkedOf(form)) {
            // Still shown, free for the next form of its kind.
            p->Form = nullptr;
            fw->OnCloseBox = nullptr;
            fw->OnUserResize = nullptr;
            fw->setProperty(kControlProperty, QVariant());
        } else {
            Forget(fw);
        }
    }
    FCore.CheckRuns();
}

// ---- controls ------------------------------------------------------------------

QWidget* TQtRenderer::ContainerOf(TControl* c) {
    if (auto* form = dynamic_cast<TForm*>(c)) {
        FormWindow* w = WindowOf(form);
        return w ? w->Client : nullptr;
    }
    return WidgetOf(c);
}

QWidget* TQtRenderer::EnsureBuilt(TControl* c) {
    if (QWidget* w = WidgetOf(c)) return w;
    TWinControl* parent = c->Parent();
    if (!parent || dynamic_cast<TForm*>(c)) return nullptr;
    TForm* form = c->ParentForm();
    if (!form || !WindowOf(form)) return nullptr;
    if (!dynamic_cast<TForm*>(parent) && !EnsureBuilt(parent)) return nullptr;
    QWidget* container = ContainerOf(parent);
    if (!container) return nullptr;
    QWidget* w = Create(c, container);
    Register(c, w, form);
    w->setObjectName(Q(c->Name));
    ++FApplying;
    if (dynamic_cast<TTabSheet*>(c)) SyncTabs(dynamic_cast<TPageControl*>(parent));
    else w->show();
    --FApplying;
    Apply(c);
    if (auto* win = dynamic_cast<TWinControl*>(c))
        for (TControl* child : win->Controls()) EnsureBuilt(child);
    if (auto* pc = dynamic_cast<TPageControl*>(c)) {
        SyncTabs(pc);
        Apply(pc);
    }
    return w;
}

// One widget per control kind; the user's input on it reaches the model
// through FCore, never while the model is being written to the widget.
QWidget* TQtRenderer::Create(TControl* c, QWidget* parent) {
    if (dynamic_cast<TLabel*>(c)) return CreateLabel(parent, true);
    if (dynamic_cast<TImage*>(c)) return CreateLabel(parent, false);
    if (auto* b = dynamic_cast<TButton*>(c)) return CreateButton(b, parent);
    if (auto* e = dynamic_cast<TEdit*>(c)) return CreateEdit(e, parent);
    if (auto* m = dynamic_cast<TMemo*>(c)) return CreateMemo(m, parent);
    if (auto* cb = dynamic_cast<TCheckBox*>(c)) return CreateCheckBox(cb, parent);
    if (auto* co = dynamic_cast<TComboBox*>(c)) return CreateComboBox(co, parent);
    if (auto* g = dynamic_cast<TRadioGroup*>(c)) return CreateRadioGroup(g, parent);
    if (auto* pc = dynamic_cast<TPageControl*>(c)) return CreatePageControl(pc, parent);
    if (dynamic_cast<TPanel*>(c)) return new PanelWidget(parent);
    if (dynamic_cast<TTabSheet*>(c)) return new QWidget(parent);
    if (dynamic_cast<TProgressBar*>(c)) return new ProgressBarWidget(parent);
    if (dynamic_cast<TCGauge*>(c)) return new GaugeWidget(parent);
    return new QWidget(parent);   // a control kind this renderer does not draw
}

QWidget* TQtRenderer::CreateLabel(QWidget* parent, bool text) {
    auto* w = new QLabel(parent);
    w->setFocusPolicy(Qt::NoFocus);
    if (text) {
        w->setTextFormat(Qt::PlainText);
        w->setMargin(0);
        w->setContentsMargins(0, 0, 0, 0);
    }
    return w;
}

QWidget* TQtRenderer::CreateButton(TButton* b, QWidget* parent) {
    auto* w = new QPushButton(parent);
    w->setAutoDefault(false);   // Enter goes to the form, which picks the button
    QObject::connect(w, &QPushButton::clicked, this, [this, b] { FCore.Call([b] { b->Click(); }); });
    return w;
}

QWidget* TQtRenderer::CreateEdit(TEdit* e, QWidget* parent) {
    auto* w = new QLineEdit(parent);
    QObject::connect(w, &QLineEdit::textEdited, this, [this, e](const QString& text) {
        if (FApplying) return;
        e->Text.SetQuiet(S(text));
        FCore.Call([e] {
            if (e->OnChange) e->OnChange(e);
        });
    });
    return w;
}

QWidget* TQtRenderer::CreateMemo(TMemo* m, QWidget* parent) {
    auto* w = new QPlainTextEdit(parent);
    w->setTabChangesFocus(true);
    QObject::connect(w, &QPlainTextEdit::textChanged, this, [this, m, w] {
        if (FApplying) return;
        const QString plain = w->toPlainText();
        if (SameLines(m->Lines, plain)) return;
        ++FApplying;   // the model's change notice must not rewrite what the user typed
        FCore.Call([m, &plain] { m->Lines.SetText(S(plain)); });
        --FApplying;
    });
    QObject::connect(w, &QPlainTextEdit::cursorPositionChanged, this, [this, m, w] {
        if (FApplying) return;
        m->SelStart.SetQuiet(WidgetToModelPos(w->toPlainText(), w->textCursor().position()));
    });
    return w;
}

QWidget* TQtRenderer::CreateCheckBox(TCheckBox* cb, QWidget* parent) {
    auto* w = new QCheckBox(parent);
    QObject::connect(w, &QCheckBox::clicked, this, [this, cb](bool checked) {
        cb->Checked.SetQuiet(checked);
        FCore.Call([cb] { cb->Click(); });
    });
    return w;
}

QWidget* TQtRenderer::CreateComboBox(TComboBox* co, QWidget* parent) {
    auto* w = new QComboBox(parent);
    w->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(w, &QComboBox::activated, this, [this, co](int index) {
        if (FApplying) return;
        FCore.Call([co, index] {
            co->SetItemIndex(index);
            if (co->OnChange) co->OnChange(co);
        });
    });
    return w;
}

QWidget* TQtRenderer::CreateRadioGroup(TRadioGroup* g, QWidget* parent) {
    auto* w = new QGroupBox(parent);
    auto* group = new QButtonGroup(w);
    group->setObjectName("buttons");
    QObject::connect(group, &QButtonGroup::idClicked, this, [this, g](int id) {
        if (FApplying) return;
        FCore.Call([g, id] {
            g->SetItemIndex(id);
            g->Click();
        });
    });
    return w;
}

QWidget* TQtRenderer::CreatePageControl(TPageControl* pc, QWidget* parent) {
    auto* w = new QTabWidget(parent);
    QObject::connect(w, &QTabWidget::currentChanged, this, [this, pc, w](int index) {
        if (FApplying || index < 0) return;
        // The tab's sheet, by its place among the sheets.
        QWidget* page = w->widget(index);
        for (int i = 0; i < pc->PageCount(); ++i)
            if (WidgetOf(pc->Pages(i)) == page) {
                FCore.Call([pc, i] { pc->ActivePageIndex.SetQuiet(i); });
                break;
            }
    });
    return w;
}

void TQtRenderer::ControlChanged(TControl* control) {
    // A shown window changes (the main window shows the update's result): no
    // parked window stays above it. A form still being made has no window yet.
    if (!FParked.empty()) {
        TForm* of = dynamic_cast<TForm*>(control);
        if (!of) of = control->ParentForm();
        if (of && !ParkedOf(of))
            if (FormWindow* ow = WindowOf(of); ow && ow->isVisible()) FlushParked();
    }
    if (auto* form = dynamic_cast<TForm*>(control)) {
        ApplyForm(form);
        FCore.CheckRuns();
        return;
    }
    if (!FDeferredForms.empty() && WidgetOf(control) &&
        std::find(FDeferredForms.begin(), FDeferredForms.end(), control->ParentForm()) != FDeferredForms.end())
        return;   // shown with the rest of its form
    QWidget* w = WidgetOf(control);
    if (!w) {
        EnsureBuilt(control);
        if (TForm* form = control->ParentForm(); form && WidgetOf(control)) ApplyTabOrder(form);
        return;
    }
    // A control given another parent moves to that parent's widget.
    TWinControl* parent = control->Parent();
    QWidget* container = parent ? (dynamic_cast<TForm*>(parent) ? ContainerOf(parent) : EnsureBuilt(parent)) : nullptr;
    if (!dynamic_cast<TTabSheet*>(control) && container != w->parentWidget()) {
        if (!container) {
            w->hide();
            return;
        }
        w->setParent(container);
        if (TForm* form = control->ParentForm()) FEntries[control].Form = form;
    }
    Apply(control);
}

void TQtRenderer::ControlDestroyed(TControl* control) {
    auto it = FEntries.find(control);
    if (it == FEntries.end()) return;
    QPointer<QWidget> w = it->second.Widget;
    const Entry entry = it->second;
    FEntries.erase(it);
    control->Peer = nullptr;
    // The widget of a parked window stays as it is, for a control of the next
    // form of its kind.
    if (Parked* p = ParkedOf(entry.Form); p && w && entry.Form != control) {
        w->setProperty(kControlProperty, QVariant());
        p->Children[control->Name] = Parked::Child{w, entry.Kind};
        return;
    }
    // A tab sheet's widget is owned by the tab widget's stack; deleting it
    // later removes the tab.
    Forget(w.data());
}

void TQtRenderer::ApplyCommon(TControl* c, QWidget* w) {
    if (!dynamic_cast<TTabSheet*>(c)) {
        w->setGeometry(c->Left(), c->Top(), std::max(0, c->Width()), std::max(0, c->Height()));
        w->setHidden(!c->Visible());
    }
    w->setEnabled(c->Enabled());
    if (const auto shape = CursorShapeOf(c)) w->setCursor(*shape);
    else if (w->testAttribute(Qt::WA_SetCursor)) w->unsetCursor();
    w->setToolTip(c->ShowHint() ? Q(c->Hint()) : QString());
    if (c->FontBold()) {
        QFont f;
        f.setBold(true);
        w->setFont(f);
    } else if (w->font().bold() && w->parentWidget() && !w->parentWidget()->font().bold()) {
        w->setFont(QFont());
    }
    const bool focusable = dynamic_cast<TButton*>(c) || dynamic_cast<TEdit*>(c) || dynamic_cast<TMemo*>(c) ||
                           dynamic_cast<TCheckBox*>(c) || dynamic_cast<TComboBox*>(c) ||
                           dynamic_cast<TPageControl*>(c);
    if (focusable) w->setFocusPolicy(c->TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TQtRenderer::ApplyLabel(TLabel* l, QLabel* w) {
    const QString text = Q(l->Caption());
    if (w->text() != text) w->setText(text);
    Qt::Alignment h = Qt::AlignLeft;
    if (l->Alignment() == taRightJustify) h = Qt::AlignRight;
    else if (l->Alignment() == taCenter) h = Qt::AlignHCenter;
    if (w->alignment() != (h | Qt::AlignTop)) w->setAlignment(h | Qt::AlignTop);
    if (w->wordWrap() != l->WordWrap()) w->setWordWrap(l->WordWrap());

    // Measure with the font the label draws with (bold included). An empty
    // caption measures as one blank: a line high, a blank wide.
    const QFontMetrics fm(w->font());
    const QString measured = text.isEmpty() ? QStringLiteral(" ") : text;
    const int flags = Qt::TextExpandTabs | (l->WordWrap() ? Qt::TextWordWrap : 0);
    const TLabelBounds b = LayOutLabel(*l, fm.height(), [&](int wrapWidth) {
        // Measured once for each text, font and width (a window shown again
        // and again measures the same captions).
        QString key = w->font().key();
        key += QChar(0);
        key += QString::number(flags) + ' ' + QString::number(wrapWidth);
        key += QChar(0);
        key += measured;
        if (auto it = FExtents.find(key); it != FExtents.end()) return it->second;
        TTextExtent extent;
        if (wrapWidth > 0) {
            const QRect r = fm.boundingRect(QRect(0, 0, wrapWidth, 1 << 20), flags, measured);
            extent = TTextExtent{r.width(), r.height()};
        } else {
            // The wider of the laid-out box and the summed advances of the widest line.
            const QRect r = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), flags, measured);
            int width = r.width();
            for (const QString& line : measured.split('\n')) width = std::max(width, fm.horizontalAdvance(line));
            extent = TTextExtent{width, r.height()};
        }
        if (FExtents.size() >= 512) FExtents.clear();
        FExtents.emplace(std::move(key), extent);
        return extent;
    });
    w->setGeometry(b.Left, b.Top, b.Width, b.Height);
}

void TQtRenderer::ApplyRadioGroup(TRadioGroup* g, QGroupBox* w) {
    w->setTitle(Q(g->Caption()));
    auto* group = w->findChild<QButtonGroup*>("buttons");
    QList<QAbstractButton*> buttons = group->buttons();
    const int n = g->Items.Count();
    bool same = buttons.size() == n;
    for (int i = 0; same && i < n; ++i) same = buttons[i]->text() == Q(g->Items[i]);
    if (!same) {
        for (QAbstractButton* b : buttons) {
            group->removeButton(b);
            delete b;
        }
        for (int i = 0; i < n; ++i) {
            auto* b = new QRadioButton(Q(g->Items[i]), w);
            // A tight gap between the circle and the text, as the designs' narrow groups expect.
            b->setStyleSheet("QRadioButton { spacing: 3px; }");
            b->setObjectName(Q(g->Name + "_" + std::to_string(i)));
            b->setFocusPolicy(g->TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
            group->addButton(b, i);
            b->show();
        }
        buttons = group->buttons();
    }
    // Items laid out in columns, spread evenly over the space below the caption.
    const int columns = std::max(1, g->Columns());
    const int rows = std::max(1, (n + columns - 1) / columns);
    const QFontMetrics fm(w->font());
    // Inside the frame as this style draws it (its title above or on the
    // frame's top line), so that no button is cut by the frame.
    QStyleOptionGroupBox opt;
    opt.initFrom(w);
    opt.text = w->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = w->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | (opt.text.isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
    const QRect inside = w->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, w);
    const int top = std::max(fm.height() + 2, inside.top() + 1), bottom = 4, side = 4;
    const int rowHeight = std::max(fm.height() + 4, (g->Height() - top - bottom) / rows);
    const int colWidth = std::max(1, (g->Width() - 2 * side) / columns);
    for (int i = 0; i < buttons.size(); ++i) {
        const int col = i / rows, row = i % rows;
        const int y = top + row * rowHeight + (rowHeight - (fm.height() + 4)) / 2;
        buttons[i]->setGeometry(side + col * colWidth, y, colWidth, fm.height() + 4);
    }
    group->setExclusive(false);
    for (int i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == g->ItemIndex());
    group->setExclusive(true);
}

void TQtRenderer::SyncTabs(TPageControl* pc) {
    auto* tabs = qobject_cast<QTabWidget*>(WidgetOf(pc));
    if (!tabs) return;
    ++FApplying;
    for (int i = 0; i < pc->PageCount(); ++i) {
        TTabSheet* sheet = pc->Pages(i);
        QWidget* page = WidgetOf(sheet);
        if (!page) continue;
        const int at = tabs->indexOf(page);
        if (at != i) {
            if (at >= 0) tabs->removeTab(at);
            tabs->insertTab(std::min(i, tabs->count()), page, Q(sheet->Caption()));
        }
    }
    --FApplying;
}

// Writes the model's state of a control to its widget: what every control
// has, then what its kind has, then the focus given through the model.
void TQtRenderer::Apply(TControl* c) {
    QWidget* w = WidgetOf(c);
    if (!w) return;
    ++FApplying;
    ApplyCommon(c, w);
    if (auto* l = dynamic_cast<TLabel*>(c)) ApplyLabel(l, static_cast<QLabel*>(w));
    else if (auto* b = dynamic_cast<TButton*>(c)) ApplyButton(b, static_cast<QPushButton*>(w));
    else if (auto* e = dynamic_cast<TEdit*>(c)) ApplyEdit(e, static_cast<QLineEdit*>(w));
    else if (auto* m = dynamic_cast<TMemo*>(c)) ApplyMemo(m, static_cast<QPlainTextEdit*>(w));
    else if (auto* cb = dynamic_cast<TCheckBox*>(c)) ApplyCheckBox(cb, static_cast<QCheckBox*>(w));
    else if (auto* im = dynamic_cast<TImage*>(c)) ApplyImage(im, static_cast<QLabel*>(w));
    else if (auto* co = dynamic_cast<TComboBox*>(c)) ApplyComboBox(co, static_cast<QComboBox*>(w));
    else if (auto* g = dynamic_cast<TRadioGroup*>(c)) ApplyRadioGroup(g, static_cast<QGroupBox*>(w));
    else if (auto* pc = dynamic_cast<TPageControl*>(c)) ApplyPageControl(pc, static_cast<QTabWidget*>(w));
    else if (auto* sheet = dynamic_cast<TTabSheet*>(c)) ApplyTabSheet(sheet, w);
    else if (auto* p = dynamic_cast<TPanel*>(c)) ApplyPanel(p, static_cast<PanelWidget*>(w));
    else if (auto* pb = dynamic_cast<TProgressBar*>(c)) ApplyProgressBar(pb, static_cast<ProgressBarWidget*>(w));
    else if (auto* gauge = dynamic_cast<TCGauge*>(c)) ApplyGauge(gauge, static_cast<GaugeWidget*>(w));
    // Focus given through the model.
    if (TForm* form = c->ParentForm(); form && form->ActiveControl == c && w->isVisible() && !w->hasFocus())
        w->setFocus(Qt::OtherFocusReason);
    --FApplying;
}

void TQtRenderer::ApplyButton(TButton* b, QPushButton* w) {
    w->setText(Q(b->Caption()));
    w->setDefault(b->Default());
    QIcon icon;
    if (auto* bb = dynamic_cast<TBitBtn*>(b)) {
        static const std::map<std::string, QStyle::StandardPixmap> glyphs = {
            {"ok", QStyle::SP_DialogOkButton},       {"cancel", QStyle::SP_DialogCancelButton},
            {"close", QStyle::SP_DialogCloseButton}, {"go", QStyle::SP_ArrowRight},
            {"help", QStyle::SP_DialogHelpButton},
        };
        if (auto it = glyphs.find(bb->Glyph()); it != glyphs.end()) icon = w->style()->standardIcon(it->second);
    }
    w->setIcon(icon);
    w->setIconSize(QSize(16, 16));
}

void TQtRenderer::ApplyEdit(TEdit* e, QLineEdit* w) {
    if (w->text() != Q(e->Text())) w->setText(Q(e->Text()));
    w->setReadOnly(e->ReadOnly());
}

void TQtRenderer::ApplyMemo(TMemo* m, QPlainTextEdit* w) {
    if (!SameLines(m->Lines, w->toPlainText())) w->setPlainText(LinesToPlain(m->Lines));
    w->setReadOnly(m->ReadOnly());
    // A read-only memo still shows its caret and can be walked with the keys.
    if (m->ReadOnly()) w->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    w->setLineWrapMode(m->WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    const TScrollStyle ss = m->ScrollBars();
    w->setVerticalScrollBarPolicy(ss == ssVertical || ss == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    w->setHorizontalScrollBarPolicy(ss == ssHorizontal || ss == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int pos = std::min(ModelToWidgetPos(m->Lines, m->SelStart()), static_cast<int>(w->toPlainText().size()));
    if (w->textCursor().position() != pos) {
        QTextCursor cur = w->textCursor();
        cur.setPosition(pos);
        w->setTextCursor(cur);
    }
}

void TQtRenderer::ApplyCheckBox(TCheckBox* cb, QCheckBox* w) {
    w->setText(Q(cb->Caption()));
    w->setChecked(cb->Checked());
    // The box and its caption stay whole where this style draws wider than
    // the design allowed.
    if (w->sizeHint().width() > w->width()) w->resize(w->sizeHint().width(), w->height());
}

void TQtRenderer::ApplyImage(TImage* im, QLabel* w) {
    const QPixmap pm = IconPixmap(im->Picture(), QSize(std::max(1, im->Width()), std::max(1, im->Height())));
    w->setPixmap(pm);
    w->setScaledContents(im->Stretch());
    w->setAlignment(im->Center() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    if (!im->Picture()) w->clear();
}

void TQtRenderer::ApplyComboBox(TComboBox* co, QComboBox* w) {
    const bool editable = co->Style() == csDropDown;
    if (w->isEditable() != editable) w->setEditable(editable);
    bool same = w->count() == co->Items.Count();
    for (int i = 0; same && i < w->count(); ++i) same = w->itemText(i) == Q(co->Items[i]);
    if (!same) {
        w->clear();
        for (const std::string& s : co->Items.Items()) w->addItem(Q(s));
    }
    if (w->currentIndex() != co->ItemIndex()) w->setCurrentIndex(co->ItemIndex());
    if (editable && w->currentText() != Q(co->Text())) w->setEditText(Q(co->Text()));
    if (editable && w->lineEdit()) {
        // The typed text: an editable box's line edit is made when it becomes editable.
        w->lineEdit()->disconnect(this);
        QObject::connect(w->lineEdit(), &QLineEdit::textEdited, this, [this, co](const QString& text) {
            if (FApplying) return;
            FCore.Call([co, text] {
                co->SetText(S(text));
                if (co->OnChange) co->OnChange(co);
            });
        });
    }
}

void TQtRenderer::ApplyPageControl(TPageControl* pc, QTabWidget* w) {
    if (TTabSheet* sheet = pc->ActivePage())
        if (QWidget* page = WidgetOf(sheet); page && w->currentWidget() != page) w->setCurrentWidget(page);
}

void TQtRenderer::ApplyTabSheet(TTabSheet* sheet, QWidget* w) {
    auto* tabs = qobject_cast<QTabWidget*>(WidgetOf(sheet->PageControl()));
    if (!tabs) return;
    const int at = tabs->indexOf(w);
    if (at < 0) return;
    tabs->setTabText(at, Q(sheet->Caption()));
    tabs->setTabVisible(at, sheet->Visible());
}

void TQtRenderer::ApplyPanel(TPanel* p, PanelWidget* w) {
    w->Caption = Q(p->Caption());
    w->Bold = p->FontBold();
    const TBevelCut outer = p->BevelOuter(), inner = p->BevelInner();
    const int lines = (outer != bvNone) + (inner != bvNone);
    const TBevelCut look = outer != bvNone ? outer : inner;
    if (lines == 0) {
        w->setFrameStyle(QFrame::NoFrame);
    } else {
        w->setFrameStyle(QFrame::Panel | (look == bvLowered ? QFrame::Sunken : QFrame::Raised));
        w->setLineWidth(lines);
    }
    w->update();
}

void TQtRenderer::ApplyProgressBar(TProgressBar* pb, ProgressBarWidget* w) {
    w->SetValue(pb->Min(), std::max(pb->Min(), pb->Max()), pb->Position());
}

void TQtRenderer::ApplyGauge(TCGauge* gauge, GaugeWidget* w) {
    w->Percent = gauge->PercentDone();
    w->ShowText = gauge->ShowText();
    w->update();
}

// ---- tab order and keys ------------------------------------------------------

void TQtRenderer::CollectTabChain(TWinControl* parent, std::vector<QWidget*>& chain) {
    const auto serialOf = [this](const TControl* c) {
        auto it = FEntries.find(c);
        return it == FEntries.end() ? 0 : it->second.Serial;
    };
    for (TControl* c : TabOrdered(*parent, serialOf)) {
        QWidget* w = WidgetOf(c);
        if (!w) continue;
        if (dynamic_cast<TRadioGroup*>(c)) {
            if (auto* group = w->findChild<QButtonGroup*>("buttons"))
                for (QAbstractButton* b : group->buttons()) chain.push_back(b);
            continue;
        }
        if (dynamic_cast<TPageControl*>(c)) chain.push_back(w);
        if (auto* win = dynamic_cast<TWinControl*>(c)) {
            CollectTabChain(win, chain);
            continue;
        }
        if (auto* box = qobject_cast<QComboBox*>(w); box && box->isEditable() && box->lineEdit()) {
            chain.push_back(w);
            continue;
        }
        if (w->focusPolicy() != Qt::NoFocus) chain.push_back(w);
    }
}

void TQtRenderer::ApplyTabOrder(TForm* form) {
    std::vector<QWidget*> chain;
    CollectTabChain(form, chain);
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TQtRenderer::FocusChanged(QWidget*, QWidget* now) {
    if (!now) return;
    TControl* c = ControlOfWidget(now);
    if (!c || dynamic_cast<TForm*>(c)) return;
    TForm* form = c->ParentForm();
    if (form && form->ActiveControl != c) form->ActiveControl = c;
}

bool TQtRenderer::MouseEvent(QWidget* widget, QMouseEvent* me) {
    if (me->button() != Qt::LeftButton) return false;
    // The control under the mouse: the widget itself or the control it is part of.
    const QVariant v = widget->property(kControlProperty);
    TControl* c = v.isValid() ? reinterpret_cast<TControl*>(v.value<quintptr>()) : nullptr;
    if (!c && !widget->isWindow()) c = ControlOfWidget(widget);
    if (!c || dynamic_cast<TForm*>(c) || !c->EnabledOnForm()) return false;
    if (me->type() == QEvent::MouseButtonDblClick) {
        FReleaseEndsDblClick = true;
        if (!c->OnDblClick) return false;
        FCore.Call([c] { c->DblClick(); });
        return false;   // the widget still sees it (a memo selects the word)
    }
    // A click on a control that Qt gives no click of its own (a label, an
    // image, a panel): pressed and released over it.
    if (std::exchange(FReleaseEndsDblClick, false)) return false;
    if (me->type() == QEvent::MouseButtonRelease && c->OnClick &&
        (dynamic_cast<TLabel*>(c) || dynamic_cast<TImage*>(c) || dynamic_cast<TPanel*>(c)) &&
        widget->rect().contains(me->position().toPoint())) {
        FCore.Call([c] { c->Click(); });
    }
    return false;
}

bool TQtRenderer::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (FRepainting) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::Shortcut:
                if (!TakesInputWhileBusy(widget, event)) return true;
                break;
            default: break;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        FReleaseEndsDblClick = false;   // a new click
        return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseButtonRelease) {
        // A mouse event the widget under the mouse does not take travels up
        // to its parents as copies: only the widget it was sent to counts, the
        // one without a child at that place.
        auto* me = static_cast<QMouseEvent*>(event);
        if (widget->childAt(me->position().toPoint())) return false;
        return MouseEvent(widget, me);
    }
    if (event->type() != QEvent::KeyPress) return false;
    // Enter and Esc reach the form when the focused control leaves them: a
    // key the control does not use travels up to the window (a memo keeps
    // Enter for a new line, an edit passes it on).
    auto* window = dynamic_cast<FormWindow*>(widget);
    if (!window || !window->Form) return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    uint16_t key = 0;
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) key = VK_RETURN;
    else if (ke->key() == Qt::Key_Escape) key = VK_ESCAPE;
    if (!key) return false;
    TShiftState shift;
    shift.Shift = ke->modifiers() & Qt::ShiftModifier;
    shift.Ctrl = ke->modifiers() & Qt::ControlModifier;
    shift.Alt = ke->modifiers() & Qt::AltModifier;
    TForm* form = window->Form;
    if (!form->Enabled()) return true;   // a window that takes no input
    bool used = false;
    FCore.Call([&] { used = form->KeyDown(key, shift); });
    return used;
}

// ---- runs ----------------------------------------------------------------------

void TQtRenderer::RunModal(TForm* form) {
    FlushParked();
    ApplyDeferred();
    FormWindow* w = EnsureWindow(form);
    if (w->windowModality() != Qt::ApplicationModal) {
        const bool visible = w->isVisible();
        w->hide();
        w->setWindowModality(Qt::ApplicationModal);
        if (visible) w->show();
    }
    if (!w->isVisible()) FormShown(form);
    if (!FShotSinceShown[form]) Screenshot(w, form->Name.empty() ? form->ClassName() : form->Name);
    FShotSinceShown[form] = false;

    RunEvents(form);
}

void TQtRenderer::RunLoop() { RunEvents(nullptr); }

void TQtRenderer::RunEvents(TForm* form) {
    FlushParked();
    ApplyDeferred();
    QEventLoop loop;
    QtRun run;
    run.Form = form;
    run.Loop = &loop;
    FCore.BeginRun(run);
    // The modal result is a plain field: look at it after every event the
    // renderer hands to the model, and now and then in case code outside an
    // event set it.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &run] {
        if (FCore.RunDone(run)) run.Loop->quit();
    });
    poll.start();
    while (!FCore.RunDone(run)) loop.exec();
    FCore.EndRun(run);
}

void TQtRenderer::ProcessMessages() {
    FlushParked();
    ApplyDeferred();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    FCore.CheckRuns();
}

// The program repaints a window while it works without returning to its
// event loop (a copy, between blocks). Meanwhile every window is painted,
// moved and sized, and a window that takes input can still be read: scrolled
// and its text selected (the reason document during a long copy). No handler
// of the program runs (no click, key, close or timer: see
// TakesInputWhileBusy), so the work in progress is never re-entered; input
// that would run one is dropped, not kept for later.
//
// What changed in the window is painted now, and only that: a window taken
// over shows its form's state from here on (see TakeOver), and a run of
// small copies that leaves the bar where it was paints nothing.
void TQtRenderer::Repaint(TForm* form) {
    FormWindow* w = WindowOf(form);
    if (!w || !w->isVisible()) return;
    FlushParked();
    ApplyDeferred();
    if (FRepainting) {
        w->repaint();
        return;
    }
    ++FRepainting;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(w, QEvent::UpdateRequest);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --FRepainting;
}

// Input a window takes while the program works: only what reads it. Its
// scroll bars, and the mouse, wheel and keys of a read-only text (scrolling,
// selecting, moving through it; not Enter, Esc or Tab, which go to the form),
// in a window whose form takes input. Everything else could run a handler
// (even a wheel: over a combo box it picks another item).
bool TQtRenderer::TakesInputWhileBusy(QWidget* widget, QEvent* event) const {
    auto* window = dynamic_cast<FormWindow*>(widget->window());
    if (!window || !window->Form || !window->Form->Enabled()) return false;
    if (qobject_cast<QScrollBar*>(widget)) return true;
    QWidget* text = qobject_cast<QPlainTextEdit*>(widget) ? widget : widget->parentWidget();
    auto* memo = qobject_cast<QPlainTextEdit*>(text);
    if (!memo || !memo->isReadOnly() || (widget != memo && widget != memo->viewport())) return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape && key != Qt::Key_Tab &&
               key != Qt::Key_Backtab;
    }
    return true;
}

// ---- timers --------------------------------------------------------------------

void TQtRenderer::TimerChanged(TTimer* timer) {
    QTimer*& q = FTimers[timer];
    if (!q) {
        q = new QTimer();
        timer->Peer = q;
        QObject::connect(q, &QTimer::timeout, this, [this, timer] {
            if (FRepainting) return;   // no handler runs during a copy; the next tick comes
            FCore.Call([timer] { timer->Tick(); });
        });
    }
    q->setInterval(static_cast<int>(std::min<unsigned>(timer->Interval(), 0x7fffffff)));
    if (timer->Enabled() && timer->Interval() > 0) {
        if (!q->isActive()) q->start();
    } else {
        q->stop();
    }
}

void TQtRenderer::TimerDestroyed(TTimer* timer) {
    auto it = FTimers.find(timer);
    if (it == FTimers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timer->Peer = nullptr;
    FTimers.erase(it);
}

// ---- boxes ---------------------------------------------------------------------

QWidget* TQtRenderer::DialogParent() const {
    // A window whose form is gone (parked, about to go) is nobody's parent.
    if (auto* active = dynamic_cast<FormWindow*>(QApplication::activeWindow());
        active && active->Form && active->isVisible())
        return active;
    for (auto it = FShownOrder.rbegin(); it != FShownOrder.rend(); ++it)
        if (FormWindow* w = WindowOf(*it); w && w->isVisible()) return w;
    return nullptr;
}

// A text that wraps anywhere it is too long for its line: a break
// opportunity (a zero-width space) after every backslash and slash, so that a
// path breaks between its folders, and inside any run of 40 characters without
// another place to break.
QString BreakableText(const QString& text) {
    constexpr QChar kBreak(0x200B);
    constexpr int kLongestRun = 40;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        out += c;
        if (c.isSpace() || c == '-' || c == kBreak) {
            run = 0;
        } else if (c == '\\' || c == '/') {
            out += kBreak;
            run = 0;
        } else if (!c.isHighSurrogate() && ++run >= kLongestRun) {
            out += kBreak;
            run = 0;
        }
    }
    return out;
}

// A message box as the system shows one: the icon its flags name; Esc answers Cancel, or OK
// in a box with only OK; a Yes/No box has no close box and ignores Esc.
class SystemMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool EscapeAnswers = true;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && !EscapeAnswers) return;
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (!EscapeAnswers) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
};

int TQtRenderer::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    FlushParked();
    ApplyDeferred();
    ApplyProgramIcon();
    SystemMessageBox box(DialogParent());
    box.setObjectName("msgbox");
    switch (flags & 0xF0) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::NoIcon); break;
    }
    box.setWindowTitle(Q(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(BreakableText(Q(text)));
    std::vector<std::pair<QPushButton*, int>> answers;
    QPushButton* escape = nullptr;
    auto add = [&](const char* label, QMessageBox::ButtonRole role, int answer) {
        QPushButton* b = box.addButton(QString::fromUtf8(label), role);
        answers.emplace_back(b, answer);
        return b;
    };
    switch (flags & 0xF) {
        case MB_OKCANCEL:
            box.setDefaultButton(add("OK", QMessageBox::AcceptRole, IDOK));
            escape = add("Cancel", QMessageBox::RejectRole, IDCANCEL);
            break;
        case MB_RETRYCANCEL:
            box.setDefaultButton(add("&Retry", QMessageBox::AcceptRole, IDRETRY));
            escape = add("Cancel", QMessageBox::RejectRole, IDCANCEL);
            break;
        case MB_YESNOCANCEL:
            box.setDefaultButton(add("&Yes", QMessageBox::YesRole, IDYES));
            add("&No", QMessageBox::NoRole, IDNO);
            escape = add("Cancel", QMessageBox::RejectRole, IDCANCEL);
            break;
        case MB_YESNO:
            box.setDefaultButton(add("&Yes", QMessageBox::YesRole, IDYES));
            add("&No", QMessageBox::NoRole, IDNO);
            box.EscapeAnswers = false;
            box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                               ~Qt::WindowCloseButtonHint);
            break;
        default:
            escape = add("OK", QMessageBox::AcceptRole, IDOK);
            box.setDefaultButton(escape);
            break;
    }
    if (escape) box.setEscapeButton(escape);
    QTimer::singleShot(0, &box, [this, &box] { Screenshot(&box, "msgbox"); });
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    int result = escape ? answers.back().second : IDNO;
    if (!escape && (flags & 0xF) == MB_OK) result = IDOK;
    for (auto& [b, answer] : answers)
        if (b == clicked) result = answer;
    // A box closed by the program ending answers as with Esc.
    FCore.CheckRuns();
    return result;
}

void TQtRenderer::ShowException(const std::string& title, const std::string& text) {
    MessageBox(text, title, MB_OK);
}

std::optional<std::string> TQtRenderer::BrowseForFolder(TForm* owner, const TFolderRequest& request) {
    FlushParked();
    ApplyDeferred();
    QWidget* parent = owner ? WindowOf(owner) : nullptr;
    if (!parent) parent = DialogParent();
    QFileDialog dialog(parent, Q(request.Title));
    dialog.setObjectName("BrowseForFolder");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);

    // The drives of the prefix in the side bar: the computer's drives, or the
    // desktop above them.
    QList<QUrl> places;
    if (request.DesktopRoot) places << QUrl::fromLocalFile(QDir::homePath());
    for (char d = 'a'; d <= 'z'; ++d) {
        const std::string host = plat::HostPath(std::string(1, d) + ":\\");
        if (!host.empty() && QFileInfo(Q(host)).isDir()) places << QUrl::fromLocalFile(Q(host));
    }
    if (!places.isEmpty()) dialog.setSidebarUrls(places);
    if (!places.isEmpty()) dialog.setDirectory(places.first().toLocalFile());

    QtFolderBrowser browser;
    browser.Dialog = &dialog;
    if (request.StatusLine) {
        browser.Status = new QLabel(&dialog);
        browser.Status->setObjectName("status");
        browser.Status->setTextFormat(Qt::PlainText);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(browser.Status, grid->rowCount(), 0, 1, grid->columnCount());
    }
    auto selectionChanged = [this, &request, &browser](const QString& path) {
        std::string folder;
        if (!path.isEmpty() && QFileInfo(path).isDir()) folder = plat::WinName(S(QFileInfo(path).absoluteFilePath()));
        if (request.OnSelectionChanged) FCore.Call([&] { request.OnSelectionChanged(folder); });
        // The dialog sets its own button's state on a selection change; ours wins.
        QTimer::singleShot(0, browser.Dialog, [&browser] { browser.ApplyOK(); });
    };
    browser.OnSelected = selectionChanged;
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, selectionChanged);
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, selectionChanged);
    // A name typed into the chooser selects that folder too: the program is
    // told, and its OK state wins over the one the dialog sets for the text.
    if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit"))
        QObject::connect(name, &QLineEdit::textEdited, &dialog, [&dialog, selectionChanged](const QString& text) {
            selectionChanged(text.isEmpty() ? dialog.directory().absolutePath() : dialog.directory().absoluteFilePath(text));
        });
    if (request.OnInitialized) FCore.Call([&] { request.OnInitialized(&browser); });
    QTimer::singleShot(0, &dialog, [this, &dialog, &browser] {
        browser.ApplyOK();
        Screenshot(&dialog, "BrowseForFolder");
    });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    const QString host = chosen.isEmpty() ? dialog.directory().absolutePath() : chosen.first();
    FCore.CheckRuns();
    return plat::WinName(S(QFileInfo(host).absoluteFilePath()));
}

// ---- screenshots ---------------------------------------------------------------

void TQtRenderer::Screenshot(QWidget* w, const std::string& name) {
    const char* dir = std::getenv("UPDATER_SCREENSHOT_DIR");
    if (!dir || !*dir || !w) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    const int n = ++FShotCount[name];
    const QString file = QDir(QString::fromLocal8Bit(dir)).filePath(Q(name) + '-' + QString::number(n) + ".png");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w->grab().save(file, "PNG");
}

}  // namespace

// ---- public --------------------------------------------------------------------

std::unique_ptr<TRenderer> MakeQtRenderer(int& argc, char** argv) { return std::make_unique<TQtRenderer>(argc, argv); }

QWidget* QtWidgetOf(const TControl* control) { return gRenderer ? gRenderer->WidgetOf(control) : nullptr; }

QWidget* QtClientAreaOf(const TForm* form) {
    if (!gRenderer) return nullptr;
    FormWindow* w = gRenderer->WindowOf(form);
    return w ? w->Client : nullptr;
}

QtFontChoice QtFormFont(const TForm* form) {
    QtFontChoice choice;
    const TFont font = form ? form->Font : TFont();
    choice.PixelSize = font.Height < 0 ? -font.Height : (font.Height > 0 ? font.Height : 11);
    // The design's face where it is installed, else a face with the same
    // metrics family, else any sans-serif.
    const QStringList families = QFontDatabase::families();
    for (const QString& f : {Q(font.Name), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                             QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")}) {
        if (families.contains(f, Qt::CaseInsensitive)) {
            choice.Family = S(f);
            return choice;
        }
    }
    choice.Family = "Sans Serif";
    return choice;
}

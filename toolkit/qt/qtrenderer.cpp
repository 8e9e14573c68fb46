// The Qt 6 Widgets renderer: one window per form, one widget per control,
// mirrored both ways with the model. This file holds the renderer's life, its
// runs of the event loop, its timers and screenshots; the windows, the reuse
// of hidden windows, the controls, the input and the boxes have files of their
// own (qtprivate.h lists them).
#include "toolkit/qt/qtprivate.h"

#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStyle>
#include <QTimer>

namespace qtr {

TQtRenderer* gRenderer = nullptr;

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

}  // namespace qtr

using qtr::FormWindow;
using qtr::gRenderer;
using qtr::Q;
using qtr::S;
using qtr::TQtRenderer;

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

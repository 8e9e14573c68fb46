// The Qt renderer's top-level windows: one per form, its flags, owner, place
// and icon, showing, hiding and forgetting it.
#include "toolkit/qt/qtprivate.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QScreen>
#include <QWindow>

namespace qtr {

namespace {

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

}  // namespace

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
        w->setMinimumSize(std::max(0, form->MinWidth() - form->NonClientWidth()) + 2 * frame,
                          std::max(0, form->MinHeight() - form->NonClientHeight()) + 2 * frame);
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

// The window a form's window belongs to: its PopupParent's while that is
// shown; else, as on Windows, the main form's window owns every other window,
// so that a box or dialog stays above it and is minimised with it (the window
// manager iconifies a window with the windows transient for it).
FormWindow* TQtRenderer::OwnerWindow(const TForm* form) const {
    TForm* owner = form->PopupParent();
    if (FormWindow* ow = owner && owner != form ? WindowOf(owner) : nullptr; ow && ow->isVisible()) return ow;
    TForm* main = Application ? Application->MainForm : nullptr;
    FormWindow* mw = main && main != form ? WindowOf(main) : nullptr;
    return mw && mw->isVisible() ? mw : nullptr;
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

}  // namespace qtr

// The Qt renderer's input: the tab order, the focus, the clicks Qt does not
// report, Enter and Esc for the form, and what input a window takes while the
// program works.
#include "toolkit/qt/qtprivate.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace qtr {

namespace {

// Alt with a letter (or any printable key) is an access key and nothing else:
// a text field does not take it as typing, whether or not a control of the
// window has that key (a shortcut is handled before the key reaches a widget).
// AltGr, which types characters, comes as Ctrl+Alt or without Alt.
bool IsAccessKeyOnly(const QWidget* widget, const QKeyEvent* ke) {
    const Qt::KeyboardModifiers mods = ke->modifiers();
    if (!(mods & Qt::AltModifier) || (mods & (Qt::ControlModifier | Qt::MetaModifier))) return false;
    if (ke->text().isEmpty() || !ke->text().at(0).isPrint()) return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)) return true;
    const auto* box = qobject_cast<const QComboBox*>(widget);
    return box && box->isEditable();
}

}  // namespace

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
    if (IsAccessKeyOnly(widget, static_cast<QKeyEvent*>(event))) return true;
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

}  // namespace qtr

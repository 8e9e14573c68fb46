#pragma once
// Whether a Qt window shows its texts whole: every visible text measured with
// its widget's own font (plus what the widget's kind draws beside it) fits
// where it is drawn, and every visible widget lies inside its parent.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QWidget>

#include <string>
#include <vector>

namespace qtfit {

// A caption as drawn: a single "&" marks the next letter.
inline QString Plain(QString text) {
    text.remove(QRegularExpression("&(?=[^&])"));
    return text;
}

// Every fault of the window's look, one line each (empty when none).
inline std::vector<std::string> Faults(QWidget* window) {
    std::vector<std::string> found;
    if (!window) return {"no window"};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        const std::string name = w->objectName().toStdString() + " (" + w->metaObject()->className() + ")";
        auto fault = [&](const std::string& what, const QString& text) {
            found.push_back(name + " \"" + text.toStdString() + "\": " + what);
        };
        auto needs = [&](int need, int has, const QString& text) {
            if (need > has) fault("needs " + std::to_string(need) + " px, has " + std::to_string(has), text);
        };
        const QFontMetrics fm(w->font());
        // The parts of a combo box (its popup, its line edit) are its own business.
        QWidget* p = w->parentWidget();
        if (p && !w->isWindow() && !qobject_cast<QComboBox*>(p)) {
            if (!p->rect().contains(w->geometry())) fault("lies outside its parent " + p->objectName().toStdString(), {});
            const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
            if (!window->rect().contains(inWindow)) fault("lies outside its window", {});
        }
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            const QRect c = l->contentsRect();
            if (l->wordWrap()) {
                if (l->heightForWidth(c.width()) > c.height())
                    fault("wrapped, needs " + std::to_string(l->heightForWidth(c.width())) + " px high, has " +
                              std::to_string(c.height()),
                          l->text());
            } else {
                for (const QString& line : l->text().split('\n')) needs(fm.horizontalAdvance(line), c.width(), line);
                needs(fm.height() * int(l->text().count('\n') + 1), c.height(), l->text());
            }
        } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
            needs(r->sizeHint().width(), r->width(), r->text());
            // Inside the frame its group draws, not across the frame's line.
            if (auto* g = qobject_cast<QGroupBox*>(r->parentWidget())) {
                QStyleOptionGroupBox opt;
                opt.initFrom(g);
                opt.text = g->title();
                opt.lineWidth = 1;
                opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
                const QRect inside = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, g);
                if (!inside.adjusted(-1, -1, 1, 1).contains(r->geometry()))
                    fault("crosses the frame of " + g->objectName().toStdString(), r->text());
            }
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            needs(c->sizeHint().width(), c->width(), c->text());   // its box, the spacing, the text
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            int need = fm.horizontalAdvance(Plain(b->text())) + 8;
            if (!b->icon().isNull()) need += b->iconSize().width() + 4;
            needs(need, b->width(), b->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            needs(fm.horizontalAdvance(Plain(g->title())) + 8, g->width(), g->title());
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                const QRect tab = t->tabRect(i);
                needs(fm.horizontalAdvance(Plain(t->tabText(i))), tab.width(), t->tabText(i));
                needs(tab.right() + 1, t->width(), t->tabText(i));
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(w); e && !qobject_cast<QComboBox*>(p) && !e->text().isEmpty()) {
            // The room a line edit gives its text: inside its frame and margins.
            const QMargins m = e->textMargins();
            const int frame = e->hasFrame() ? 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
            needs(fm.horizontalAdvance(e->text()) + 4, e->width() - frame - m.left() - m.right(), e->text());
        } else if (auto* co = qobject_cast<QComboBox*>(w); co && !co->currentText().isEmpty()) {
            // The field beside the arrow.
            QStyleOptionComboBox opt;
            opt.initFrom(co);
            opt.editable = co->isEditable();
            const QRect field = co->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, co);
            needs(fm.horizontalAdvance(co->currentText()), field.width(), co->currentText());
        }
    }
    return found;
}

}  // namespace qtfit

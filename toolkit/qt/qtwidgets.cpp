#include "toolkit/qt/qtwidgets.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionProgressBar>
#include <QResizeEvent>

#include "toolkit/forms.h"

namespace qtr {

FormWindow::FormWindow(TForm* form) : QWidget(nullptr, Qt::Window), Form(form), Client(new QWidget(this)) {
    Client->setObjectName("client");
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void FormWindow::PlaceClient() {
    const int f = ThinFrame ? 1 : 0;
    Client->setGeometry(f, f, std::max(0, width() - 2 * f), std::max(0, height() - 2 * f));
}

void FormWindow::closeEvent(QCloseEvent* e) {
    // The renderer hides windows itself and never closes them, so a close
    // event is the user's close box (or the window manager's equivalent): the
    // model decides; the window goes away when the model hides it.
    e->ignore();
    if (Form && OnCloseBox) OnCloseBox();
}

void FormWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlaceClient();
    if (!Applying && Form && OnUserResize) OnUserResize(Client->width(), Client->height());
}

void FormWindow::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    if (!ThinFrame) return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(0, 0, width() - 1, height() - 1);
}

void PanelWidget::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    if (Caption.isEmpty()) return;
    QPainter p(this);
    QFont f = font();
    f.setBold(Bold);
    p.setFont(f);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, Caption);
}

ProgressBarWidget::ProgressBarWidget(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
}

void ProgressBarWidget::SetValue(int min, int max, int value) {
    if (minimum() == min && maximum() == max && this->value() == value) return;
    // QProgressBar repaints the whole window at once when its value moves;
    // the change is left to the window's next paint instead.
    setUpdatesEnabled(false);
    setRange(min, max);
    setValue(value);
    setUpdatesEnabled(true);   // asks for that paint
}

void ProgressBarWidget::paintEvent(QPaintEvent*) {
    QStyleOptionProgressBar opt;
    initStyleOption(&opt);
    // Everything the picture depends on: the bar's state, size, palette and style.
    const QString key = QStringLiteral("updProgressBar %1 %2 %3 %4x%5 %6 %7 %8 %9")
                            .arg(opt.minimum)
                            .arg(opt.maximum)
                            .arg(opt.progress)
                            .arg(width())
                            .arg(height())
                            .arg(static_cast<int>(opt.state))
                            .arg(palette().cacheKey())
                            .arg(style()->name())
                            .arg(devicePixelRatio());
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        const qreal dpr = devicePixelRatio();
        picture = QPixmap(size() * dpr);
        picture.setDevicePixelRatio(dpr);
        // On the window's background, as it would be drawn straight onto it.
        picture.fill(palette().color(QPalette::Window));
        QPainter p(&picture);
        style()->drawControl(QStyle::CE_ProgressBar, &opt, &p, this);
        p.end();
        QPixmapCache::insert(key, picture);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, picture);
}

void GaugeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outer = rect();
    // A sunken single-line border around a white face.
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(outer.topLeft(), outer.topRight());
    p.drawLine(outer.topLeft(), outer.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(outer.bottomLeft(), outer.bottomRight());
    p.drawLine(outer.topRight(), outer.bottomRight());
    const QRect face = outer.adjusted(1, 1, -1, -1);
    const QColor back = Qt::white, fore = palette().color(QPalette::Highlight);
    p.fillRect(face, back);
    const int pct = std::max(0, std::min(100, Percent));
    QRect done = face;
    done.setWidth(face.width() * pct / 100);
    p.fillRect(done, fore);
    if (!ShowText) return;
    const QString text = QString::number(pct) + '%';
    p.setFont(font());
    p.setClipRect(face);
    p.setPen(Qt::black);
    p.drawText(face, Qt::AlignCenter, text);
    // Where the bar lies under the text, the text takes the face colour.
    p.setClipRect(done);
    p.setPen(palette().color(QPalette::HighlightedText));
    p.drawText(face, Qt::AlignCenter, text);
}

}  // namespace qtr

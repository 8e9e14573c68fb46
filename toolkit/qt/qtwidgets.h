#pragma once
// The widgets of the Qt renderer that Qt does not offer as they are: the form's
// window (close box, resize and a thin frame), the panel with its bevels and
// caption, and the sample gauge.
#include <chrono>
#include <functional>

#include <QFrame>
#include <QProgressBar>
#include <QWidget>

class TForm;
class TCGauge;
class TPanel;

namespace qtr {

// The top-level window of a form. `Client` is the parent of the form's
// controls; it fills the window, or sits inside a 1-px frame when the form
// has no title bar.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form);
    TForm* Form;                  // nullptr once the form is gone
    QWidget* Client;
    bool ThinFrame = false;
    bool Applying = false;        // the renderer is setting the geometry itself
    std::chrono::steady_clock::time_point Repainted{};   // when the program last had it painted

    std::function<void()> OnCloseBox;             // the user asked to close the window
    std::function<void(int, int)> OnUserResize;   // new client size

    void PlaceClient();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// A panel: bevels drawn as frames, the caption centred.
class PanelWidget : public QFrame {
public:
    using QFrame::QFrame;
    QString Caption;
    bool Bold = false;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A progress bar as the style draws it, each picture drawn once and kept (in
// the application's pixmap cache):
// the style's bar (gradients and rounded, smoothed edges) costs more to draw
// than anything else in a progress window, and a run of small copies shows
// the same few pictures again and again. Its value changes are painted with
// the window, never at once on their own (see SetValue).
class ProgressBarWidget : public QProgressBar {
public:
    explicit ProgressBarWidget(QWidget* parent);
    // The range and value, painted when the window is next painted.
    void SetValue(int min, int max, int value);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The sample gauge: a bar filled to the percentage done, with "NN%" written
// across it in the inverse colour where the bar covers it.
class GaugeWidget : public QWidget {
public:
    using QWidget::QWidget;
    int Percent = 0;
    bool ShowText = true;

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace qtr

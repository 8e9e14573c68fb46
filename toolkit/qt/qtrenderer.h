#pragma once
// The Qt 6 Widgets renderer: real windows mirroring the toolkit's model.
// MakeQtRenderer (toolkit/renderer.h) creates it; these helpers give tests and
// tools the widgets that mirror a control.
#include <string>

class QWidget;
class TControl;
class TForm;

// The widget that mirrors a control (for a form: its top-level window), or
// nullptr while it has none (a form is given its window when first shown).
QWidget* QtWidgetOf(const TControl* control);

// The client area of a form's window: the parent of its controls.
QWidget* QtClientAreaOf(const TForm* form);

// The font every window uses: the form's face when installed, else a
// metric-compatible sans-serif, at the form's pixel height (11 px for 8 pt).
struct QtFontChoice {
    std::string Family;
    int PixelSize = 11;
};
QtFontChoice QtFormFont(const TForm* form);

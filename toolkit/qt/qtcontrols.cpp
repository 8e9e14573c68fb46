// The Qt renderer's controls: one widget per control kind, made when its
// form's window is, written from the model on every change, and the user's
// input on it handed back to the model.
#include "toolkit/qt/qtprivate.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTextBlock>

namespace qtr {

namespace {

// Memo lines as the widget shows them (LF between lines) and back.
QString LinesToPlain(const TStringList& lines) {
    QStringList parts;
    for (const std::string& s : lines.Items()) parts << Q(s);
    return parts.join('\n');
}

// Both sides are compared as line lists, with the widget's text split by the model's own SetText,
// so a difference only in line ends is not a change.
bool SameLines(const TStringList& lines, const QString& plain) {
    TStringList parsed;
    parsed.SetText(S(plain));
    return parsed == lines;
}

// A caret position in the model's text (CR LF after every line) and in the
// widget's (LF between lines).
int ModelToWidgetPos(const TStringList& lines, int pos) {
    // Both texts count in the widget's UTF-16 units. For lines "ab" and "c" (model "ab\r\nc\r\n",
    // widget "ab\nc"): 0 to 2 stay as they are, 3 (between CR and LF) gives 2, 4 gives 3, and 6 or
    // 7 gives 4, the end of the text.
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

// Each LF before the caret stands for a CR LF in the model, so it adds one: in "ab\nc" position 3
// becomes 4.
int WidgetToModelPos(const QString& plain, int pos) {
    int lineBreaks = 0;
    for (int i = 0; i < pos && i < plain.size(); ++i)
        if (plain[i] == '\n') ++lineBreaks;
    return pos + lineBreaks;
}

QPixmap IconPixmap(const plat::HICON& icon, QSize want) {
    // A missing icon or one with no bytes gives a null pixmap, which shows nothing.
    if (!icon || icon->Ico.empty()) return {};
    QByteArray bytes(icon->Ico.data(), static_cast<qsizetype>(icon->Ico.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    // The image of the group nearest the wanted size, larger ones preferred
    // over smaller ones, deeper colour over shallower.
    QImage best;
    // At least one read is tried even when the reader reports no image count.
    const int n = std::max(1, reader.imageCount());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QImage img = reader.read();
        if (img.isNull()) continue;
        auto score = [&](const QImage& m) {
            const int side = m.width();
            const int target = std::min(want.width(), want.height());
            // A lower score wins. Only the width is compared, and with the smaller side of the
            // wanted size; an exact fit scores minus the depth, so among images of equal width the
            // deeper one is chosen.
            const int fit = side <= target ? target - side : 1000 + side - target;
            return fit * 64 - m.depth();
        };
        if (best.isNull() || score(img) < score(best)) best = img;
    }
    // When the ico reader yields nothing, the bytes are loaded with the format detected from them.
    if (best.isNull()) {
        QImage whole;
        if (whole.loadFromData(bytes)) best = whole;
    }
    return QPixmap::fromImage(best);
}

}  // namespace

// ---- controls ------------------------------------------------------------------

QWidget* TQtRenderer::ContainerOf(TControl* c) {
    // A form's controls sit in its window's Client widget, not in the window itself; a form
    // without a window has no container.
    if (auto* form = dynamic_cast<TForm*>(c)) {
        FormWindow* w = WindowOf(form);
        return w ? w->Client : nullptr;
    }
    return WidgetOf(c);
}

QWidget* TQtRenderer::EnsureBuilt(TControl* c) {
    if (QWidget* w = WidgetOf(c)) return w;
    TWinControl* parent = c->Parent();
    // Forms get their windows elsewhere; here only controls that have a parent are built.
    if (!parent || dynamic_cast<TForm*>(c)) return nullptr;
    TForm* form = c->ParentForm();
    // Nothing is built before the control's form has a window.
    if (!form || !WindowOf(form)) return nullptr;
    // Parents are built first, up the chain to the form, so the container exists.
    if (!dynamic_cast<TForm*>(parent) && !EnsureBuilt(parent)) return nullptr;
    QWidget* container = ContainerOf(parent);
    if (!container) return nullptr;
    QWidget* w = Create(c, container);
    // Registered before anything is applied, so WidgetOf finds the new widget from here on.
    Register(c, w, form);
    w->setObjectName(Q(c->Name));
    // Raised so that signals caused by showing the widget or inserting its tab do not reach the
    // model.
    ++FApplying;
    // A tab sheet is not shown by itself: SyncTabs places its widget into the tab widget.
    if (dynamic_cast<TTabSheet*>(c)) SyncTabs(dynamic_cast<TPageControl*>(parent));
    else w->show();
    --FApplying;
    Apply(c);
    // Children are built once their parent's widget exists; a child already built returns at once.
    if (auto* win = dynamic_cast<TWinControl*>(c))
        for (TControl* child : win->Controls()) EnsureBuilt(child);
    // A page control's sheets have widgets only now, so its tabs are ordered again and Apply can
    // select the active page, which the earlier Apply could not.
    if (auto* pc = dynamic_cast<TPageControl*>(c)) {
        SyncTabs(pc);
        Apply(pc);
    }
    return w;
}

// One widget per control kind; the user's input on it reaches the model
// through FCore, never while the model is being written to the widget.
QWidget* TQtRenderer::Create(TControl* c, QWidget* parent) {
    // The first matching kind wins, so a class derived from one of these gets its base's widget (a
    // TBitBtn gets the TButton's push button).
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

// An image's label shows a pixmap, so only text labels get plain-text format and no margins.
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
    // The model's Text is updated with SetQuiet first, then OnChange runs through FCore.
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
    // textChanged is also emitted by setPlainText, so writes from the model are ignored, as is any
    // change that leaves the lines as they were.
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
        // The caret is stored as a model position, with a CR added for each line break before it.
        m->SelStart.SetQuiet(WidgetToModelPos(w->toPlainText(), w->textCursor().position()));
    });
    return w;
}

QWidget* TQtRenderer::CreateCheckBox(TCheckBox* cb, QWidget* parent) {
    auto* w = new QCheckBox(parent);
    QObject::connect(w, &QCheckBox::clicked, this, [this, cb](bool checked) {
        // clicked is not emitted by setChecked, so only the user's clicks arrive here; Checked is
        // set before Click so the click handler sees the new state.
        cb->Checked.SetQuiet(checked);
        FCore.Call([cb] { cb->Click(); });
    });
    return w;
}

QWidget* TQtRenderer::CreateComboBox(TComboBox* co, QWidget* parent) {
    auto* w = new QComboBox(parent);
    w->setInsertPolicy(QComboBox::NoInsert);
    // activated comes only from the user's choice, never from setCurrentIndex.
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
    // A button's id is its item index, as ApplyRadioGroup adds button i with id i.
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
        // currentChanged also fires when tabs are inserted or removed (index -1 once none is
        // left); SyncTabs holds FApplying up to keep those out.
        if (FApplying || index < 0) return;
        // The tab's sheet, by its place among the sheets.
        QWidget* page = w->widget(index);
        // Tab positions need not match sheet indexes while some sheets lack widgets, so the sheet
        // is found by its widget.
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
        // A form change counts for the form itself; any other control counts for its form.
        TForm* of = dynamic_cast<TForm*>(control);
        if (!of) of = control->ParentForm();
        if (of && !ParkedOf(of))
            if (FormWindow* ow = WindowOf(of); ow && ow->isVisible()) FlushParked();
    }
    // A form is written whole by ApplyForm; CheckRuns then follows, as after each box the renderer
    // shows.
    if (auto* form = dynamic_cast<TForm*>(control)) {
        ApplyForm(form);
        FCore.CheckRuns();
        return;
    }
    // A control of a deferred form is left until the form is shown; one without a widget still
    // goes on to be built.
    if (!FDeferredForms.empty() && WidgetOf(control) &&
        std::find(FDeferredForms.begin(), FDeferredForms.end(), control->ParentForm()) != FDeferredForms.end())
        return;   // shown with the rest of its form
    QWidget* w = WidgetOf(control);
    // A control seen for the first time is built, and its form's tab order is redone to take it
    // in.
    if (!w) {
        EnsureBuilt(control);
        if (TForm* form = control->ParentForm(); form && WidgetOf(control)) ApplyTabOrder(form);
        return;
    }
    // A control given another parent moves to that parent's widget.
    TWinControl* parent = control->Parent();
    // The new container is the form's client widget or the parent's widget, built if need be; no
    // parent gives none.
    QWidget* container = parent ? (dynamic_cast<TForm*>(parent) ? ContainerOf(parent) : EnsureBuilt(parent)) : nullptr;
    // A tab sheet's widget is parented by the tab widget's page stack, so it never moves here.
    if (!dynamic_cast<TTabSheet*>(control) && container != w->parentWidget()) {
        // A control taken off every parent is only hidden; its widget stays registered.
        if (!container) {
            w->hide();
            return;
        }
        w->setParent(container);
        // The entry's form follows the new parent, so later lookups by form find this control
        // there.
        if (TForm* form = control->ParentForm()) FEntries[control].Form = form;
    }
    Apply(control);
}

void TQtRenderer::ControlDestroyed(TControl* control) {
    auto it = FEntries.find(control);
    if (it == FEntries.end()) return;
    // QPointer notices if the widget is deleted while this runs.
    QPointer<QWidget> w = it->second.Widget;
    // Copied before the entry is erased, since the iterator's data goes with it.
    const Entry entry = it->second;
    FEntries.erase(it);
    control->Peer = nullptr;
    // The widget of a parked window stays as it is, for a control of the next
    // form of its kind.
    if (Parked* p = ParkedOf(entry.Form); p && w && entry.Form != control) {
        // The property that ties the widget to this control is cleared, as the control is gone.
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
        // Negative sizes are set as zero; a tab sheet's place and visibility belong to its tab
        // widget.
        w->setGeometry(c->Left(), c->Top(), std::max(0, c->Width()), std::max(0, c->Height()));
        w->setHidden(!c->Visible());
    }
    w->setEnabled(c->Enabled());
    // A cursor the control no longer asks for is removed, but only if one was set before.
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
    // Only input kinds take focus; without TabStop they still take it by a click, but not by Tab.
    if (focusable) w->setFocusPolicy(c->TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TQtRenderer::ApplyLabel(TLabel* l, QLabel* w) {
    const QString text = Q(LabelText(*l));
    // An ellipsis on a label that does not wrap needs the laid-out width, so its text is set after
    // the geometry.
    const bool shortened = l->EllipsisPosition() != epNone && !l->WordWrap();   // set below, at its width
    if (!shortened && w->text() != text) w->setText(text);
    Qt::Alignment h = Qt::AlignLeft;
    if (l->Alignment() == taRightJustify) h = Qt::AlignRight;
    else if (l->Alignment() == taCenter) h = Qt::AlignHCenter;
    if (w->alignment() != (h | Qt::AlignTop)) w->setAlignment(h | Qt::AlignTop);
    if (w->wordWrap() != l->WordWrap()) w->setWordWrap(l->WordWrap());

    // Measure with the font the label draws with (bold included). An empty
    // caption measures as one blank: a line high, a blank wide.
    const QFontMetrics fm(w->font());
    // An empty caption measures as one blank: a line high, a blank wide.
    const QString measured = text.isEmpty() ? QStringLiteral(" ") : text;
    const int flags = Qt::TextExpandTabs | (l->WordWrap() ? Qt::TextWordWrap : 0);
    // LayOutLabel decides the bounds from the line height and this callback, which measures the
    // text for a wrap width or, at zero, unwrapped.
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
            // Laid out in a box of the wrap width and about a million pixels high, so the height
            // comes out whole.
            const QRect r = fm.boundingRect(QRect(0, 0, wrapWidth, 1 << 20), flags, measured);
            extent = TTextExtent{r.width(), r.height()};
        } else {
            // The wider of the laid-out box and the summed advances of the widest line.
            const QRect r = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), flags, measured);
            int width = r.width();
            for (const QString& line : measured.split('\n')) width = std::max(width, fm.horizontalAdvance(line));
            extent = TTextExtent{width, r.height()};
        }
        // The cache is emptied whole once it holds 512 entries rather than growing without end.
        if (FExtents.size() >= 512) FExtents.clear();
        FExtents.emplace(std::move(key), extent);
        return extent;
    });
    w->setGeometry(b.Left, b.Top, b.Width, b.Height);
    if (shortened) {
        const Qt::TextElideMode mode = l->EllipsisPosition() == epPathEllipsis ? Qt::ElideMiddle : Qt::ElideRight;
        // The text is shortened to the laid-out width: in its middle for a path ellipsis, else at
        // its end.
        const QString shown = fm.elidedText(text, mode, b.Width);
        if (w->text() != shown) w->setText(shown);
    }
}

void TQtRenderer::ApplyRadioGroup(TRadioGroup* g, QGroupBox* w) {
    w->setTitle(Q(g->Caption()));
    auto* group = w->findChild<QButtonGroup*>("buttons");
    QList<QAbstractButton*> buttons = group->buttons();
    const int n = g->Items.Count();
    bool same = buttons.size() == n;
    // The buttons are remade only when the number of items or any item's text differs.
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
    // Items fill columns top to bottom: 5 items in 2 columns give 3 rows, and item 3 goes to
    // column 1, row 0.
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
    // The first row starts below the style's title, at least a line plus 2 pixels from the top.
    const int top = std::max(fm.height() + 2, inside.top() + 1), bottom = 4, side = 4;
    // For a height of 100, a top of 18 and 3 rows, each row is (100 - 18 - 4) / 3 = 26 pixels, but
    // never less than a line plus 4.
    const int rowHeight = std::max(fm.height() + 4, (g->Height() - top - bottom) / rows);
    const int colWidth = std::max(1, (g->Width() - 2 * side) / columns);
    for (int i = 0; i < buttons.size(); ++i) {
        const int col = i / rows, row = i % rows;
        // Each button, a line plus 4 high, is centred in its row.
        const int y = top + row * rowHeight + (rowHeight - (fm.height() + 4)) / 2;
        buttons[i]->setGeometry(side + col * colWidth, y, colWidth, fm.height() + 4);
    }
    // An exclusive group cannot uncheck its checked button, so exclusivity is off while ItemIndex
    // -1 leaves every button unchecked.
    group->setExclusive(false);
    for (int i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == g->ItemIndex());
    group->setExclusive(true);
}

void TQtRenderer::SyncTabs(TPageControl* pc) {
    auto* tabs = qobject_cast<QTabWidget*>(WidgetOf(pc));
    if (!tabs) return;
    ++FApplying;
    // Each sheet with a widget is moved to its own index; sheets without one are skipped.
    for (int i = 0; i < pc->PageCount(); ++i) {
        TTabSheet* sheet = pc->Pages(i);
        QWidget* page = WidgetOf(sheet);
        if (!page) continue;
        const int at = tabs->indexOf(page);
        if (at != i) {
            if (at >= 0) tabs->removeTab(at);
            // With sheets 0 and 2 built and 1 not, sheet 2 goes to position min(2, 1) = 1, the end
            // of the tabs.
            tabs->insertTab(std::min(i, tabs->count()), page, Q(sheet->Caption()));
        }
    }
    --FApplying;
}

// Writes the model's state of a control to its widget: what every control
// has, then what its kind has, then the focus given through the model.
void TQtRenderer::Apply(TControl* c) {
    // A control without a widget is not written.
    QWidget* w = WidgetOf(c);
    if (!w) return;
    // Raised while the model is written, so handlers ignore the widget signals the writes cause;
    // it is a counter because Apply may be reached while it is already up.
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
    // A plain TButton or an unknown glyph gets an empty icon, which also clears one set earlier.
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
    // Written only when different, since setText moves the caret to the end of the line.
    if (w->text() != Q(e->Text())) w->setText(Q(e->Text()));
    w->setReadOnly(e->ReadOnly());
}

void TQtRenderer::ApplyMemo(TMemo* m, QPlainTextEdit* w) {
    // Rewritten only when the lines differ, since setPlainText resets the caret and the undo
    // history.
    if (!SameLines(m->Lines, w->toPlainText())) w->setPlainText(LinesToPlain(m->Lines));
    w->setReadOnly(m->ReadOnly());
    // A read-only memo still shows its caret and can be walked with the keys.
    if (m->ReadOnly()) w->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    w->setLineWrapMode(m->WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    const TScrollStyle ss = m->ScrollBars();
    w->setVerticalScrollBarPolicy(ss == ssVertical || ss == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    w->setHorizontalScrollBarPolicy(ss == ssHorizontal || ss == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The caret is moved only when it differs, and never past the end of the widget's text.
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
    // The wanted size is the control's size, with each side at least 1.
    const QPixmap pm = IconPixmap(im->Picture(), QSize(std::max(1, im->Width()), std::max(1, im->Height())));
    w->setPixmap(pm);
    w->setScaledContents(im->Stretch());
    w->setAlignment(im->Center() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    // With no picture the label is cleared, so no earlier pixmap stays.
    if (!im->Picture()) w->clear();
}

void TQtRenderer::ApplyComboBox(TComboBox* co, QComboBox* w) {
    // Only csDropDown allows typing; other styles are choice lists.
    const bool editable = co->Style() == csDropDown;
    if (w->isEditable() != editable) w->setEditable(editable);
    bool same = w->count() == co->Items.Count();
    for (int i = 0; same && i < w->count(); ++i) same = w->itemText(i) == Q(co->Items[i]);
    if (!same) {
        w->clear();
        for (const std::string& s : co->Items.Items()) w->addItem(Q(s));
    }
    // An ItemIndex of -1 leaves the box without a current item.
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
    // Nothing changes while the active page has no widget yet.
    if (TTabSheet* sheet = pc->ActivePage())
        if (QWidget* page = WidgetOf(sheet); page && w->currentWidget() != page) w->setCurrentWidget(page);
}

void TQtRenderer::ApplyTabSheet(TTabSheet* sheet, QWidget* w) {
    auto* tabs = qobject_cast<QTabWidget*>(WidgetOf(sheet->PageControl()));
    if (!tabs) return;
    // A sheet not yet among the tabs is skipped; SyncTabs inserts it with its caption.
    const int at = tabs->indexOf(w);
    if (at < 0) return;
    tabs->setTabText(at, Q(sheet->Caption()));
    tabs->setTabVisible(at, sheet->Visible());
}

void TQtRenderer::ApplyPanel(TPanel* p, PanelWidget* w) {
    w->Caption = Q(p->Caption());
    w->Bold = p->FontBold();
    const TBevelCut outer = p->BevelOuter(), inner = p->BevelInner();
    // One line for each bevel set: outer raised with inner lowered gives a raised panel frame two
    // lines wide.
    const int lines = (outer != bvNone) + (inner != bvNone);
    const TBevelCut look = outer != bvNone ? outer : inner;
    if (lines == 0) {
        w->setFrameStyle(QFrame::NoFrame);
    } else {
        w->setFrameStyle(QFrame::Panel | (look == bvLowered ? QFrame::Sunken : QFrame::Raised));
        w->setLineWidth(lines);
    }
    // Repainted because the panel's drawing reads Caption and Bold.
    w->update();
}

void TQtRenderer::ApplyProgressBar(TProgressBar* pb, ProgressBarWidget* w) {
    // A Max below Min is raised to Min, so the range is never reversed.
    w->SetValue(pb->Min(), std::max(pb->Min(), pb->Max()), pb->Position());
}

void TQtRenderer::ApplyGauge(TCGauge* gauge, GaugeWidget* w) {
    // Repainted because the gauge's drawing reads Percent and ShowText.
    w->Percent = gauge->PercentDone();
    w->ShowText = gauge->ShowText();
    w->update();
}

}  // namespace qtr

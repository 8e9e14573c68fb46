// How the Qt renderer's windows look: labels sized to their text and never
// clipped, icons in images, PNG screenshots, and the folder chooser.
#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTextLayout>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdlib>

#include "tests/common/tempprefix.h"
#include "tests/toolkit/qt_fixture.h"

namespace {

// The rightmost column (from 0) where `text` leaves ink when drawn in `font`
// at the left edge of an image; -1 for no ink.
int InkRight(const QString& text, const QFont& font) {
    // Measures ink rather than advance: a glyph can draw past its advance width, so the scan
    // below, not the metrics, decides how far right the text really reaches.
    const QFontMetrics fm(font);
    // The 20 extra columns and 4 extra rows leave room for any overhang, so ink past the advance
    // is still caught instead of falling off the image.
    QImage img(fm.horizontalAdvance(text) + 20, fm.height() + 4, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, img.width(), img.height()), Qt::AlignLeft | Qt::AlignTop, text);
    p.end();
    int right = -1;
    // Scans every pixel and keeps the largest x darker than mid-grey (gray below 128); text drawn
    // in black on white is the only dark ink here.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) right = std::max(right, x);
    return right;
}

// The rightmost dark column of `shot` inside the band [top, top+height) and
// columns [left, limit); -1 for none.
int DarkRight(const QImage& shot, int left, int top, int height, int limit) {
    int right = -1;
    // Both loops also stop at the image's edges, so a band or limit reaching past the shot reads
    // only what exists.
    for (int y = top; y < top + height && y < shot.height(); ++y)
        for (int x = left; x < limit && x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 128) right = std::max(right, x);
    return right;
}

// Points the screenshot variable at a fresh temporary folder for one test and puts back the
// earlier value, or removes the variable, when the test ends.
class ScreenshotDir {
public:
    ScreenshotDir() {
        const char* old = std::getenv("UPDATER_SCREENSHOT_DIR");
        if (old) FOld = old;
        // FHad is kept apart from FOld so a variable that was set, even to an empty value, is
        // restored rather than removed.
        FHad = old != nullptr;
        // The last argument 1 overwrites any value already set.
        setenv("UPDATER_SCREENSHOT_DIR", qPrintable(FDir.path()), 1);
    }
    ~ScreenshotDir() {
        if (FHad) setenv("UPDATER_SCREENSHOT_DIR", FOld.c_str(), 1);
        else unsetenv("UPDATER_SCREENSHOT_DIR");
    }
    QString File(const QString& name) const { return QDir(FDir.path()).filePath(name); }
    // Sorted by name, so the screenshot list compares in a fixed order.
    QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files, QDir::Name); }

private:
    QTemporaryDir FDir;
    std::string FOld;
    bool FHad = false;
};

TEST_F(QtRendererTest, ScreenshotOnEveryShowAndModalRunWithUnclippedLabels) {
    ScreenshotDir shots;
    auto* form = new TTestForm(app.get());
    form->Show();
    form->Hide();
    form->Show();
    form->Hide();
    form->btnGo->ModalResult = mrOk;
    Soon([&] { QTest::mouseClick(QtWidgetOf(form->btnGo), Qt::LeftButton); });
    form->ShowModal();
    // Two Shows and one modal run give three shots, numbered in order after the form's name.
    EXPECT_EQ(shots.Files(), (QStringList{"frmTest-1.png", "frmTest-2.png", "frmTest-3.png"}));

    QImage shot(shots.File("frmTest-1.png"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(320, 200));
    // Each auto-size label is as wide as its text and the whole text is drawn:
    // its ink reaches as far right as the same text drawn on its own.
    for (TLabel* label : {form->lblName, form->lblBold}) {
        SCOPED_TRACE(label->Name);
        QWidget* w = QtWidgetOf(label);
        const QString text = QString::fromStdString(label->Caption());
        const QFontMetrics fm(w->font());
        EXPECT_EQ(w->font().bold(), label->FontBold());
        EXPECT_GE(w->width(), fm.horizontalAdvance(text));
        EXPECT_EQ(label->Width(), w->width()) << "the measured size goes back to the model";
        EXPECT_GE(label->Height(), fm.height());
        // A one-line label is at least one text height and at most one line spacing plus a pixel.
        EXPECT_LE(label->Height(), fm.lineSpacing() + 1);
        const int expected = label->Left() + InkRight(text, w->font());
        // The search stops 6 columns past the expected ink, so it reads this label's text and not
        // ink further right on the form.
        const int drawn = DarkRight(shot, label->Left(), label->Top(), label->Height(), expected + 6);
        EXPECT_GE(drawn, expected - 1) << "text clipped";
        // The caption must draw past 60 pixels, so the test really depends on the label growing
        // beyond its design width.
        EXPECT_GT(expected, label->Left() + 60) << "wider than its design width of 60";
    }
}

// A fixed label keeps its design size in the model while its widget may be taller to hold wrapped
// lines, or wider to hold a single line.
TEST_F(QtRendererTest, FixedLabelsWrapOrGrowOnScreenButKeepTheirDesignSize) {
    auto* form = new TTestForm(app.get());
    auto* wrapped = form->Add<TLabel>("lblBuildInfo", 56, 130, 120, 13);
    wrapped->AutoSize = false;
    wrapped->WordWrap = true;
    wrapped->Caption = "Built on 01/02/2026 10:20:30 from the release branch with every test passing";
    auto* narrow = form->Add<TLabel>("lblFixed", 8, 180, 30, 13);
    narrow->AutoSize = false;
    narrow->Caption = "A fixed label too narrow for its text";
    form->Show();

    auto* ww = qobject_cast<QLabel*>(QtWidgetOf(wrapped));
    ASSERT_NE(ww, nullptr);
    EXPECT_TRUE(ww->wordWrap());
    const QFontMetrics fm(ww->font());
    // The 1000-pixel height leaves the wrapped text room to lay out all its lines at the label's
    // fixed width of 120.
    const QRect need = fm.boundingRect(QRect(0, 0, 120, 1000), Qt::TextWordWrap, ww->text());
    EXPECT_GT(need.height(), fm.height()) << "the text takes several lines";
    EXPECT_EQ(ww->width(), 120);
    EXPECT_GE(ww->height(), need.height());
    // The widget grew, but the model keeps the design height of 13.
    EXPECT_EQ(wrapped->Height(), 13);   // the design size stays in the model

    QWidget* nw = QtWidgetOf(narrow);
    // Without word wrap the widget grows to the caption's full advance, while the model below
    // keeps its width of 30.
    EXPECT_GE(nw->width(), QFontMetrics(nw->font()).horizontalAdvance(QString::fromStdString(narrow->Caption())));
    EXPECT_EQ(narrow->Width(), 30);
}

TEST_F(QtRendererTest, CheckBoxCaptionIsNotCutOffWhereTheDesignIsTooNarrow) {
    auto* form = new TTestForm(app.get());
    auto* box = form->Add<TCheckBox>("cbNarrow", 96, 176, 97, 17);
    box->Caption = "Create a backup";
    form->Show();
    QWidget* w = QtWidgetOf(box);
    // The widget is at least as wide as its size hint (box, spacing and text) and never narrower
    // than the design's 97, while the model keeps 97.
    EXPECT_GE(w->width(), w->sizeHint().width());
    EXPECT_GE(w->width(), 97);
    EXPECT_EQ(box->Width(), 97);
}

TEST_F(QtRendererTest, AutoSizeKeepsTheEdgeItsAlignmentNames) {
    struct Case {
        TAlignment alignment;
        bool keepsRight;
    };
    // Left alignment keeps the left edge at 57; right alignment keeps the right edge at 57 + 40 =
    // 97, so with an advance of 45 the label would start at 52.
    for (const Case& c : {Case{taLeftJustify, false}, Case{taRightJustify, true}}) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        auto* form = new TTestForm(app.get());
        auto* label = form->Add<TLabel>("lblComNumber", 57, 16, 40, 13);
        label->Alignment = c.alignment;
        // The two trailing blanks count in the advance, so the width must include them.
        label->Caption = "Com #  ";
        form->Show();
        const int advance = QFontMetrics(QtWidgetOf(label)->font()).horizontalAdvance("Com #  ");
        EXPECT_GE(label->Width(), advance);
        EXPECT_LE(label->Width(), advance + 1);
        if (c.keepsRight) EXPECT_EQ(label->Left() + label->Width(), 57 + 40);
        else EXPECT_EQ(label->Left(), 57);
        EXPECT_EQ(QtWidgetOf(label)->geometry(), QRect(label->Left(), 16, label->Width(), label->Height()));
        // Each case gets a form of its own, so the next case starts from a fresh label.
        delete form;
    }
}

// The picture as an icon of the program's own (ICO bytes); empty when it
// cannot be written as one.
static plat::HICON IconOf(const QImage& picture) {
    // Encodes the picture as ICO through a buffer in memory; if the writer cannot produce ICO the
    // handle stays empty and the tests' checks against null fail.
    QByteArray ico;
    QBuffer buffer(&ico);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "ico").write(picture)) return plat::HICON();
    auto data = std::make_shared<plat::IconData>();
    // The ICO bytes are copied into the icon data together with the picture's size.
    data->Ico.assign(ico.constData(), static_cast<size_t>(ico.size()));
    data->Width = picture.width();
    data->Height = picture.height();
    return plat::HICON(data);
}

TEST_F(QtRendererTest, ImageShowsTheIconCentred) {
    // A 32x32 icon: red with a blue top-left quarter.
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QPainter(&picture).fillRect(0, 0, 16, 16, Qt::blue);
    // In a 64x56 image a 32x32 icon is centred at (64 - 32) / 2 = 16 across and (56 - 32) / 2 = 12
    // down.
    const plat::HICON icon = IconOf(picture);
    ASSERT_NE(icon, nullptr);

    auto* form = new TTestForm(app.get());
    auto* image = form->Add<TImage>("ProgramIcon", 8, 8, 64, 56);
    image->Center = true;
    form->Show();
    // Before a picture is set the label shows no pixmap; after the handle is emptied again, the
    // pixmap goes away.
    EXPECT_TRUE(qobject_cast<QLabel*>(QtWidgetOf(image))->pixmap().isNull());
    image->Picture = icon;
    const QImage shot = QtWidgetOf(image)->grab().toImage();
    // Centred: the icon spans 16..47 across and 12..43 down.
    EXPECT_EQ(shot.pixelColor(16 + 4, 12 + 4), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(47 - 4, 43 - 4), QColor(Qt::red));
    // The corners outside the icon's span must not carry the icon's colours.
    EXPECT_NE(shot.pixelColor(4, 4), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(60, 52), QColor(Qt::red));
    image->Picture = plat::HICON();
    EXPECT_TRUE(qobject_cast<QLabel*>(QtWidgetOf(image))->pixmap().isNull());
}

// Windows and boxes carry the program's own icon (the application's), not the
// toolkit's generic one.
TEST_F(QtRendererTest, WindowsAndBoxesCarryTheProgramsOwnIcon) {
    QImage picture(32, 32, QImage::Format_ARGB32);
    // A plain mid-green fill that the centre pixel check below can tell apart from any other icon.
    picture.fill(QColor(0, 128, 0));
    app->Icon = IconOf(picture);
    ASSERT_NE(app->Icon, nullptr);

    auto isOwn = [](const QIcon& icon) {
        const QImage img = icon.pixmap(32, 32).toImage();
        return !img.isNull() && img.pixelColor(16, 16) == QColor(0, 128, 0);
    };
    auto* form = new TTestForm(app.get());
    form->Show();
    EXPECT_TRUE(isOwn(QtWidgetOf(form)->windowIcon()));
    bool boxOwn = false;
    // The message box runs its own modal loop, so its icon is read from inside that loop before
    // Escape closes it.
    Soon([&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        boxOwn = isOwn(box->windowIcon());
        QTest::keyClick(box, Qt::Key_Escape);
    });
    app->MessageBox("Text", "Title", MB_OK);
    EXPECT_TRUE(boxOwn);
}

TEST_F(QtRendererTest, FolderChooserIsSteeredByItsCallbacksAndAnswersInWindowsForm) {
    TempPrefix prefix;
    prefix.MakeDir("C:\\Data\\Sub");
    std::vector<std::string> selections;
    TFolderBrowser* browser = nullptr;
    TFolderRequest request;
    request.Title = "Select the application folder";
    request.StatusLine = true;
    // On start the chooser selects C:\Data, shows the status text and disables OK; the check of
    // okEnabled later relies on this order.
    request.OnInitialized = [&](TFolderBrowser* b) {
        browser = b;
        b->SetSelection("C:\\Data");
        b->SetStatusText("Pick the installed copy");
        b->EnableOK(false);
    };
    // As the program's chooser does: OK only for the folder it looks for.
    request.OnSelectionChanged = [&](const std::string& folder) {
        selections.push_back(folder);
        // OK is enabled only when the selection is C:\Data\Sub.
        if (browser) browser->EnableOK(folder == "C:\\Data\\Sub");
    };

    QString status, title;
    bool okEnabled = true;
    Soon([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        if (auto* s = dialog->findChild<QLabel*>("status")) status = s->text();
        auto* box = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        QPushButton* ok = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) ok = qobject_cast<QPushButton*>(b);
        ASSERT_NE(ok, nullptr);
        okEnabled = ok->isEnabled();
        // Both paths are made canonical, so the dialog's real directory matches the Windows path
        // as mapped under the prefix's drive C.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(QString::fromStdString(prefix.DriveC() + "/Data")).canonicalPath());
        // The user types the sub-folder's name: the program is told of it
        // and decides about OK.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, "Sub");
        // Polls for at most 100 × 20 ms = 2 seconds while the typed name goes through the
        // selection callback and OK is enabled.
        for (int i = 0; i < 100 && !ok->isEnabled(); ++i) QTest::qWait(20);
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    const std::optional<std::string> chosen = app->Renderer()->BrowseForFolder(nullptr, request);
    EXPECT_EQ(title, "Select the application folder");
    EXPECT_EQ(status, "Pick the installed copy");
    EXPECT_FALSE(okEnabled);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, "C:\\Data\\Sub");
    ASSERT_FALSE(selections.empty());
    // The first selection reported is the one set in OnInitialized; the last is the typed
    // sub-folder.
    EXPECT_EQ(selections.front(), "C:\\Data");
    EXPECT_EQ(selections.back(), "C:\\Data\\Sub");

    // Clears the first run's browser, so no callback reaches it before the second run's
    // OnInitialized sets a new one.
    browser = nullptr;
    Soon([&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Escape cancels the chooser, and a cancelled chooser answers with no value.
    EXPECT_FALSE(app->Renderer()->BrowseForFolder(nullptr, request).has_value());
}

}  // namespace

namespace {

// Every line of a word-wrapping label, laid out at the label's width as the
// label lays it out, fits that width; and all the lines fit its height.
void ExpectWrappedWhole(const QLabel* label) {
    const QRect area = label->contentsRect();
    // Lays the text out again with the label's own font and word wrap, so each line is measured
    // where the label breaks it.
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        // Half a pixel of slack allows for fractional text widths.
        EXPECT_LE(line.naturalTextWidth(), area.width() + 0.5)
            << "cut: " << label->text().mid(line.textStart(), line.textLength()).toStdString();
        height += line.height();
    }
    layout.endLayout();
    // The summed line heights may exceed the content height by at most one pixel.
    EXPECT_LE(height, area.height() + 1) << label->text().toStdString();
}

}  // namespace

TEST_F(QtRendererTest, MessageBoxesShowTheIconOfTheirKind) {
    const std::pair<unsigned, QMessageBox::Icon> cases[] = {
        {MB_OK, QMessageBox::NoIcon},
        {MB_OK | MB_ICONERROR, QMessageBox::Critical},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question},
        {MB_RETRYCANCEL | MB_ICONWARNING, QMessageBox::Warning},
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Information},
    };
    for (const auto& [flags, icon] : cases) {
        SCOPED_TRACE(flags);
        QMessageBox::Icon seen = QMessageBox::NoIcon;
        bool drawn = false;
        Soon([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = box->icon();
            drawn = !box->iconPixmap().isNull();
            // The Yes/No box is answered with Return; all the other boxes are closed with Escape.
            QTest::keyClick(box, (flags & 0xF) == MB_YESNO ? Qt::Key_Return : Qt::Key_Escape);
        });
        app->MessageBox("Text", "Title", flags);
        EXPECT_EQ(seen, icon);
        EXPECT_EQ(drawn, icon != QMessageBox::NoIcon);
    }
}

TEST_F(QtRendererTest, LongBoxTextsWrapWithinASensibleWidthAndAreNeverCut) {
    // A folder of 185 characters without a blank, as a question about creating
    // it names it: it breaks only at its backslashes.
    std::string folder = "C:\\Updates";
    while (folder.size() < 180) folder += "\\Folder" + std::to_string(folder.size());
    folder += "\\";
    // One text breaks only at backslashes, one holds a run of 200 letters with no break at all,
    // and one is long prose with blank lines.
    const std::string cases[] = {
        "Destination Directory " + folder + " doesn't exists...\r\rDo you want to create the directory ?",
        "C:\\" + std::string(200, 'x') + ".txt has no version information.",
        "Cannot replace C:\\Program Files\\Demo\\Demo.exe\r\rThe file is in use by another program (wine64-preloader, "
        "process 4242). Close it, then choose Retry; Cancel leaves the installation unchanged.",
    };
    // The available screen width caps the box's width at 640 pixels or less.
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        Soon([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->wordWrap());
            EXPECT_LE(box->width(), std::min(640, screenWidth));
            ExpectWrappedWhole(label);
            // Nothing of the text is lost on the way.
            QString shown = label->text();
            // U+200B characters are removed before the comparison, so only the characters of the
            // given text are compared.
            shown.remove(QChar(0x200B));
            EXPECT_EQ(shown, QString::fromStdString(text));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        app->MessageBox(text, "Confirm", MB_OKCANCEL);
    }
}

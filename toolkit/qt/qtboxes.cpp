// The Qt renderer's boxes: the message boxes and the folder chooser.
#include "toolkit/qt/qtprivate.h"

#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/paths.h"

namespace qtr {

namespace {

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


// A text that wraps anywhere it is too long for its line: a break
// opportunity (a zero-width space) after every backslash and slash, so that a
// path breaks between its folders, and inside any run of 40 characters without
// another place to break.
constexpr QChar kBreak(0x200B);

QString BreakableText(const QString& text) {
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

// `box` centred on `owner`, kept on the owner's screen. The box's frame is not
// known before the window manager has framed it; the two frames are alike, so
// the client areas are centred on each other (a top-level widget's geometry is
// its client area; a move would place its frame).
void CentreOn(QWidget* box, const QWidget* owner) {
    QRect at(QPoint(0, 0), box->size());
    at.moveCenter(owner->geometry().center());
    if (const QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        at.moveLeft(std::max(area.left(), std::min(at.left(), area.right() + 1 - at.width())));
        at.moveTop(std::max(area.top(), std::min(at.top(), area.bottom() + 1 - at.height())));
    }
    box->setGeometry(at);
}

// A message box as the system shows one: the icon its flags name; Esc answers Cancel, or OK
// in a box with only OK; a Yes/No box has no close box and ignores Esc. It comes up centred
// on its owner, and Ctrl+C copies its title, text and buttons as the system's boxes do: the
// text as the program gave it, without the break opportunities it is shown with.
class SystemMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool EscapeAnswers = true;
    QString Text;                // the text as given
    QPointer<QWidget> Owner;     // the window it is centred on

    // Text of the box copied while it is up (its selection, by keys, menu or
    // the mouse) goes to the clipboard without the break opportunities.
    void KeepCopiesPlain() {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            const QString copied = clipboard->text(mode);
            if (copied.contains(kBreak) && !Text.contains(kBreak)) clipboard->setText(QString(copied).remove(kBreak), mode);
        });
    }

    // What Ctrl+C puts on the clipboard.
    QString CopiedText() const {
        const QString line = QStringLiteral("---------------------------\n");
        QString buttons;
        for (QAbstractButton* b : this->buttons()) buttons += QString(b->text()).remove('&') + QStringLiteral("   ");
        return line + windowTitle() + '\n' + line + Text + '\n' + line + buttons + '\n' + line;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && !EscapeAnswers) return;
        if (e->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(CopiedText());
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (!EscapeAnswers) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);   // sizes the box to its text
        if (Owner && Owner->isVisible()) CentreOn(this, Owner);
    }
};

}  // namespace

// ---- boxes ---------------------------------------------------------------------

// The window a box belongs to and is centred on: the form of the innermost
// modal run (a dialog asking), else the main window, else the window shown
// last. A window whose form is gone (parked, about to go) is nobody's owner.
QWidget* TQtRenderer::DialogParent() const {
    for (auto it = FShownOrder.rbegin(); it != FShownOrder.rend(); ++it)
        if (FormWindow* w = WindowOf(*it); w && w->isVisible() && (*it)->Modal()) return w;
    if (TForm* main = Application ? Application->MainForm : nullptr)
        if (FormWindow* w = WindowOf(main); w && w->isVisible()) return w;
    for (auto it = FShownOrder.rbegin(); it != FShownOrder.rend(); ++it)
        if (FormWindow* w = WindowOf(*it); w && w->isVisible()) return w;
    return nullptr;
}

// The buttons of a box's kind (MB_OK ...), its default and Esc buttons, and
// the answer of each.
// MB_DEFBUTTON2 makes No the default of a Yes/No box.
static QPushButton* AddBoxButtons(SystemMessageBox& box, unsigned kind, bool secondDefault,
                                  std::vector<std::pair<QPushButton*, int>>& answers) {
    QPushButton* escape = nullptr;
    auto add = [&](const char* label, QMessageBox::ButtonRole role, int answer) {
        QPushButton* b = box.addButton(QString::fromUtf8(label), role);
        answers.emplace_back(b, answer);
        return b;
    };
    switch (kind) {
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
        case MB_YESNO: {
            QPushButton* yes = add("&Yes", QMessageBox::YesRole, IDYES);
            QPushButton* no = add("&No", QMessageBox::NoRole, IDNO);
            box.setDefaultButton(secondDefault ? no : yes);
            box.EscapeAnswers = false;
            box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                               ~Qt::WindowCloseButtonHint);
            break;
        }
        default:
            escape = add("OK", QMessageBox::AcceptRole, IDOK);
            box.setDefaultButton(escape);
            break;
    }
    if (escape) box.setEscapeButton(escape);
    return escape;
}

int TQtRenderer::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    FlushParked();
    ApplyDeferred();
    ApplyProgramIcon();
    QWidget* owner = DialogParent();
    SystemMessageBox box(owner);
    box.Owner = owner;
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
    box.Text = Q(text);
    box.setText(BreakableText(box.Text));
    box.KeepCopiesPlain();
    std::vector<std::pair<QPushButton*, int>> answers;
    QPushButton* escape = AddBoxButtons(box, flags & 0xF, (flags & MB_DEFBUTTON2) != 0, answers);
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

}  // namespace qtr

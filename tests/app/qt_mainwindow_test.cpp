// The main window in real Qt widgets (offscreen platform): how it looks in
// each state of the version display, and its keys.
//
// The start-up reads the description file beside the running program, so each
// case copies this test program into a source folder made for it and runs the
// copy there ("child mode", chosen by UPD_QT_MAINWINDOW). The child builds the
// real main window with the Qt renderer, writes a PNG of it and reports what
// every control shows and whether any text is cut off; the test checks that.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/frm_main.h"
#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"
#include "toolkit/application.h"
#include "toolkit/qt/qtrenderer.h"
#include "tests/toolkit/qt_fit.h"

namespace fs = std::filesystem;

namespace {

// ---- child mode: runs inside the copy in the source folder -------------------

void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Reports each showing control's text, and every text that does not fit its
// widget or a widget that does not fit the window.
void ReportLook(TForm* form) {
    QWidget* client = QtClientAreaOf(form);
    for (TComponent* c : form->Components()) {
        auto* control = dynamic_cast<TControl*>(c);
        if (!control || !control->Showing()) continue;
        QWidget* w = QtWidgetOf(control);
        if (!w) {
            Report("clipped " + control->Name + " has no widget");
            continue;
        }
        const std::string name = control->Name;
        if (!client->rect().contains(w->geometry()))
            Report("clipped " + name + " reaches outside the window");
        const QFontMetrics fm(w->font());
        if (auto* image = dynamic_cast<TImage*>(control)) {
            auto* label = qobject_cast<QLabel*>(w);
            Report("image " + name + (label && !label->pixmap().isNull() ? " icon" : " empty"));
            (void)image;
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            Report("text " + name + "=" + label->text().toStdString());
            const bool fits = label->wordWrap() ? label->heightForWidth(w->width()) <= w->height()
                                                : fm.horizontalAdvance(label->text()) <= w->width() &&
                                                      fm.height() <= w->height();
            if (!fits) Report("clipped " + name + " text does not fit");
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            Report("text " + name + "=" + button->text().toStdString() + (w->font().bold() ? " (bold)" : "") +
                   (button->icon().isNull() ? "" : " (glyph)"));
            // A check box needs its box and spacing beside the text (its size
            // hint, by the style); a push button its text and glyph.
            int need = fm.horizontalAdvance(button->text());
            if (qobject_cast<QCheckBox*>(w))
                need = w->sizeHint().width();
            else if (!button->icon().isNull())
                need += button->iconSize().width() + 4;
            if (need > w->width())
                Report("clipped " + name + " caption does not fit: needs " + std::to_string(need) + " of " +
                       std::to_string(w->width()));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            Report("text " + name + "=" + edit->text().toStdString());
        }
    }
    // And every widget of the window, as the dialog windows are checked.
    for (const std::string& fault : qtfit::Faults(QtWidgetOf(form))) Report("clipped " + fault);
}

// Records, as each progress window shows, whether it belongs to the main
// window, takes the focus from nobody and shows the busy cursor, and whether the
// main window then takes input.
class ProgressWatch : public QObject {
public:
    std::vector<std::string> Seen;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() != QEvent::Show || !w || !w->isWindow() || w->objectName() != "progform") return false;
        QWidget* main = QtWidgetOf(frmMain);
        const bool owned = w->windowHandle() && w->windowHandle()->transientParent() == main->windowHandle();
        Seen.push_back(std::string("progress owned=") + (owned ? "1" : "0") +
                       " quiet=" + (w->testAttribute(Qt::WA_ShowWithoutActivating) ? "1" : "0") +
                       " busy=" + (w->cursor().shape() == Qt::WaitCursor ? "1" : "0") +
                       " main-input=" + (QtClientAreaOf(frmMain)->isEnabled() ? "1" : "0") +
                       " main-busy=" + (main->cursor().shape() == Qt::WaitCursor ? "1" : "0"));
        return false;
    }
};

// Real mouse input: a double click on the new version's icon opens the about
// box (Esc closes it); a click on "Go" runs the update, every box answered by
// a click on its button.
int MouseMode(QWidget* window) {
    std::string about = "none";
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        about = modal->windowTitle().toStdString();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    QTest::mouseDClick(QtWidgetOf(frmMain->iNewFile), Qt::LeftButton, {}, QPoint(20, 16));
    Report("dblclick " + about);

    ProgressWatch watch;
    qApp->installEventFilter(&watch);
    std::vector<std::string> boxes;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!mb || !mb->isVisible()) return;
        const std::string title = mb->windowTitle().toStdString();
        boxes.push_back(title);
        const QString want = title == "Launch New Version" ? "No" : "Yes";
        for (QAbstractButton* b : mb->buttons())
            if (b->text().remove('&') == want) QTest::mouseClick(b, Qt::LeftButton);
    });
    answer.start();
    QTest::mouseClick(QtWidgetOf(frmMain->btnGo), Qt::LeftButton);
    answer.stop();
    qApp->removeEventFilter(&watch);
    for (const std::string& b : boxes) Report("box " + b);
    for (const std::string& p : watch.Seen) Report(p);
    Report(std::string("after main-input=") + (QtClientAreaOf(frmMain)->isEnabled() ? "1" : "0") +
           " main-busy=" + (window->cursor().shape() == Qt::WaitCursor ? "1" : "0"));
    return 0;
}

int ChildMain(int argc, char** argv, const std::string& mode) {
    TApplication application;
    if (!application.Initialize(argc, argv)) return 3;
    application.Title = "Updater";
    application.CreateForm(frmMain);
    if (frmMain->StartupFailed()) return 4;
    frmMain->Show();
    QWidget* window = QtWidgetOf(frmMain);
    if (!window || !QTest::qWaitForWindowActive(window, 5000)) return 5;
    QCoreApplication::processEvents();

    if (mode == "look") {
        ReportLook(frmMain);
        if (const char* dir = std::getenv("UPDATER_SCREENSHOT_DIR"))
            QtClientAreaOf(frmMain)->grab().save(QString::fromLocal8Bit(dir) + "/frmMain-settled.png", "PNG");
        return 0;
    }

    if (mode == "mouse") return MouseMode(window);

    // Keys: Enter in the folder edit presses "Go" (the update run asks its
    // reason question, answered No); Esc then closes the window.
    QWidget* edit = QtWidgetOf(frmMain->edAppPath);
    edit->setFocus();
    QCoreApplication::processEvents();
    std::string box = "none";
    QTimer::singleShot(0, [&] {
        auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!mb) return;
        box = mb->windowTitle().toStdString() + "|" + mb->text().toStdString();
        for (QAbstractButton* b : mb->buttons())
            if (b->text().remove('&') == "No") QTest::mouseClick(b, Qt::LeftButton);
    });
    QTest::keyClick(edit, Qt::Key_Return);
    Report("enter " + box);
    Report(std::string("after enter visible=") + (frmMain->Visible() ? "1" : "0"));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
    Report(std::string("esc visible=") + (frmMain->Visible() ? "1" : "0") +
           " terminated=" + (Application->Terminated ? "1" : "0"));
    return 0;
}

// ---- the tests --------------------------------------------------------------

std::string SelfExe() { return fs::read_symlink("/proc/self/exe").string(); }

class QtMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix.WriteSystemReg(AppPathsRegistry("Demo.exe", "C:\\Program Files\\Demo"));
        installed = prefix.DriveC() + "/Program Files/Demo";
        fs::create_directories(installed);
        source = MakeSourceFolder(prefix.DriveC() + "/Source",
                                  {{"Update.ini", "[Startup]\nAppName=Demo\n"}, {"Reason For Update.txt", "Why.\n"}});
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", source + "/Demo.exe");
    }
    // Runs this program's copy in the source folder in the given mode; the
    // renderer writes its PNGs under build/tests/screens/<shots>/.
    ProgramResult Child(const std::string& mode, const std::string& shots, EnvChanges more = {}) {
        const std::string dir = std::string(UPDATER_BINARY_DIR) + "/tests/screens/" + shots;
        fs::remove_all(dir);
        const std::string exe = InstallUpdater(source, "updater", SelfExe());
        EnvChanges env = {{"UPD_QT_MAINWINDOW", mode},
                          {"UPDATER_UI", "qt"},
                          {"QT_QPA_PLATFORM", "offscreen"},
                          {"UPDATER_OPENER", "/bin/true"},
                          {"UPDATER_SCREENSHOT_DIR", dir}};
        for (auto& [k, v] : more) env[k] = v;
        ProgramResult r = RunProcess(exe, {}, env, source, 60);
        EXPECT_EQ(r.ExitCode, 0) << r.Describe();
        png = dir + "/frmMain-1.png";
        return r;
    }
    static bool Has(const ProgramResult& r, const std::string& line) {
        const auto lines = r.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void ExpectWholeWindowPng() {
        QImage shot(QString::fromStdString(png));
        ASSERT_FALSE(shot.isNull()) << png;
        EXPECT_EQ(shot.size(), QSize(339, 261));   // the client area of the design
    }

    TempPrefix prefix;
    std::string installed, source, png;
};

TEST_F(QtMainWindowTest, BothVersionsShowWithIconsAndNothingClipped) {
    fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", installed + "/Demo.exe");
    ProgramResult r = Child("look", "mainwindow-both");
    EXPECT_TRUE(r.LinesStartingWith("clipped ").empty()) << r.Describe();
    for (const char* line : {"text Label1=Old Application information", "image iOldFile icon",
                             "text lblOldFileVersion=Version: 1.0.0.0", "text Label2=New Application information",
                             "image iNewFile icon", "text lblNewFileVersion=Version: 2.0.0.0",
                             "text cbBackup=Create a backup", "text lblAppPath=Applicaiton Path",
                             "text edAppPath=C:\\Program Files\\Demo", "text btnClose=Close (glyph)",
                             "text btnGo=Go (bold) (glyph)"})
        EXPECT_TRUE(Has(r, line)) << line << "\n" << r.Describe();
    EXPECT_TRUE(r.LinesStartingWith("text btnBrowse").empty());   // hidden
    ExpectWholeWindowPng();
}

// At twice the size (QT_SCALE_FACTOR=2, as on a high-density screen) the
// window is the design doubled, with every text whole and the icons shown.
TEST_F(QtMainWindowTest, AtScaleFactorTwoTheWindowDoublesWithNothingClipped) {
    fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", installed + "/Demo.exe");
    ProgramResult r = Child("look", "mainwindow-scale2", {{"QT_SCALE_FACTOR", "2"}});
    EXPECT_TRUE(r.LinesStartingWith("clipped ").empty()) << r.Describe();
    EXPECT_TRUE(Has(r, "image iOldFile icon")) << r.Describe();
    EXPECT_TRUE(Has(r, "text lblNewFileVersion=Version: 2.0.0.0")) << r.Describe();
    QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull()) << png;
    EXPECT_EQ(shot.size(), QSize(2 * 339, 2 * 261));
}

TEST_F(QtMainWindowTest, AMissingInstalledCopyShowsItsPathUnclipped) {
    ProgramResult r = Child("look", "mainwindow-old-missing");
    EXPECT_TRUE(r.LinesStartingWith("clipped ").empty()) << r.Describe();
    EXPECT_TRUE(Has(r, "text lblOldFileVersion=C:\\Program Files\\Demo\\Demo.exe")) << r.Describe();
    // Under the path, the line starts without the blank the caption begins with.
    EXPECT_TRUE(Has(r, "text lblOldBuildInfo=is not available.")) << r.Describe();
    EXPECT_TRUE(Has(r, "image iOldFile empty")) << r.Describe();
    EXPECT_TRUE(Has(r, "image iNewFile icon")) << r.Describe();
    ExpectWholeWindowPng();
}

TEST_F(QtMainWindowTest, AnInstalledCopyWithoutVersionInformationShowsNoIcon) {
    fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_noversion.exe", installed + "/Demo.exe");
    ProgramResult r = Child("look", "mainwindow-no-version");
    EXPECT_TRUE(r.LinesStartingWith("clipped ").empty()) << r.Describe();
    EXPECT_TRUE(Has(r, "image iOldFile empty")) << r.Describe();
    EXPECT_TRUE(Has(r, "text lblNewFileVersion=Version: 2.0.0.0")) << r.Describe();
    ExpectWholeWindowPng();
}

TEST_F(QtMainWindowTest, EnterPressesGoAndEscCloses) {
    fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", installed + "/Demo.exe");
    ProgramResult r = Child("keys", "mainwindow-keys");
    EXPECT_TRUE(Has(r, "enter Update|Do you still want to do the update?")) << r.Describe();
    EXPECT_TRUE(Has(r, "after enter visible=1")) << r.Describe();
    EXPECT_TRUE(Has(r, "esc visible=0 terminated=1")) << r.Describe();
}

// Real input on real widgets: the icon's double click reaches the about box;
// while "Go" runs, each progress window belongs to the main window, does not
// take the focus and shows the busy cursor, and the main window takes no input
// and shows the busy cursor until the run is over.
TEST_F(QtMainWindowTest, MouseOpensTheAboutBoxAndTheUpdateRunsWithAnIdleMainWindow) {
    fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", installed + "/Demo.exe");
    ProgramResult r = Child("mouse", "mainwindow-mouse");
    EXPECT_TRUE(Has(r, "dblclick About Updater")) << r.Describe();
    EXPECT_EQ(r.LinesStartingWith("box "),
              (std::vector<std::string>{"box Update", "box Confirm", "box Launch New Version"}))
        << r.Describe();
    const auto progress = r.LinesStartingWith("progress ");
    ASSERT_FALSE(progress.empty()) << r.Describe();
    for (const std::string& p : progress)
        EXPECT_EQ(p, "progress owned=1 quiet=1 busy=1 main-input=0 main-busy=1") << r.Describe();
    EXPECT_TRUE(Has(r, "after main-input=1 main-busy=0")) << r.Describe();
    EXPECT_EQ(TempPrefix::ReadHostFile(installed + "/Demo.exe"),
              TempPrefix::ReadHostFile(UPD_APP_FIXTURES_DIR "/Demo_new.exe"));
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* mode = std::getenv("UPD_QT_MAINWINDOW")) return ChildMain(argc, argv, mode);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#pragma once
// The Qt renderer on the offscreen platform, with a small form of its own.
// One QApplication serves the whole test program; each test gets a fresh
// application object and renderer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/exception.h"
#include "toolkit/forms.h"
#include "toolkit/qt/qtrenderer.h"
#include "toolkit/renderer.h"

// Fontconfig keeps its caches until the process ends; the leak checker of
// the sanitizer build is told so (each qt_*_test is a program of its own and
// includes this header once).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// A form as the program builds them: controls at design positions, handlers
// that record what reached them.
class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner) : TForm(owner) {
        Name = "frmTest";
        Caption = "Test Form";
        BorderStyle = bsSingle;
        SetClientSize(320, 200);
        Position = poScreenCenter;

        lblName = Make<TLabel>("lblName", 8, 8, 60, 13);
        lblName->Caption = "Installed application folder:";
        lblBold = Make<TLabel>("lblBold", 8, 100, 60, 13);
        lblBold->Caption = "Version: 10.20.30.40 (release)";
        lblBold->FontBold = true;
        edPath = Make<TEdit>("edPath", 8, 24, 200, 21);
        edPath->TabOrder = 0;
        edPath->OnChange = [this](TObject*) { Log("edPath change " + edPath->Text()); };
        cbBackup = Make<TCheckBox>("cbBackup", 8, 52, 120, 17);
        cbBackup->Caption = "Create a backup";
        cbBackup->OnClick = [this](TObject*) { Log(cbBackup->Checked() ? "cbBackup on" : "cbBackup off"); };
        memNotes = Make<TMemo>("memNotes", 216, 8, 96, 60);
        memNotes->ScrollBars = ssVertical;
        btnCancel = Make<TBitBtn>("btnCancel", 128, 168, 75, 25);
        btnCancel->Caption = "Close";
        btnCancel->Glyph = "close";
        btnCancel->Cancel = true;
        btnCancel->TabOrder = 1;
        btnCancel->OnClick = [this](TObject*) { Log("btnCancel click"); };
        btnGo = Make<TBitBtn>("btnGo", 216, 168, 75, 25);
        btnGo->Caption = "Go";
        btnGo->Glyph = "go";
        btnGo->FontBold = true;
        btnGo->Default = true;
        btnGo->TabOrder = 2;
        btnGo->OnClick = [this](TObject*) { Log("btnGo click"); };
        OnClose = [this](TObject*, TCloseAction&) { Log("close"); };
        OnResize = [this](TObject*) { Log("resize"); };
        FinishDesign();
    }

    template <class C>
    C* Make(const char* name, int left, int top, int width, int height) {
        auto* c = new C(this);
        c->Name = name;
        c->SetBounds(left, top, width, height);
        return c;
    }
    void Log(const std::string& s) { Events.push_back(s); }

    TLabel *lblName, *lblBold;
    TEdit* edPath;
    TCheckBox* cbBackup;
    TMemo* memNotes;
    TBitBtn *btnCancel, *btnGo;
    std::vector<std::string> Events;
};

class QtRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "qt_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);   // kept for the whole program
    }
    void SetUp() override {
        static int argc = 1;
        static char name[] = "qt_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<TApplication>();
        app->Title = "Test";
        app->SetRenderer(MakeQtRenderer(argc, argv));
    }
    void TearDown() override { app.reset(); }

    // The widget of a control, as the given Qt class.
    template <class W>
    static W* WidgetOf(const TControl* c) {
        W* w = qobject_cast<W*>(QtWidgetOf(c));
        EXPECT_NE(w, nullptr) << "no " << W::staticMetaObject.className() << " for " << c->Name;
        return w;
    }

    // Shows a form and waits until its window is the active one (keyboard focus
    // lives only in the active window).
    static void ShowActive(TForm* form) {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(QtWidgetOf(form), 2000));
    }

    // Runs `f` once the next event loop (a modal run, a box) is running.
    static void Soon(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

    std::unique_ptr<TApplication> app;
};

#pragma once
// The Qt renderer on the offscreen platform, with a small form of its own.
// One QApplication serves the whole test program; each test gets a fresh
// application object and renderer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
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
#include "tests/toolkit/test_form.h"

// Fontconfig keeps its caches until the process ends; the leak checker of
// the sanitizer build is told so (each qt_*_test is a program of its own and
// includes this header once).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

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

    // The window manager's close box: the close request the platform hands to
    // the native window (not QWidget::close, which a program calls itself).
    static void PressCloseBox(QWidget* window) {
        ASSERT_NE(window->windowHandle(), nullptr) << "no native window";
        QCloseEvent close;
        QCoreApplication::sendEvent(window->windowHandle(), &close);
    }

    // A real click on the button of `parent` that has the given text.
    static void ClickButton(QWidget* parent, const QString& text) {
        for (QAbstractButton* b : parent->findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible()) return QTest::mouseClick(b, Qt::LeftButton);
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    // Runs `f` once the next event loop (a modal run, a box) is running.
    static void Soon(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

    std::unique_ptr<TApplication> app;
};

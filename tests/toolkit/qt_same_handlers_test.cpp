// One form, two renderers: the same user actions, played by the headless script
// and through real Qt widgets, reach the same handlers with the same state.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "toolkit/headless/headless.h"
#include "tests/toolkit/qt_fixture.h"

namespace {

struct Outcome {
    int Result = mrNone;
    std::vector<std::string> Handlers;
};

// The test form with handlers that write down what they see.
TTestForm* MakeForm(TApplication* app, std::vector<std::string>& log) {
    auto* form = new TTestForm(app);
    form->btnCancel->ModalResult = mrCancel;
    form->btnGo->OnClick = [form, &log](TObject*) {
        log.push_back("go path=" + form->edPath->Text() + (form->cbBackup->Checked() ? " backup" : ""));
    };
    form->btnCancel->OnClick = [&log](TObject*) { log.push_back("cancel"); };
    form->cbBackup->OnClick = [form, &log](TObject*) {
        log.push_back(std::string("backup ") + (form->cbBackup->Checked() ? "on" : "off"));
    };
    return form;
}

TEST_F(QtRendererTest, HeadlessScriptAndQtWidgetsDriveTheSameHandlers) {
    // Through the Qt widgets.
    Outcome qt;
    {
        TTestForm* form = MakeForm(app.get(), qt.Handlers);
        Soon([&] {
            QTest::keyClicks(WidgetOf<QLineEdit>(form->edPath), "C:\\Apps");
            QTest::mouseClick(WidgetOf<QCheckBox>(form->cbBackup), Qt::LeftButton, {}, QPoint(5, 8));
            QTest::mouseClick(WidgetOf<QPushButton>(form->btnGo), Qt::LeftButton);
            QTest::keyClick(QtWidgetOf(form), Qt::Key_Escape);
        });
        qt.Result = form->ShowModal();
    }
    app.reset();

    // Through the headless script.
    Outcome script;
    std::vector<std::string> transcript;
    {
        TApplication headlessApp;
        headlessApp.Title = "Test";
        headlessApp.SetRenderer(headless::Make("set edPath=C:\\Apps; check cbBackup; click btnGo; key Esc",
                                               [&](const std::string& l) { transcript.push_back(l); }));
        TTestForm* form = MakeForm(&headlessApp, script.Handlers);
        script.Result = form->ShowModal();
    }

    EXPECT_EQ(qt.Handlers, (std::vector<std::string>{"backup on", "go path=C:\\Apps backup", "cancel"}));
    EXPECT_EQ(script.Handlers, qt.Handlers);
    EXPECT_EQ(qt.Result, mrCancel);
    EXPECT_EQ(script.Result, qt.Result);
    for (const std::string& line : transcript) EXPECT_NE(line.rfind("error", 0), 0u) << line;
}

}  // namespace

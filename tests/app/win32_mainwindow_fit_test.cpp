// The main window in real Win32 windows at 96 and 192 DPI: each visible text
// fits the control that draws it, and each control lies inside the window.
//
// No description file lies beside this test program, so the start-up fails
// with its box (answered here) and the window keeps its design; the texts the
// start-up would show are then given as it gives them, the longest of each.
#include "tests/toolkit/win32_fixture.h"

#include <string>
#include <vector>

#include "app/frm_main.h"
#include "toolkit/application.h"
#include "tests/toolkit/win32_fit.h"

#undef MessageBox

namespace {

using namespace win32fit;

class Win32MainWindowFitTest : public Win32App, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        Win32App::SetUp();
        SetScreenDpi(GetParam());
    }
};

TEST_P(Win32MainWindowFitTest, TheMainWindowShowsItsTextsWhole) {
    const int dpi = GetParam();
    std::string startupBox;
    WhenSystemDialogShows([&](HWND box) {
        startupBox = Utf8(TextOf(box));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    auto* main = new TfrmMain(app.get());
    ASSERT_TRUE(main->StartupFailed());
    EXPECT_EQ(startupBox, "Startup Error");
    main->Show();
    HWND window = Win32WindowOf(main);
    for (const std::string& f : FaultsOfShown(window, dpi)) ADD_FAILURE() << "as designed: " << f;

    // Both versions known: their version and build texts; then a file that is
    // missing, as the start-up words it.
    struct State {
        const char* Name;
        std::string Version, BuildInfo;
    };
    const std::vector<State> states = {
        {"versions", "Version: 10.10.100.1000",
         "Build Info: 12/14/2026 10:44:06 PM release build of Northwind Tools Demo Application"},
        {"missing", "C:\\Program Files\\Demo\\Demo.exe", " is not available."},
    };
    for (const State& s : states) {
        main->lblOldFileVersion->Caption = s.Version;
        main->lblOldBuildInfo->Caption = s.BuildInfo;
        main->lblNewFileVersion->Caption = s.Version;
        main->lblNewBuildInfo->Caption = s.BuildInfo;
        main->edAppPath->Text = "C:\\Program Files\\Demo";
        for (const std::string& f : FaultsOfShown(window, dpi)) ADD_FAILURE() << s.Name << ": " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, Win32MainWindowFitTest, ::testing::Values(96, 192));

}  // namespace

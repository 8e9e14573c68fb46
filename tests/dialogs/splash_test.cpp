/*
 * Tests TSplashDlg, which shows its modal splash window while the form carrying it finishes its
 * design, so the carrier's constructor returns only once the splash has closed. A headless script
 * drives the splash, and the transcript between its show and close lines shows what closed it: a
 * tick of its CloseTimeout timer once SplashOnTime milliseconds have passed, or Esc, while Enter
 * does nothing. A splash in a design tool, one added after the design was built, and one without a
 * carrier never show. When the modal run fails, the failure is dropped and the carrier is still
 * built.
 */
#include "dialogs/dlg_splash.h"

#include "tests/dialogs/dialog_harness.h"

namespace {

// A window whose design carries a splash component.
class TfrmCarrier : public TForm {
public:
    // The designing flag goes onto the splash before FinishDesign, the step the splash reacts to,
    // so it can tell a design tool from a running program.
    TfrmCarrier(TComponent* owner, int splashOnTime, bool designing = false, HeadlessRun* run = nullptr)
        : TForm(owner) {
        Name = "frmCarrier";
        SplashDlg1 = new TSplashDlg(this);
        SplashDlg1->Name = "SplashDlg1";
        SplashDlg1->SplashOnTime = splashOnTime;
        if (designing) SplashDlg1->ComponentState |= csDesigning;
        FinishDesign();
        // Where the transcript stood when the construction ended.
        LinesAtEnd = run ? static_cast<int>(run->Lines.size()) : -1;
    }
    TSplashDlg* SplashDlg1;
    // -1 when no run was given.
    int LinesAtEnd;
};

// One parameter row: the splash time, the script, and the steps expected in the transcript.
struct SplashCase {
    const char* name;
    int splashOnTime;
    std::string script;
    std::vector<std::string> steps;   // the transcript between the show and the close lines
};
// GoogleTest prints a parameter through PrintTo in failure messages; printing only the name keeps
// those messages to the row's label.
void PrintTo(const SplashCase& c, std::ostream* os) { *os << c.name; }


class SplashCloses : public testing::TestWithParam<SplashCase> {};

TEST_P(SplashCloses, OnItsTimerOrOnEscOnly) {
    const SplashCase& c = GetParam();
    HeadlessRun run(c.script);
    auto* carrier = new TfrmCarrier(Application, c.splashOnTime, false, &run);
    // At least the show line and the close line.
    ASSERT_GE(run.Lines.size(), 2u);
    // rfind with position 0 tests for a prefix: 0 means the line starts with that text.
    EXPECT_EQ(run.Lines.front().rfind("show modal frmSplashBox \"Splash\": ProgramIcon=", 0), 0u) << run.Text();
    EXPECT_EQ(run.Lines.back().rfind("close frmSplashBox", 0), 0u) << run.Text();
    // The transcript with its first and last lines removed, compared step for step with the row.
    const std::vector<std::string> between(run.Lines.begin() + 1, run.Lines.end() - 1);
    EXPECT_EQ(between, c.steps) << run.Text();
    // The carrier's construction waited for the splash to close.
    EXPECT_EQ(carrier->LinesAtEnd, static_cast<int>(run.Lines.size()));
    // The splash window is destroyed once it has closed.
    EXPECT_EQ(frmSplashBox, nullptr);
}

// DefaultSecond: waits of 999 and then 1 reach exactly 1000 ms, so the tick follows the last wait.
// ShortTime: 249 + 1 reaches 250, and the Enter between them neither closes the splash nor delays
// it. EscAtOnce closes without any tick.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplashCloses,
    testing::Values(
        SplashCase{"DefaultSecond", 1000, "wait 999; wait 1",
                   {"step wait 999", "step wait 1", "tick frmSplashBox.CloseTimeout"}},
        SplashCase{"ShortTime", 250, "wait 249; key Enter; wait 1",
                   {"step wait 249", "step key Enter", "step wait 1", "tick frmSplashBox.CloseTimeout"}},
        SplashCase{"EscAtOnce", 1000, "key Enter; key Esc", {"step key Enter", "step key Esc"}},
        // Without a time only Esc closes it: no tick however long it waits.
        SplashCase{"NoTimeWaitsForEsc", 0, "wait 600000; key Enter; key Esc",
                   {"step wait 600000", "step key Enter", "step key Esc"}},
        // A script that ends leaves the splash to its timer.
        SplashCase{"ScriptEndLetsTheTimerRun", 1000, "", {"tick frmSplashBox.CloseTimeout"}}),
    [](const testing::TestParamInfo<SplashCase>& i) { return i.param.name; });

// OnLine runs as each transcript line is written, so these checks see the splash while it is still
// up.
TEST(SplashDlg, NoTitleBarAndTheDesignedClientArea) {
    HeadlessRun run("key Esc");
    auto icon = std::make_shared<plat::IconData>();
    icon->Ico = "icon bytes";
    // Set before the carrier is built, so the splash picks up this icon.
    Application->Icon = icon;
    bool seen = false;
    run.OnLine = [&](const std::string& line) {
        if (line.rfind("show modal frmSplashBox", 0) != 0) return;
        seen = true;
        ASSERT_NE(frmSplashBox, nullptr);
        EXPECT_FALSE(frmSplashBox->TitleBar());
        EXPECT_EQ(frmSplashBox->BorderIcons(), 0u);
        EXPECT_EQ(frmSplashBox->BorderStyle(), bsSingle);
        EXPECT_EQ(frmSplashBox->FormStyle(), fsStayOnTop);
        EXPECT_EQ(frmSplashBox->ClientWidth(), 295);
        EXPECT_EQ(frmSplashBox->ClientHeight(), 113);
        EXPECT_EQ(frmSplashBox->ProgramIcon->Picture(), Application->Icon);
        // The timer gets its interval from SplashOnTime, 1000 here.
        EXPECT_EQ(frmSplashBox->CloseTimeout->Interval(), 1000u);
        EXPECT_TRUE(frmSplashBox->CloseTimeout->Enabled());
    };
    new TfrmCarrier(Application, 1000);
    EXPECT_TRUE(seen);
    EXPECT_NE(run.Lines.at(0).find("ProgramIcon=icon"), std::string::npos) << run.Lines.at(0);
    EXPECT_EQ(run.Count("error"), 0) << run.Text();   // Esc acted on the splash
}

TEST(SplashDlg, ShowsTheProgramsVersionInformation) {
    HeadlessRun run("");
    std::string shown;
    run.OnLine = [&](const std::string& line) {
        if (line.rfind("show modal frmSplashBox", 0) == 0) shown = line;
    };
    new TfrmCarrier(Application, 1000);
    // Built with no owner, it supplies the values the splash labels must show.
    TApplicationInfo own(nullptr);   // the running program's values
    EXPECT_NE(shown.find("lblProductName=" + headless::Quote(own.ProductName)), std::string::npos) << shown;
    EXPECT_NE(shown.find("lblVersion=" + headless::Quote(own.VersionText)), std::string::npos) << shown;
    EXPECT_NE(shown.find("lblCopyright=" + headless::Quote(own.LegalCopyRight)), std::string::npos) << shown;
    // "Product Name" is the design-time text; finding it means the labels were never filled in.
    EXPECT_EQ(shown.find("\"Product Name\""), std::string::npos) << "placeholder left: " << shown;
}

// Only a splash that is part of a running carrier's design shows: a designing carrier, a splash
// added afterwards with its own time, one owned by the application and one on a plain form all
// leave the transcript empty.
TEST(SplashDlg, CreatedByCodeOrInADesignToolNeverShows) {
    HeadlessRun run("");
    auto* carrier = new TfrmCarrier(Application, 1000, /*designing=*/true);
    EXPECT_TRUE(run.Lines.empty()) << run.Text();
    auto* late = new TSplashDlg(carrier);   // after the design was built
    late->SplashOnTime = 10;
    new TSplashDlg(Application);
    auto* other = new TForm(Application);
    new TSplashDlg(other);
    EXPECT_TRUE(run.Lines.empty()) << run.Text();
    EXPECT_EQ(frmSplashBox, nullptr);
}

// The failing run tries the modal show once; the construction nevertheless completes, and the
// splash window leaves nothing behind.
TEST(SplashDlg, FailureIsDroppedAndTheCarrierIsBuilt) {
    FailingRun failing;
    auto* carrier = new TfrmCarrier(Application, 1000);
    EXPECT_EQ(failing.Renderer->ModalRuns, 1);
    EXPECT_EQ(frmSplashBox, nullptr);
    EXPECT_EQ(failing.App->ComponentCount(), 1);   // only the carrier is left
    EXPECT_EQ(failing.App->Components()[0], carrier);
}

}  // namespace

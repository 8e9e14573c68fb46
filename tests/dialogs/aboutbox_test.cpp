// The about box component and its window, headless: the script plays the user.
#include "dialogs/aboutbox.h"

#include <gtest/gtest.h>

#include "tests/common/runprogram.h"
#include "tests/toolkit/headless_harness.h"
#include "toolkit/application.h"
#include "toolkit/exception.h"

namespace {

// Every test calls Start with its script before using the members. Start restarts the headless
// run, then makes a bare form owned by the application and the about box component owned by that
// form. TearDown destroys the application, and the about window must go with it and empty the
// frmAboutBox slot.
class AboutBoxTest : public ::testing::Test {
protected:
    void Start(const std::string& script) {
        run.Restart(script);
        owner = new TForm(app.get());
        about = new TAboutBoxDlg(owner);
    }
    void TearDown() override {
        app.reset();
        EXPECT_EQ(frmAboutBox, nullptr);   // the window went with the application
    }
    std::vector<std::string> With(const std::string& prefix) const { return run.With(prefix); }

    HeadlessRun run{""};
    // These references are bound to members of run, and they are declared after run, so run is
    // built before they bind. Tests can then use app and lines directly.
    std::unique_ptr<TApplication>& app = run.App;
    TForm* owner = nullptr;
    TAboutBoxDlg* about = nullptr;
    std::vector<std::string>& lines = run.Lines;
};

TEST_F(AboutBoxTest, AWindowStartsFoldedAndMoreUnfoldsIt) {
    Start("");
    about->MoreSettings("");
    ASSERT_NE(frmAboutBox, nullptr);
    TfrmAboutBox* w = frmAboutBox;
    EXPECT_EQ(w->Owner(), app.get());
    EXPECT_FALSE(w->memExtraInfo->Visible());
    // Folded, the window is 225 high. Unfolding makes it 300 and shows the memo, and a second
    // click folds it back.
    EXPECT_EQ(w->Height(), 225);
    EXPECT_EQ(w->btnMore->Caption(), "More >>");
    EXPECT_TRUE(w->btnMore->Visible());
    EXPECT_FALSE(w->btnMore->Enabled());   // MoreSettings does not enable it

    w->btnMoreClick(w->btnMore);
    EXPECT_TRUE(w->memExtraInfo->Visible());
    EXPECT_EQ(w->Height(), 300);
    EXPECT_EQ(w->btnMore->Caption(), "More <<");
    w->btnMoreClick(w->btnMore);
    EXPECT_FALSE(w->memExtraInfo->Visible());
    EXPECT_EQ(w->Height(), 225);
    EXPECT_EQ(w->btnMore->Caption(), "More >>");
}

TEST_F(AboutBoxTest, MoreReadsTheDesignLinesUntilShowDestroysTheWindow) {
    Start("key Esc");
    // With no window, the getter gives an empty string and the setter is dropped, so "lost" is
    // never stored anywhere.
    EXPECT_EQ(about->get_MoreInfo(), "");   // no window yet
    about->set_MoreInfo("lost");            // no window: nothing happens
    EXPECT_EQ(frmAboutBox, nullptr);

    about->MoreSettings("tip");
    // The memo's design lines come back as comma text, and the items with trailing spaces are
    // quoted.
    EXPECT_EQ(about->get_MoreInfo(), "\"this \",\"is \",the,extra,section");
    EXPECT_EQ(frmAboutBox->btnMore->Hint(), "tip");
    EXPECT_TRUE(frmAboutBox->btnMore->ShowHint());

    // Only a weak round trip is checked: the written text must parse as comma text with at least
    // one item and must differ from the design lines.
    about->set_MoreInfo("Build 7, (debug, x64), \"a, b\"");
    const std::string written = about->get_MoreInfo();
    TStringList read;
    read.SetCommaText(written);
    EXPECT_GT(read.Count(), 0);
    EXPECT_NE(written, "\"this \",\"is \",the,extra,section");

    // Esc ends the modal run, and Show then destroys the window. After that the getter is empty
    // again and the setter has no effect.
    about->Show();
    EXPECT_EQ(frmAboutBox, nullptr);
    EXPECT_EQ(about->get_MoreInfo(), "");
    about->set_MoreInfo("x");
    EXPECT_EQ(frmAboutBox, nullptr);
}

TEST_F(AboutBoxTest, MoreSettingsWithoutHintTurnsHintsOff) {
    Start("");
    about->MoreSettings("");
    EXPECT_FALSE(frmAboutBox->btnMore->ShowHint());
    about->MoreSettings("later");
    EXPECT_TRUE(frmAboutBox->btnMore->ShowHint());
    about->MoreSettings("");
    EXPECT_FALSE(frmAboutBox->btnMore->ShowHint());
}

TEST_F(AboutBoxTest, ShowRunsModallyWithTheTitleAndEnterClosesThroughOK) {
    Start("key Enter");
    about->Show();
    // With returns the transcript lines that begin with the prefix. TranscriptControl gives
    // nullopt for a control the line does not list, as with the hidden button and the folded memo.
    const auto shows = With("show modal frmAboutBox ");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_NE(shows[0].find("\"About Updater\""), std::string::npos) << shows[0];
    EXPECT_EQ(TranscriptControl(shows[0], "btnOK"), "button \"OK\"");
    EXPECT_EQ(TranscriptControl(shows[0], "btnMore"), std::nullopt);        // hidden
    EXPECT_EQ(TranscriptControl(shows[0], "memExtraInfo"), std::nullopt);   // folded
    EXPECT_EQ(With("close frmAboutBox ").size(), 1u);
    EXPECT_EQ(With("step key Enter").size(), 1u);
    EXPECT_EQ(frmAboutBox, nullptr);
}

TEST_F(AboutBoxTest, ShowMoreWithoutTextOffersADisabledButton) {
    Start("");
    // With an empty script the run ends at once. The button is shown but disabled because there is
    // no text to unfold.
    about->ShowMore("");
    const auto shows = With("show modal frmAboutBox ");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(TranscriptControl(shows[0], "btnMore"), "button \"More >>\" disabled");
    EXPECT_EQ(frmAboutBox, nullptr);
}

TEST_F(AboutBoxTest, ShowMoreWithTextUnfoldsOnClickToTheSplitLines) {
    Start("click btnMore; key Esc");
    // The text is split at the comma and not trimmed, so the second memo line keeps its leading
    // space.
    about->ShowMore("first, second");
    const auto closes = With("close frmAboutBox ");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(TranscriptControl(closes[0], "btnMore"), "button \"More <<\"");
    EXPECT_EQ(TranscriptControl(closes[0], "memExtraInfo"), "[\"first\", \" second\"]") << closes[0];
    EXPECT_EQ(frmAboutBox, nullptr);
}

TEST_F(AboutBoxTest, AnExceptionDuringTheModalRunIsShownAndTheSlotEmptied) {
    Start("");
    about->MoreSettings("");
    // The handler throws inside the modal run. Show must catch the exception, report it once
    // through the exception display, and still empty the slot.
    frmAboutBox->OnShow = [](TObject*) { throw Exception("broken"); };
    EXPECT_NO_THROW(about->Show());
    EXPECT_EQ(frmAboutBox, nullptr);
    // The exception display says what happened, once.
    const auto shown = With("exception ");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("broken"), std::string::npos) << shown[0];
}

}  // namespace

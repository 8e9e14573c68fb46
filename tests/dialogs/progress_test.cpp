/*
 * Tests a progress component that opens the global window `frmProgress` on Show, reuses that
 * window on a later Show and sets it back to null on Hide. Its ++ and -- operators, in both forms,
 * step the gauge and return the position from before the step. The position is clamped to the
 * range that Show gave. With no window shown, every operation does nothing and reads 0. The
 * headless run writes a single transcript line when the window closes. One test also checks the
 * window's designed size and the gauge's bounds.
 */
#include "dialogs/dlg_progress.h"

#include "tests/dialogs/dialog_harness.h"
#include "toolkit/exception.h"

namespace {

// Before Show there is no window: all four operators return 0, set_progress is ignored, Hide
// closes nothing and the transcript stays empty.
TEST(ProgressDialog, WithoutWindowEverythingDoesNothing) {
    HeadlessRun run("");
    auto* dlg = new TProgressDialog(Application);
    TProgressDialog& d = *dlg;
    EXPECT_EQ(++d, 0);
    EXPECT_EQ(d++, 0);
    EXPECT_EQ(--d, 0);
    EXPECT_EQ(d--, 0);
    d.set_progress(5);
    EXPECT_EQ(d.get_progress(), 0);
    d.Hide();
    EXPECT_EQ(frmProgress, nullptr);
    EXPECT_TRUE(run.Lines.empty());
}

// Traced from 0 to 10. ++d returns 0 and leaves 1, d++ returns 1 and leaves 2, ++d returns 2 and
// leaves 3. Then --d returns 3 and leaves 2, and d-- returns 2 and leaves 1.
TEST(ProgressDialog, StepsReturnThePositionBeforeTheStep) {
    HeadlessRun run("");
    auto* dlg = new TProgressDialog(Application);
    TProgressDialog& d = *dlg;
    d.Show("Copying", 0, 10);
    ASSERT_NE(frmProgress, nullptr);
    EXPECT_TRUE(frmProgress->Visible());
    EXPECT_EQ(frmProgress->Caption(), "Copying");
    EXPECT_EQ(d.get_progress(), 0);

    EXPECT_EQ(++d, 0);   // prefix too: the old position
    EXPECT_EQ(d++, 1);
    EXPECT_EQ(++d, 2);
    EXPECT_EQ(d.get_progress(), 3);
    EXPECT_EQ(--d, 3);
    EXPECT_EQ(d--, 2);
    EXPECT_EQ(d.get_progress(), 1);

    // Hide sets the position read back to 0. The transcript line holds the caption, an empty
    // string and the final position 1.
    d.Hide();
    EXPECT_EQ(frmProgress, nullptr);
    EXPECT_EQ(d.get_progress(), 0);
    // A progress window is one transcript line, written when it closes.
    ASSERT_EQ(run.Lines.size(), 1u);
    EXPECT_EQ(run.Lines[0], "progress \"Copying\" \"\" 1");
}

// The range is 5 to 10. Stepping past either end keeps the position at that end, and set_progress
// clamps 50 to 10 and -3 to 5.
TEST(ProgressDialog, GaugeStaysWithinItsRange) {
    HeadlessRun run("");
    auto* dlg = new TProgressDialog(Application);
    TProgressDialog& d = *dlg;
    d.Show("Range", 5, 10);
    EXPECT_EQ(d.get_progress(), 5);
    EXPECT_EQ(d--, 5);   // at the minimum: stays, returns the minimum
    EXPECT_EQ(d.get_progress(), 5);
    d.set_progress(10);
    EXPECT_EQ(++d, 10);  // at the maximum: stays, returns the maximum
    EXPECT_EQ(d.get_progress(), 10);
    d.set_progress(50);
    EXPECT_EQ(d.get_progress(), 10);
    d.set_progress(-3);
    EXPECT_EQ(d.get_progress(), 5);
    d.set_progress(7);
    EXPECT_EQ(d.get_progress(), 7);
    // The position 7 lies 2 steps into a span of 5, so (7 - 5) / (10 - 5) gives 40 percent.
    EXPECT_EQ(frmProgress->pbProgress->PercentDone(), 40);
    d.Hide();
}

// Both range changes succeed: a minimum of 200 above the gauge's default maximum of 100, and then
// a maximum of 10 below the old minimum of 200. Each Show also moves the position to the new
// minimum, even after set_progress(250).
TEST(ProgressDialog, ShowSetsAnyOrderedRangeAndRefusesAnInvertedOne) {
    HeadlessRun run("");
    auto* dlg = new TProgressDialog(Application);
    TProgressDialog& d = *dlg;
    // A minimum above the gauge's own maximum of 100.
    d.Show("High", 200, 300);
    EXPECT_EQ(frmProgress->pbProgress->MinValue(), 200);
    EXPECT_EQ(frmProgress->pbProgress->MaxValue(), 300);
    EXPECT_EQ(d.get_progress(), 200);
    TfrmProgress* first = frmProgress;
    // Shown again on the same window: a maximum below the old minimum.
    d.set_progress(250);
    d.Show("Low", 0, 10);
    EXPECT_EQ(frmProgress, first);
    EXPECT_EQ(frmProgress->Caption(), "Low");
    EXPECT_EQ(frmProgress->pbProgress->MinValue(), 0);
    EXPECT_EQ(frmProgress->pbProgress->MaxValue(), 10);
    EXPECT_EQ(d.get_progress(), 0);
    // Inverted: the gauge's refusal reaches the caller (no guard).
    EXPECT_THROW(d.Show("Inverted", 10, 5), Exception);
    EXPECT_THROW(d.Show("Inverted", 300, 200), Exception);
    d.Hide();
    EXPECT_EQ(frmProgress, nullptr);
}

// The designed window is built directly, without a Show. No border icons appear, given as the
// value 0.
TEST(ProgressDialog, WindowAsDesigned) {
    HeadlessRun run("");
    auto* form = new TfrmProgress(Application);
    EXPECT_EQ(form->Caption(), "Load ....");
    EXPECT_EQ(form->ClientWidth(), 289);
    EXPECT_EQ(form->ClientHeight(), 48);
    EXPECT_EQ(form->BorderIcons(), 0u);
    EXPECT_EQ(form->pbProgress->Left(), 40);
    EXPECT_EQ(form->pbProgress->Top(), 16);
    EXPECT_EQ(form->pbProgress->Width(), 209);
    EXPECT_EQ(form->pbProgress->Height(), 17);
    delete form;
}

}  // namespace

/*
 * These tests check the modeless message component and the frmMessage window behind it. A property
 * write creates the window hidden, Show puts it up with the application's title when no title was
 * written, and Hide closes it, destroys it and empties the slot, after which both getters read
 * empty. ShowModal runs the window with its design caption and empty label, and it leaves the
 * window in the slot until Hide. The label grows with its text and stays inside a fixed margin.
 */
#include "dialogs/dlg_message.h"

#include "tests/dialogs/dialog_harness.h"
#include "toolkit/exception.h"

namespace {

TEST(MessageDialog, NewDialogReadsEmptyTitleUntilShownWithApplicationTitle) {
    HeadlessRun run("");
    auto* dlg = new TMessageDialog(Application);
    EXPECT_EQ(dlg->get_Title(), "");
    EXPECT_EQ(dlg->get_message(), "");
    EXPECT_EQ(frmMessage, nullptr);   // reading creates no window

    dlg->set_message("Copying files, please wait");
    ASSERT_NE(frmMessage, nullptr);
    EXPECT_FALSE(frmMessage->Visible());   // a property write leaves the window hidden
    // Writing a property adds nothing to the transcript, because the window is not shown.
    EXPECT_TRUE(run.Lines.empty());

    dlg->Show();
    EXPECT_EQ(dlg->get_Title(), "Updater");
    EXPECT_EQ(dlg->get_message(), "Copying files, please wait");
    ASSERT_EQ(run.Lines.size(), 1u);
    // Show writes one transcript line giving the caption and the label text.
    EXPECT_EQ(run.Lines[0], "show frmMessage \"Updater\": lblMessage=\"Copying files, please wait\"");

    dlg->Hide();
    EXPECT_EQ(frmMessage, nullptr);
    EXPECT_EQ(dlg->get_Title(), "");
    EXPECT_EQ(dlg->get_message(), "");
    ASSERT_EQ(run.Lines.size(), 2u);
    EXPECT_EQ(run.Lines[1], "close frmMessage \"Updater\": lblMessage=\"Copying files, please wait\"");

    // With the window gone, Hide writes nothing.
    dlg->Hide();   // no window: nothing happens
    EXPECT_EQ(run.Lines.size(), 2u);
}

TEST(MessageDialog, TitleWriteSetsTheCaptionAndShowUsesIt) {
    HeadlessRun run("");
    auto* dlg = new TMessageDialog(Application);
    dlg->set_Title("Backup");
    EXPECT_EQ(dlg->get_Title(), "Backup");
    dlg->set_message("Line one\nLine two");
    dlg->Show();
    // In the transcript a newline in the label is written as <LF>.
    EXPECT_EQ(run.Lines.at(0), "show frmMessage \"Backup\": lblMessage=\"Line one<LF>Line two\"");
    dlg->Hide();
}

TEST(MessageDialog, ShowModalRunsTheWindowAsItIs) {
    HeadlessRun run("close");
    auto* dlg = new TMessageDialog(Application);
    dlg->ShowModal();   // title and message were never copied into the new window
    ASSERT_GE(run.Lines.size(), 3u);
    // The script's close step ends the modal run. The window shows its design caption "Message"
    // and an empty label.
    EXPECT_EQ(run.Lines[0], "show modal frmMessage \"Message\": lblMessage=\"\"");
    EXPECT_EQ(run.Lines[1], "step close");
    EXPECT_EQ(run.Lines[2], "close frmMessage \"Message\": lblMessage=\"\"");
    // The window stays in its slot, hidden, until Hide.
    ASSERT_NE(frmMessage, nullptr);
    EXPECT_FALSE(frmMessage->Visible());
    EXPECT_EQ(dlg->get_Title(), "Message");
    dlg->Hide();
    EXPECT_EQ(frmMessage, nullptr);
}

TEST(MessageDialog, ShowModalFailureReachesTheCaller) {
    HeadlessRun run("");
    auto* dlg = new TMessageDialog(Application);
    dlg->Show();
    // No guard: a window that is already up cannot run modally, and says so.
    EXPECT_THROW(dlg->ShowModal(), Exception);
    dlg->Hide();
    EXPECT_EQ(frmMessage, nullptr);
}

TEST(MessageDialog, WindowGrowsWithTheMessage) {
    HeadlessRun run("");
    auto* dlg = new TMessageDialog(Application);
    struct Case {
        std::string text;
        int minLines;
    };
    // Each case gives a minimum number of label lines. Two 100-character words wrap to at least 4
    // lines, and twenty short words to at least 2, because the label is no wider than
    // MaxTextWidth.
    const Case cases[] = {
        {"", 1},
        {"Done.", 1},
        {"First line\nSecond line\nThird line", 3},
        {std::string(100, 'x') + " " + std::string(100, 'y'), 4},
        {"word word word word word word word word word word word word word word word word word word word word", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dlg->set_message(c.text);
        TLabel* l = frmMessage->lblMessage;
        EXPECT_GE(l->Height(), c.minLines * TfrmMessage::LineHeight);
        // The label lies inside the client area with the margin all round.
        EXPECT_EQ(l->Left(), TfrmMessage::Margin);
        EXPECT_EQ(l->Top(), TfrmMessage::Margin);
        // The client area is exactly the label plus one Margin on each side, in both directions.
        EXPECT_EQ(l->Left() + l->Width() + TfrmMessage::Margin, frmMessage->ClientWidth());
        EXPECT_EQ(l->Top() + l->Height() + TfrmMessage::Margin, frmMessage->ClientHeight());
        EXPECT_LE(l->Width(), TfrmMessage::MaxTextWidth);
    }
    dlg->Hide();
}

}  // namespace

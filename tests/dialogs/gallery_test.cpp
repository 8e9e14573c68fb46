// The gallery's window through the model (both builds): the button that hides
// the modeless message follows the message when it is closed by its close
// box or Alt+F4 (what either renderer turns into Close).
#include "gallery/frm_gallery.h"
#include "tests/dialogs/dialog_harness.h"

namespace {

TEST(Gallery, TheMessageClosedByItsCloseBoxIsOfferedAgain) {
    HeadlessRun run("");
    TfrmGallery* gallery = nullptr;
    Application->CreateForm(gallery);
    gallery->Show();
    gallery->btnMessage->Click();
    ASSERT_TRUE(frmMessage && frmMessage->Visible());
    EXPECT_EQ(gallery->btnMessage->Caption(), "Hide &Message");

    frmMessage->Close();
    EXPECT_FALSE(frmMessage->Visible());
    EXPECT_EQ(gallery->btnMessage->Caption(), "&Message (modeless)");
    EXPECT_EQ(gallery->lblResult->Caption(), "Message closed.");

    gallery->btnMessage->Click();   // shows it, not a stale hide
    EXPECT_TRUE(frmMessage->Visible());
    EXPECT_EQ(gallery->btnMessage->Caption(), "Hide &Message");
    gallery->btnMessage->Click();
    EXPECT_EQ(frmMessage, nullptr);
    EXPECT_EQ(gallery->btnMessage->Caption(), "&Message (modeless)");
}

}  // namespace

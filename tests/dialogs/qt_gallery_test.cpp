// The gallery in real Qt widgets on the offscreen platform: its modeless
// windows belong to it, its access keys each open one component, Alt with a
// letter types nothing into a field, the message's close box leaves the
// gallery offering the message again, and the more-info window has a
// smallest size.
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "gallery/frm_gallery.h"
#include "tests/toolkit/qt_fixture.h"

namespace {

class QtGallery : public QtRendererTest {
protected:
    void SetUp() override {
        QtRendererTest::SetUp();
        app->CreateForm(gallery);
        ShowActive(gallery);
    }
    void TearDown() override {
        gallery->tmrProgress->SetEnabled(false);
        gallery->ProgressDialog1->Hide();
        gallery->MessageDialog1->Hide();
        QtRendererTest::TearDown();
    }
    QWindow* GalleryWindow() const { return QtWidgetOf(gallery)->windowHandle(); }
    TfrmGallery* gallery = nullptr;
};

TEST_F(QtGallery, ModelessMessageAndProgressWindowsAreTransientForTheGallery) {
    QTest::mouseClick(WidgetOf<QPushButton>(gallery->btnMessage), Qt::LeftButton);
    ASSERT_TRUE(frmMessage && frmMessage->Visible());
    ASSERT_NE(QtWidgetOf(frmMessage)->windowHandle(), nullptr);
    EXPECT_EQ(QtWidgetOf(frmMessage)->windowHandle()->transientParent(), GalleryWindow());

    QTest::mouseClick(WidgetOf<QPushButton>(gallery->btnProgress), Qt::LeftButton);
    ASSERT_TRUE(frmProgress && frmProgress->Visible());
    ASSERT_NE(QtWidgetOf(frmProgress)->windowHandle(), nullptr);
    EXPECT_EQ(QtWidgetOf(frmProgress)->windowHandle()->transientParent(), GalleryWindow());
}

TEST_F(QtGallery, EveryAccessKeyOfTheGalleryIsItsOwn) {
    std::vector<QChar> keys;
    for (TButton* b : {gallery->btnMessage, gallery->btnMessageModal, gallery->btnMoreInfo, gallery->btnProgress,
                       gallery->btnQuestion, gallery->btnChoices, gallery->btnSplash, gallery->btnCommPort}) {
        const QString caption = QString::fromStdString(b->Caption());
        const qsizetype at = caption.indexOf('&');
        ASSERT_GE(at, 0) << b->Name << " has no access key";
        const QChar key = caption.at(at + 1).toLower();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << b->Name << " shares its access key";
        keys.push_back(key);
    }
    // Alt+P, pressed in the gallery, starts the progress window (the button
    // is clicked a moment later, as it is drawn pressed meanwhile).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
    for (int i = 0; i < 50 && !(frmProgress && frmProgress->Visible()); ++i) QTest::qWait(20);
    EXPECT_TRUE(frmProgress && frmProgress->Visible()) << "Alt+P opened no progress window";
}

// (Alt+O answering the question is played in real windows:
// tests/real/qt_gallery_test.sh. The offscreen platform leaves the keyboard
// with the gallery, the window the question belongs to, so the keys here go
// to the field itself.)
TEST_F(QtGallery, AltWithALetterInTheQuestionsFieldTypesNothing) {
    Soon([] {
        ASSERT_TRUE(frmQuestion && frmQuestion->Visible());
        auto* edit = qobject_cast<QLineEdit*>(QtWidgetOf(frmQuestion->edAnswer));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, "Al");
        QTest::keyClick(edit, Qt::Key_X, Qt::AltModifier);   // no control has X
        QTest::keyClick(edit, Qt::Key_O, Qt::AltModifier);   // "&OK"'s key
        QTest::keyClicks(edit, "ice");
        frmQuestion->btnOK->Click();
    });
    gallery->btnQuestion->Click();
    EXPECT_EQ(gallery->lblResult->Caption(), "Answer: \"Alice\"");
}

TEST_F(QtGallery, TheMessagesCloseBoxLeavesTheGalleryOfferingTheMessage) {
    auto* button = WidgetOf<QPushButton>(gallery->btnMessage);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(frmMessage && frmMessage->Visible());
    EXPECT_EQ(button->text(), "Hide &Message");
    PressCloseBox(QtWidgetOf(frmMessage));
    EXPECT_FALSE(frmMessage->Visible());
    EXPECT_EQ(button->text(), "&Message (modeless)");
    EXPECT_EQ(gallery->lblResult->Caption(), "Message closed.");
    QTest::mouseClick(button, Qt::LeftButton);   // shows it again
    EXPECT_TRUE(frmMessage->Visible());
    EXPECT_EQ(button->text(), "Hide &Message");
}

// The window manager keeps a window at its smallest size (the minimum the
// window sets); a size the user gives below it reaches the model raised to it.
TEST_F(QtGallery, TheMoreInfoWindowCannotBeShrunkToASliver) {
    QSize smallest;
    int width = 0, height = 0;
    Soon([&] {
        ASSERT_TRUE(frmMoreInfo && frmMoreInfo->Visible());
        QWidget* w = QtWidgetOf(frmMoreInfo);
        smallest = w->minimumSize();
        w->windowHandle()->resize(5, 1);   // as a window manager without size hints would
        QCoreApplication::processEvents();
        width = frmMoreInfo->ClientWidth();
        height = frmMoreInfo->ClientHeight();
        frmMoreInfo->btnClose->Click();
    });
    gallery->btnMoreInfo->Click();
    EXPECT_GE(smallest.width(), 120);
    EXPECT_GE(smallest.height(), 70);
    EXPECT_GE(width, smallest.width());
    EXPECT_GE(height, smallest.height());
}

}  // namespace

// The folder chooser component against the headless chooser: the script
// picks the folder (`set Directory=...` then `ok`, or `cancel`).
#include "dialogs/pathdialog.h"

#include <gtest/gtest.h>

#include "platform/system.h"
#include "tests/common/runprogram.h"
#include "tests/toolkit/headless_harness.h"
#include "toolkit/application.h"
#include "toolkit/exception.h"
#include "toolkit/forms.h"

namespace {

// Each test calls Start with its chooser script before it touches `dialog`; until then `form` and
// `dialog` are null. `run` is declared first, so the references `app` and `lines` bind to a run
// that is already constructed, and they follow it across restarts.
class PathDialogTest : public ::testing::Test {
protected:
    // The run is restarted before the form and dialog are built, so both are made against the
    // application of this script's run and not the empty one from construction.
    void Start(const std::string& script) {
        run.Restart(script);
        form = new TForm(app.get());
        dialog = new TPathDialog(form);
    }
    // Forwards to the run's `With`. The tests pass a line prefix such as "folder " or "msgbox " to
    // pick out one kind of transcript line.
    std::vector<std::string> With(const std::string& prefix) const { return run.With(prefix); }

    HeadlessRun run{""};
    std::unique_ptr<TApplication>& app = run.App;
    TForm* form = nullptr;
    TPathDialog* dialog = nullptr;
    std::vector<std::string>& lines = run.Lines;
};

// Only one trailing backslash goes: "C:\\Apps\\\\" keeps one and becomes "C:\\Apps\\". A bare
// drive root "C:\\" becomes "C:", and an empty string is replaced by the current folder.
TEST_F(PathDialogTest, SetDirectoryDropsOneTrailingBackslashAndEmptyMeansTheCurrentFolder) {
    Start("");
    const struct {
        const char* given;
        std::string stored;
    } cases[] = {
        {"C:\\Apps\\", "C:\\Apps"},
        {"C:\\", "C:"},
        {"C:\\Apps", "C:\\Apps"},
        {"C:\\Apps\\\\", "C:\\Apps\\"},
        {"", plat::CurrentDirectory()},
    };
    // The same dialog takes every case in turn, so each SetDirectory replaces the stored value
    // rather than building on the one before.
    for (const auto& c : cases) {
        dialog->SetDirectory(c.given);
        EXPECT_EQ(dialog->Directory(), c.stored) << c.given;
    }
}

// Before Execute the dialog is not visible and setOKButton reports false, yet the status text is
// still stored and read back.
TEST_F(PathDialogTest, WhileClosedNothingReachesADialog) {
    Start("");
    EXPECT_FALSE(dialog->getVisible());
    EXPECT_FALSE(dialog->setOKButton(true));
    dialog->SetStatusText("waiting");
    EXPECT_EQ(dialog->StatusText(), "waiting");
}

// The transcript line holds the title, the start folder after trimming ("...\\Demo" without its
// backslash) and the folder the chooser returned, which keeps its backslash.
TEST_F(PathDialogTest, ExecuteStartsAtDirectoryAndReturnsTheChosenFolder) {
    Start("set Directory=D:\\Tools\\; ok");
    dialog->Title = "Pick the application folder";
    dialog->SetDirectory("C:\\Program Files\\Demo\\");
    EXPECT_TRUE(dialog->Execute());
    // The chosen folder as the chooser gave it: no trimming after the choice.
    EXPECT_EQ(dialog->Directory(), "D:\\Tools\\");
    EXPECT_FALSE(dialog->getVisible());
    ASSERT_EQ(With("folder ").size(), 1u);
    EXPECT_EQ(With("folder ")[0],
              "folder \"Pick the application folder\" \"C:\\Program Files\\Demo\" -> \"D:\\Tools\\\"");
}

// On cancel the folder set by the script is thrown away, and Directory keeps the value
// SetDirectory trimmed before Execute.
TEST_F(PathDialogTest, CancelKeepsTheTrimmedDirectory) {
    Start("set Directory=D:\\Other; cancel");
    dialog->SetDirectory("C:\\Apps\\");
    EXPECT_FALSE(dialog->Execute());
    EXPECT_EQ(dialog->Directory(), "C:\\Apps");
}

// No SetDirectory call here: the stored value is empty, so the chooser opens at the current folder
// and "ok" returns that folder.
TEST_F(PathDialogTest, AnEmptyDirectoryStartsAtTheCurrentFolder) {
    Start("ok");
    EXPECT_TRUE(dialog->Execute());
    EXPECT_EQ(dialog->Directory(), plat::CurrentDirectory());
    ASSERT_EQ(With("folder ").size(), 1u);
    EXPECT_NE(With("folder ")[0].find(TranscriptQuote(plat::CurrentDirectory()) + " -> "), std::string::npos);
}

// The script is traced like this. The first "ok" meets the OK button that OnShow disabled, which
// writes one "error ok" line. "set Directory=C:\\Good" fires OnSelect, which enables OK and moves
// the selection to "C:\\Good\\Sub\\". The second "ok" then returns that folder as SetDirectory
// trimmed it. OnSelect's own SetDirectory does not fire OnSelect again, so `selected` holds one
// path.
TEST_F(PathDialogTest, HandlersSteerTheOpenDialog) {
    // OnShow disables OK; the first "ok" is refused; OnSelect enables it again
    // for a folder it likes and moves the selection.
    Start("ok; set Directory=C:\\Good; ok");
    std::vector<std::string> selected;
    bool visibleInShow = false;
    // Inside OnShow the dialog already reports visible, and setOKButton returns true there, unlike
    // the false it returns while the dialog is closed.
    dialog->OnShow = [&](TObject* sender) {
        EXPECT_EQ(sender, dialog);
        visibleInShow = dialog->getVisible();
        EXPECT_TRUE(dialog->setOKButton(false));
    };
    dialog->OnSelect = [&](TObject*, const std::string& path) {
        selected.push_back(path);
        dialog->setOKButton(path == "C:\\Good");
        dialog->SetDirectory("C:\\Good\\Sub\\");
    };
    dialog->SetDirectory("C:\\Start");
    EXPECT_TRUE(dialog->Execute());
    EXPECT_TRUE(visibleInShow);
    EXPECT_EQ(selected, std::vector<std::string>{"C:\\Good"});
    EXPECT_EQ(dialog->Directory(), "C:\\Good\\Sub");
    EXPECT_EQ(With("error ok: OK is disabled").size(), 1u);
}

// The exception thrown from OnShow becomes one message box line and no "exception" line. Execute
// still goes on, and the rest of the script chooses "C:\\X".
TEST_F(PathDialogTest, AnErrorInAHandlerIsShownAndTheDialogStaysOpen) {
    Start("ok; set Directory=C:\\X; ok");
    dialog->OnShow = [](TObject*) { throw Exception("Cannot read the folder list"); };
    EXPECT_TRUE(dialog->Execute());
    EXPECT_EQ(dialog->Directory(), "C:\\X");
    ASSERT_EQ(With("msgbox ").size(), 1u);
    EXPECT_EQ(With("msgbox ")[0], "msgbox \"Updater\" \"Cannot read the folder list\" [OK] -> OK");
    EXPECT_TRUE(With("exception ").empty());
}

// This test has no fixture run and no renderer: the dialog has a null owner, Execute returns
// false, and the directory set beforehand is left untouched.
TEST_F(PathDialogTest, WithoutARendererExecuteFailsQuietly) {
    TApplication bare;
    TPathDialog d(nullptr);
    d.SetDirectory("C:\\A");
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(d.Directory(), "C:\\A");
}

}  // namespace

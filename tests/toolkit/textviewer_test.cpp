// The program's own text window, headless: the document's lines, at most
// 1 MiB of them with a last line saying the rest is left out, and no window
// for a document that cannot be read.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/common/tempprefix.h"
#include "tests/toolkit/headless_harness.h"
#include "toolkit/textviewer.h"

namespace {

TEST(TextViewer, ShowsTheDocumentsLinesUpToItsLimit) {
    TempPrefix p;
    HeadlessRun run("");
    struct Case {
        const char* name;
        std::string content;
        int lines;
        bool cut;
    };
    const std::string line(63, 'x');   // 63 bytes and CR LF: 65 bytes a line
    std::string exact, over;
    while (exact.size() + 65 <= static_cast<size_t>(kTextViewerMaxBytes)) exact += line + "\r\n";
    exact.resize(static_cast<size_t>(kTextViewerMaxBytes), 'y');
    over = exact + "z";
    for (const Case& c : {Case{"short", "one\r\ntwo\r\n", 2, false}, Case{"exactly the limit", exact, -1, false},
                          Case{"one byte over", over, -1, true}}) {
        SCOPED_TRACE(c.name);
        p.WriteFile("C:\\Docs\\Reason For Update.txt", c.content);
        TTextViewer* v = ShowTextFile("C:\\Docs\\Reason For Update.txt");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Caption(), "Reason For Update.txt");
        EXPECT_TRUE(v->Visible());
        EXPECT_FALSE(v->Modal());
        EXPECT_TRUE(v->memText->ReadOnly());
        const TStringList& lines = v->memText->Lines;
        if (c.lines >= 0) {
            EXPECT_EQ(lines.Count(), c.lines);
        }
        const bool noted = lines.Count() > 0 && lines[lines.Count() - 1].find("not shown") != std::string::npos;
        EXPECT_EQ(noted, c.cut);
        if (!c.cut) {
            EXPECT_EQ(v->memText->Text().substr(0, 3), c.content.substr(0, 3));
        }
        v->btnClose->Click();   // closed and released
    }
}

TEST(TextViewer, NoWindowForADocumentThatCannotBeRead) {
    TempPrefix p;
    HeadlessRun run("");
    EXPECT_EQ(ShowTextFile("C:\\Docs\\Missing.txt"), nullptr);
    EXPECT_NE(plat::GetLastError(), 0u);
    p.MakeDir("C:\\Docs\\Folder.txt");
    EXPECT_EQ(ShowTextFile("C:\\Docs\\Folder.txt"), nullptr);
    for (const std::string& l : run.Lines) EXPECT_EQ(l.rfind("show", 0), std::string::npos) << l;
}

}  // namespace

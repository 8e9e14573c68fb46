/*
 * Builds the viewer form in code, reads up to a byte limit of the file in 64 KiB blocks, and shows
 * the text in the read-only memo. ShowTextFile reads before it creates the window, so a failed
 * read leaves no window behind. OnClose sets caFree, so the form is freed when closed. The
 * constructor calls FormResize once, and OnResize calls it on every resize after that.
 */
#include "toolkit/textviewer.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/text.h"
#include "toolkit/application.h"

namespace {

// The margin, in pixels, around the memo and the button and between them.
constexpr int kGap = 8;

// Up to `limit` bytes of the file; false when it cannot be opened or read.
bool ReadText(const std::string& fileName, long long limit, std::string& text, bool& cut) {
    plat::FileInfo info;
    const plat::FileHandle h = plat::Files().OpenSource(fileName, info);
    if (h == plat::kInvalidHandle) return false;
    text.clear();
    cut = false;
    char buffer[64 * 1024];
    bool ok = true;
    // Reading stops at the limit, at end of file (Read returns 0) or on an error (a negative
    // result).
    while (static_cast<long long>(text.size()) < limit) {
        const long long want = std::min<long long>(sizeof buffer, limit - static_cast<long long>(text.size()));
        const int64_t n = plat::Files().Read(h, buffer, want);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    // Only at the limit is one more byte read, to tell whether the file goes on. A file of exactly
    // the limit reads 0 here and is not marked as cut.
    if (ok && static_cast<long long>(text.size()) >= limit) {
        char probe;
        cut = plat::Files().Read(h, &probe, 1) > 0;
    }
    plat::Files().Close(h);
    return ok;
}

}  // namespace

TTextViewer::TTextViewer(TComponent* owner) : TForm(owner) {
    Name = "frmTextViewer";
    BorderStyle = bsSizeable;
    BorderIcons = biSystemMenu | biMinimize | biMaximize;
    Position = poScreenCenter;
    SetClientSize(440, 320);

    // The design bounds follow the resize rule in a 440 by 320 client area: the button's top is
    // 320 - 8 - 25 = 287, and the memo is 287 - 16 = 271 high.
    memText = Add<TMemo>("memText", kGap, kGap, 424, 271);
    memText->ReadOnly = true;
    memText->WordWrap = true;
    memText->ScrollBars = ssVertical;
    memText->TabStop = true;
    memText->TabOrder = 0;

    btnClose = Add<TButton>("btnClose", 357, 287, 75, 25);
    btnClose->Caption = "Close";
    btnClose->Default = true;
    btnClose->Cancel = true;
    btnClose->TabStop = true;
    btnClose->TabOrder = 1;
    btnClose->OnClick = [this](TObject*) { Close(); };

    OnResize = [this](TObject* s) { FormResize(s); };
    OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
    ActiveControl = memText;
    FormResize(this);
    FinishDesign();
}

void TTextViewer::FormResize(TObject*) {
    const int w = ClientWidth(), h = ClientHeight();
    // Clamping to kGap keeps the button inside a very small window; the memo's height is then
    // clamped at 0.
    btnClose->SetBounds(std::max(kGap, w - kGap - btnClose->Width()), std::max(kGap, h - kGap - btnClose->Height()),
                        btnClose->Width(), btnClose->Height());
    memText->SetBounds(kGap, kGap, std::max(0, w - 2 * kGap), std::max(0, btnClose->Top() - 2 * kGap));
}

TTextViewer* ShowTextFile(const std::string& fileName) {
    std::string text;
    bool cut = false;
    if (!ReadText(fileName, kTextViewerMaxBytes, text, cut)) return nullptr;
    auto* viewer = new TTextViewer(Application);
    viewer->Caption = plat::NamePart(fileName);
    // Above the main window, where the question that follows belongs too;
    // beside it, where there is room on its left, so that it hides nothing of it.
    TForm* main = Application ? Application->MainForm : nullptr;
    viewer->PopupParent = main;
    // The viewer goes to the left only when its whole width fits there. For example, with the main
    // window at Left 500 and a viewer 450 wide, 500 - 8 - 450 = 42 is at least 0, so the viewer is
    // placed at Left 42.
    if (main && main->Visible() && main->Left() - kGap - viewer->Width() >= 0) {
        viewer->Position = poDesigned;
        viewer->Left = main->Left() - kGap - viewer->Width();
        viewer->Top = main->Top();
    }
    viewer->memText->SetText(text);
    // Added after SetText, so this note is the memo's last line.
    if (cut) viewer->memText->Lines.Add("(The rest of the document is not shown: it is longer than 1 MiB.)");
    viewer->Show();
    return viewer;
}

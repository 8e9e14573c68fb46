// The silent renderer: a run with nobody there. No window is drawn and no box
// is shown; each box goes to standard error as one line and takes its
// unattended answer at once, so the run can never wait for a person:
//   OK                 OK
//   Yes/No(/Cancel)    Yes (the program asks nothing it must not go on with)
//   OK/Cancel, Retry/Cancel   Cancel
// A modal window is cancelled, the folder chooser gives nothing, and the
// program's loop ends as soon as it is entered.
#include <cstdio>

#include "platform/text.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"

namespace {

class SilentRenderer : public TRenderer {
public:
    const char* Name() const override { return "silent"; }
    void FormShown(TForm*) override {}
    void FormHidden(TForm*) override {}
    void FormDestroyed(TForm*) override {}
    void ControlChanged(TControl*) override {}
    void ControlDestroyed(TControl*) override {}
    void TimerChanged(TTimer*) override {}
    void TimerDestroyed(TTimer*) override {}

    void RunModal(TForm* form) override {
        if (form->ModalResult == mrNone) form->ModalResult = mrCancel;
    }
    void RunLoop() override { Application->Terminate(); }
    void ProcessMessages() override {}
    void Repaint(TForm*) override {}

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        int answer = IDOK;
        switch (flags & 0xF) {
            case MB_YESNO:
            case MB_YESNOCANCEL: answer = IDYES; break;
            case MB_OKCANCEL:
            case MB_RETRYCANCEL: answer = IDCANCEL; break;
            default: answer = IDOK;
        }
        std::fprintf(stderr, "%s: %s -> %s\n", caption.c_str(), plat::OneLine(text).c_str(), AnswerName(answer).c_str());
        std::fflush(stderr);
        return answer;
    }
    void ShowException(const std::string& title, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), plat::OneLine(text).c_str());
        std::fflush(stderr);
    }
    std::optional<std::string> BrowseForFolder(TForm*, const TFolderRequest&) override { return std::nullopt; }
    void Note(const std::string&) override {}
};

}  // namespace

std::unique_ptr<TRenderer> MakeSilentRenderer() { return std::make_unique<SilentRenderer>(); }

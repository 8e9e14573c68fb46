#pragma once
// A renderer for in-process tests of the transfer layer: it answers message
// boxes from a queue and writes down what a user would have seen, one line an
// event, in the form of the headless transcript:
//   msgbox "TITLE" "TEXT" -> Yes
//   progress "CAPTION" "LINE" POSITION
// It also keeps the bar positions of every repaint of a progress window.
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "transfer/prgform.h"
#include "transfer/updaterun.h"

class RecordingRenderer : public TRenderer {
public:
    std::vector<std::string> Log;
    std::deque<int> Answers;           // IDYES, IDNO, ... taken in order
    std::vector<int> Repaints;         // bar position at each repaint of a progress window
    int ProgressShown = 0;
    // Progress windows shown and not yet destroyed (none after a copy).
    std::set<TForm*> LiveProgressForms;
    // Called at every repaint (a test can act in the middle of a copy).
    std::function<void(int position)> OnRepaint;

    const char* Name() const override { return "recording"; }
    void FormShown(TForm* form) override {
        if (dynamic_cast<Tprogform*>(form)) {
            ++ProgressShown;
            LiveProgressForms.insert(form);
        }
    }
    void FormHidden(TForm* form) override {
        if (auto* p = dynamic_cast<Tprogform*>(form)) {
            Log.push_back("progress \"" + p->Caption() + "\" \"" + p->LFilename->Caption() + "\" " +
                          std::to_string(p->ProgressBar1->Position()));
        }
    }
    void FormDestroyed(TForm* form) override { LiveProgressForms.erase(form); }
    void ControlChanged(TControl*) override {}
    void ControlDestroyed(TControl*) override {}
    void TimerChanged(TTimer*) override {}
    void TimerDestroyed(TTimer*) override {}
    void RunModal(TForm* form) override { form->ModalResult = mrCancel; }
    void RunLoop() override {}
    void ProcessMessages() override {}
    void Repaint(TForm* form) override {
        if (auto* p = dynamic_cast<Tprogform*>(form)) {
            Repaints.push_back(p->ProgressBar1->Position());
            if (OnRepaint) OnRepaint(p->ProgressBar1->Position());
        }
    }
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        int answer;
        if (!Answers.empty()) {
            answer = Answers.front();
            Answers.pop_front();
        } else {
            answer = (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
        }
        const char* names[] = {"", "OK", "Cancel", "", "", "", "Yes", "No"};
        Log.push_back("msgbox \"" + caption + "\" \"" + text + "\" -> " + names[answer]);
        return answer;
    }
    void ShowException(const std::string& title, const std::string& text) override {
        Log.push_back("exception \"" + title + "\" \"" + text + "\"");
    }
    std::optional<std::string> BrowseForFolder(TForm*, const TFolderRequest&) override { return std::nullopt; }
    void Note(const std::string& line) override { Log.push_back("note " + line); }
};

// An application object with a recording renderer, for the life of a test.
struct RecordingApp {
    TApplication App;
    RecordingRenderer* R;
    RecordingApp() {
        App.Title = "Updater";
        auto r = std::make_unique<RecordingRenderer>();
        R = r.get();
        App.SetRenderer(std::move(r));
    }
};

// The front end of a run in these tests: boxes through the application (so
// that the recording renderer writes them down with the copier's), the run's
// log lines and the dry run's lines kept apart.
class RecordingDriver : public TRunDriver {
public:
    bool Attend = true;
    std::vector<std::string> Lines;    // the run log
    std::vector<std::string> DryRun;   // the dry run's lines
    int BusyCalls = 0;

    bool Attended() const override { return Attend; }
    int Ask(const std::string& text, const std::string& caption, unsigned flags) override {
        return Application->MessageBox(text, caption, flags);
    }
    void Warn(const std::string& text) override { MessageDlg(text, mtWarning, mbOK); }
    std::unique_ptr<TCopyProgressView> Progress(const std::string& caption, const std::string& line) override {
        return ShowProgressWindow(caption, line);
    }
    void ShowError(std::exception_ptr e) override { Application->HandleException(e); }
    void Log(const std::string& line) override { Lines.push_back(line); }
    void ShowDryRun(const std::vector<std::string>& lines) override { DryRun = lines; }
    void Busy(bool on) override { BusyCalls += on ? 1 : 0; }
};

// A copier that asks for a missing folder, shows its progress window, and
// shows a failed step or a declined folder in a warning, as an update run
// does (the copier itself shows nothing). It stays with the application object.
inline TCopyFile* RunStyleCopier() {
    auto* c = new TCopyFile(Application);
    c->ConfirmFolder = [](const std::string& folder) {
        return MessageDlg(CreateFolderQuestion(folder), mtConfirmation, mbYes | mbNo) == mrYes;
    };
    c->ShowProgress = ShowProgressWindow;
    c->Report = [](const TCopyResult& r) {
        if (r.Kind == TCopyResult::Failed || r.Kind == TCopyResult::FolderDeclined) MessageDlg(r.Text(), mtWarning, mbOK);
    };
    return c;
}

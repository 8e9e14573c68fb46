#pragma once
// Test harness for the dialog components: an application object with the
// headless renderer playing a script, the transcript kept in memory.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/headless/headless.h"
#include "toolkit/renderer.h"

class HeadlessRun {
public:
    explicit HeadlessRun(const std::string& script) : App(std::make_unique<TApplication>()) {
        App->Title = "Updater";
        App->SetRenderer(headless::Make(script, [this](const std::string& line) {
            Lines.push_back(line);
            if (OnLine) OnLine(line);
        }));
    }

    // The transcript, one line per entry.
    std::vector<std::string> Lines;
    // Called with each line as it is written (the window is still up for a show line).
    std::function<void(const std::string&)> OnLine;

    std::string Text() const {
        std::string out;
        for (const std::string& l : Lines) out += l + "\n";
        return out;
    }
    // Index of the first line that starts with `prefix`, or -1.
    int Find(const std::string& prefix, int from = 0) const {
        for (int i = from; i < static_cast<int>(Lines.size()); ++i)
            if (Lines[static_cast<size_t>(i)].rfind(prefix, 0) == 0) return i;
        return -1;
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& l : Lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    std::unique_ptr<TApplication> App;
};

// A renderer whose modal run fails: the one fault a real renderer cannot be
// made to show on demand. Everything else does nothing.
class FailingModalRenderer : public TRenderer {
public:
    const char* Name() const override { return "failing"; }
    void FormShown(TForm*) override {}
    void FormHidden(TForm*) override {}
    void FormDestroyed(TForm*) override {}
    void ControlChanged(TControl*) override {}
    void ControlDestroyed(TControl*) override {}
    void TimerChanged(TTimer*) override {}
    void TimerDestroyed(TTimer*) override {}
    void RunModal(TForm*) override {
        ++ModalRuns;
        throw std::runtime_error("the window system failed");
    }
    void RunLoop() override {}
    void ProcessMessages() override {}
    void Repaint(TForm*) override {}
    int MessageBox(const std::string&, const std::string&, unsigned) override { return IDCANCEL; }
    void ShowException(const std::string&, const std::string&) override {}
    std::optional<std::string> BrowseForFolder(TForm*, const TFolderRequest&) override { return std::nullopt; }
    void Note(const std::string&) override {}
    int ModalRuns = 0;
};

class FailingRun {
public:
    FailingRun() : App(std::make_unique<TApplication>()) {
        auto r = std::make_unique<FailingModalRenderer>();
        Renderer = r.get();
        App->Title = "Updater";
        App->SetRenderer(std::move(r));
    }
    std::unique_ptr<TApplication> App;
    FailingModalRenderer* Renderer;
};

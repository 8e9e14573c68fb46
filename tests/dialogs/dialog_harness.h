#pragma once
// Test harness for the dialog components: the headless run, and a renderer
// whose modal run fails.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/toolkit/headless_harness.h"
#include "toolkit/application.h"
#include "toolkit/renderer.h"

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

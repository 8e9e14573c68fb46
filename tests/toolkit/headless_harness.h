#pragma once
// The headless test harness: an application object whose headless renderer
// plays a script, the transcript kept in memory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/headless/headless.h"

class HeadlessRun {
public:
    explicit HeadlessRun(const std::string& script, const std::string& title = "Updater") { Restart(script, title); }

    // A fresh application object (the old one destroyed first) whose renderer plays `script`.
    void Restart(const std::string& script, const std::string& title = "Updater") {
        App.reset();
        Lines.clear();
        App = std::make_unique<TApplication>();
        App->Title = title;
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
    // The lines that start with `prefix`.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& l : Lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    std::unique_ptr<TApplication> App;
};

// A test fixture around one run, titled "Test", with an empty script until a
// test starts another.
class HeadlessApp : public ::testing::Test {
protected:
    void TearDown() override { run.App.reset(); }
    // A fresh application whose renderer plays `script`.
    void Start(const std::string& script) { run.Restart(script, "Test"); }
    std::string Transcript() const { return run.Text(); }

    HeadlessRun run{"", "Test"};
    std::unique_ptr<TApplication>& app = run.App;
    std::vector<std::string>& lines = run.Lines;
};

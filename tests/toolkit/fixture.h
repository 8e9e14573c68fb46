#pragma once
// A headless application for toolkit tests: the transcript is collected in
// memory and the script is given per test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/headless/headless.h"

class HeadlessApp : public ::testing::Test {
protected:
    void SetUp() override { Start(""); }
    void TearDown() override { app.reset(); }

    // A fresh application whose renderer plays `script`.
    void Start(const std::string& script) {
        app.reset();
        lines.clear();
        app = std::make_unique<TApplication>();
        app->Title = "Test";
        app->SetRenderer(headless::Make(script, [this](const std::string& l) { lines.push_back(l); }));
    }

    std::string Transcript() const {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }

    std::unique_ptr<TApplication> app;
    std::vector<std::string> lines;
};

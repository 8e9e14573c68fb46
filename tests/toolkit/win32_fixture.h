#pragma once
// The Win32 renderer's tests: a fresh application object with the Win32
// renderer for each test. Include before <windows.h>.
#include <gtest/gtest.h>

#include <memory>

#include "toolkit/application.h"
#include "toolkit/renderer.h"

class Win32App : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<TApplication>();
        app->Title = "Test";
        app->SetRenderer(MakeWin32Renderer());
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<TApplication> app;
};

#pragma once
// The renderers a program can offer. Each renderer lives in its own library;
// toolkit/rendererfactories.cpp, compiled into every program that links
// upd_renderers, hands the application object the factories of the renderers
// that program links (before main runs). A program without them has none, and
// TApplication::Initialize says so.
#include <memory>

class TRenderer;

struct TRendererFactories {
    std::unique_ptr<TRenderer> (*Headless)() = nullptr;
    std::unique_ptr<TRenderer> (*Qt)(int& argc, char** argv) = nullptr;
    // The system's own windows (the Win32 renderer on Windows).
    std::unique_ptr<TRenderer> (*Native)() = nullptr;
};

void SetRendererFactories(const TRendererFactories& factories);
const TRendererFactories& RendererFactories();

// Compiled into each program that links upd_renderers (not into upd_toolkit),
// with UPDATER_HAVE_* telling which renderer libraries that program links.
#include "toolkit/rendererfactories.h"

#include "toolkit/renderer.h"

#if defined(UPDATER_HAVE_WIN32)
std::unique_ptr<TRenderer> MakeWin32Renderer();
#endif

namespace {

TRendererFactories LinkedFactories() {
    TRendererFactories f;
#if defined(UPDATER_HAVE_HEADLESS)
    f.Headless = &MakeHeadlessRenderer;
#endif
#if defined(UPDATER_HAVE_QT)
    f.Qt = &MakeQtRenderer;
#endif
#if defined(UPDATER_HAVE_WIN32)
    f.Native = &MakeWin32Renderer;
#endif
    return f;
}

[[maybe_unused]] const bool kRegistered = (SetRendererFactories(LinkedFactories()), true);

}  // namespace

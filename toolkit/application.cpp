/*
 * Implements the application object. At start-up it picks a renderer from Unattended, the
 * UPDATER_UI variable, the linked renderer factories and the display variables. It then sends
 * message boxes, notes and the exception display through that renderer, or writes them to standard
 * error when no renderer is set. Every box, note and shown exception also goes to Log. Forms
 * released during an event wait in a list until FreeReleased deletes them, which Run calls before
 * and after the renderer's loop.
 */
#include "toolkit/application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/system.h"
#include "toolkit/controls.h"
#include "toolkit/exception.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "toolkit/rendererfactories.h"

// The renderers live in their own libraries; a program hands over the
// factories of the ones it links (toolkit/rendererfactories.h).
namespace {
// Written by SetRendererFactories and read by Initialize; left empty, Initialize can succeed only
// for an Unattended run.
TRendererFactories gRendererFactories;
}  // namespace

void SetRendererFactories(const TRendererFactories& factories) { gRendererFactories = factories; }

const TRendererFactories& RendererFactories() { return gRendererFactories; }

TApplication* Application = nullptr;

// The first application constructed becomes the global Application; any later one leaves it
// pointing at the first.
TApplication::TApplication() : TComponent(nullptr) {
    if (!Application) Application = this;
}

TApplication::~TApplication() {
    // Released forms are only dropped from the list here, not deleted; the loop below deletes the
    // newest owned component until none is left, and it ends because each component's destructor
    // removes it from its owner's list.
    ComponentState |= csDestroying;
    // Forms and components go while the renderer is still there to see them go.
    FReleased.clear();
    while (!Components().empty()) delete Components().back();
    FRenderer.reset();
    // The global is cleared only when it points at this object.
    if (Application == this) Application = nullptr;
}

std::string TApplication::ExeName() const { return plat::ModuleFileName(); }

namespace {
// Timers made before the renderer came are announced to it.
void AnnounceTimers(TComponent* c, TRenderer* r) {
    // The whole ownership tree is searched, so a timer owned by a form is announced too.
    for (TComponent* child : c->Components()) {
        if (auto* t = dynamic_cast<TTimer*>(child)) r->TimerChanged(t);
        AnnounceTimers(child, r);
    }
}
}  // namespace

void TApplication::SetRenderer(std::unique_ptr<TRenderer> r) {
    // Move assignment destroys any previous renderer; a null argument just drops the current one.
    FRenderer = std::move(r);
    if (FRenderer) AnnounceTimers(this, FRenderer.get());
}

namespace {
bool HasEnv(const char* name) {
    const char* v = std::getenv(name);
    // An empty value counts as unset, so DISPLAY= set to nothing means no display.
    return v && *v;
}
}  // namespace

bool TApplication::Initialize(int argc, char** argv) {
    static int savedArgc;
    savedArgc = argc;
    // Unattended overrides any UPDATER_UI value and needs no factory.
    if (Unattended) {
        FMode = Silent;
        SetRenderer(MakeSilentRenderer());
        return true;
    }
    const char* ui = std::getenv("UPDATER_UI");
    const std::string mode = ui ? ui : "";
    const TRendererFactories& factories = RendererFactories();
    // Headless only when asked for by name; without its factory this is an error, not a fall-back
    // to windows.
    if (mode == "headless") {
        if (!factories.Headless) {
            std::fprintf(stderr, "updater: this build has no headless mode\n");
            return false;
        }
        FMode = Headless;
        SetRenderer(factories.Headless());
        return true;
    }
    // A linked native factory is chosen for every mode but headless, even "qt" or an unknown
    // value, and FMode stays InWindows.
    if (factories.Native) {
        // The system's own windows: there is always a display to show them on.
        SetRenderer(factories.Native());
        return FRenderer != nullptr;
    }
    // Only the empty mode checks for a display: UPDATER_UI unset with DISPLAY, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM all empty prints the message and fails, while an explicit "qt" skips the
    // check.
    if (mode == "qt" || mode.empty()) {
        const bool display = HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY") || HasEnv("QT_QPA_PLATFORM");
        if (mode.empty() && !display) {
            std::fprintf(stderr,
                         "updater: no display; set UPDATER_UI=headless (and UPDATER_SCRIPT) to run without windows\n");
            return false;
        }
        if (!factories.Qt) {
            std::fprintf(stderr,
                         "updater: this build has no windows; set UPDATER_UI=headless (and UPDATER_SCRIPT) to run "
                         "without windows\n");
            return false;
        }
        SetRenderer(factories.Qt(savedArgc, argv));
        return FRenderer != nullptr;
    }
    // Reached only for a value other than headless, qt or empty when no native factory is linked.
    std::fprintf(stderr, "updater: UPDATER_UI=%s is not known; use qt or headless\n", mode.c_str());
    return false;
}

void TApplication::Run() {
    if (MainForm && !Terminated) {
        if (!CallEvent([this] { MainForm->Show(); })) {
            // The main form could not come up: nothing is left to run.
            if (!MainForm->Visible()) Terminate();
        }
    }
    // The loop is skipped with no renderer, after Terminate or with a hidden main form; if the
    // main form itself was released, FreeReleased nulls MainForm and the loop still runs.
    FreeReleased();
    if (!FRenderer || Terminated) return;
    if (MainForm && !MainForm->Visible()) return;
    FRenderer->RunLoop();
    FreeReleased();
}

void TApplication::ProcessMessages() {
    if (FRenderer) FRenderer->ProcessMessages();
}

std::string AnswerName(int id) {
    switch (id) {
        case IDOK: return "OK";
        case IDCANCEL: return "Cancel";
        case IDRETRY: return "Retry";
        case IDYES: return "Yes";
        case IDNO: return "No";
        default: return std::to_string(id);
    }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    int answer = IDOK;
    if (FRenderer) {
        answer = FRenderer->MessageBox(text, caption, flags);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        // The low four bits pick the button set and the answer is the cautious one: MB_YESNO |
        // MB_ICONQUESTION is 0x24, masked to 4, so the answer is IDNO.
        switch (flags & 0xF) {
            case MB_OKCANCEL:
            case MB_RETRYCANCEL:
            case MB_YESNOCANCEL: answer = IDCANCEL; break;
            case MB_YESNO: answer = IDNO; break;
            default: answer = IDOK;
        }
    }
    Log("box \"" + caption + "\": " + text + " -> " + AnswerName(answer));
    return answer;
}

void TApplication::ExceptionMessage(std::exception_ptr e, std::string& title, std::string& text) const {
    title = Title.empty() ? "Error" : Title;
    // Converters are tried in the order they were added; each writes into copies, so only the
    // first that returns true sets the title and text.
    for (const ExceptionText& f : FExceptionTexts) {
        std::string t = title, x;
        if (f(e, t, x)) {
            title = t;
            text = x;
            return;
        }
    }
    // The library's own texts ("std::bad_alloc", "vector::_M_range_check") say
    // nothing to a user: each kind gets a text that names the cause.
    try {
        // filesystem_error derives from system_error, and both derive from std::exception, so the
        // more specific catch must come first; a filesystem error reads as its code's message, ":
        // " and the path when there is one, then a period.
        std::rethrow_exception(e);
    } catch (const Exception& x) {
        text = x.Message();
    } catch (const std::bad_alloc&) {
        text = "There is not enough memory to go on.";
    } catch (const std::length_error&) {
        text = "There is not enough memory to go on.";
    } catch (const std::filesystem::filesystem_error& x) {
        text = x.code().message();
        if (!x.path1().empty()) text += ": " + x.path1().string();
        text += ".";
    } catch (const std::system_error& x) {
        text = x.code().message() + ".";
    } catch (const std::exception&) {
        text = "Unexpected error: the program met a state it does not handle.";
    } catch (...) {
        text = "Unexpected error.";
    }
}

void TApplication::HandleException(std::exception_ptr e) {
    // A null pointer shows nothing and is not counted.
    if (!e) return;
    std::string title, text;
    ExceptionMessage(e, title, text);
    ++FExceptionsShown;
    Log("error \"" + title + "\": " + text);
    if (FRenderer) FRenderer->ShowException(title, text);
    else std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

bool TApplication::CallEvent(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

void TApplication::Note(const std::string& line) {
    Log(line);
    if (FRenderer) FRenderer->Note(line);
}

void TApplication::Note(const std::string& action, const std::string& text) {
    // Each double quote is doubled: the text a"b is written as "a""b".
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    Note(action + " " + quoted + "\"");
}

void TApplication::ReleaseLater(TForm* form) {
    // A repeated release is ignored, so each form is deleted only once.
    if (std::find(FReleased.begin(), FReleased.end(), form) == FReleased.end()) FReleased.push_back(form);
}

void TApplication::CancelRelease(TForm* form) {
    FReleased.erase(std::remove(FReleased.begin(), FReleased.end(), form), FReleased.end());
}

void TApplication::FreeReleased() {
    while (!FReleased.empty()) {
        // Popped before the delete, so the list no longer holds a form whose destructor calls
        // ReleaseLater or CancelRelease; forms released meanwhile are freed by the same loop, and
        // clearing MainForm keeps Run from touching a deleted form.
        TForm* form = FReleased.back();
        FReleased.pop_back();
        if (MainForm == form) MainForm = nullptr;
        delete form;
    }
}

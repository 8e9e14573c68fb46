#pragma once
// The application object: title, icon, main form, message loop, message boxes,
// modal runs and the exception display. Every question the program asks goes
// through it, so a renderer (Qt windows, or the headless script) answers it.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "platform/version.h"
#include "toolkit/component.h"

class TForm;
class TRenderer;

// Message box flags and answers, with the values of the Windows message box.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,  // the second button is the default
};
enum : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    std::string Title;           // "Updater" once the program entry has set it
    plat::HICON Icon;            // the program's own icon (from its executable)
    TForm* MainForm = nullptr;   // the first form created through CreateForm
    bool Terminated = false;

    // The running program's full name, Windows form.
    std::string ExeName() const;

    // Set before Initialize for a run with nobody there: the silent renderer
    // (no window, no box, no display needed) answers every question.
    bool Unattended = false;

    // Chooses the renderer (the silent one when Unattended; else
    // UPDATER_UI=qt|headless; else Qt when a display is there). Returns false, after a one-line message on standard error, when
    // no renderer can run; the program then exits with code 2.
    bool Initialize(int argc, char** argv);

    // What Initialize chose: windows on a display, the scripted headless
    // transcript, or the silent run.
    enum TMode { InWindows, Headless, Silent };
    TMode Mode() const { return FMode; }

    // Creates a form owned by the application (further arguments go to its
    // constructor); the first becomes the main form.
    template <class F, class... Args>
    void CreateForm(F*& slot, Args&&... args) {
        slot = new F(this, std::forward<Args>(args)...);
        if (!MainForm) MainForm = slot;
    }

    // Shows the main form and processes messages until Terminate.
    void Run();
    void Terminate() { Terminated = true; }
    void ProcessMessages();

    // A modal message box; returns IDOK, IDYES, IDNO, IDRETRY or IDCANCEL.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

    // The exception display: shows what escaped an event handler.
    void HandleException(std::exception_ptr e);
    // Turns an exception that is not of the toolkit's class into a title and a text
    // for the display (the program registers its own report types here).
    using ExceptionText = std::function<bool(std::exception_ptr, std::string& title, std::string& text)>;
    void AddExceptionText(ExceptionText f) { FExceptionTexts.push_back(std::move(f)); }

    // A line for the headless transcript (a document opened, a program started).
    void Note(const std::string& line);
    // A note on an action on one text (a document, a program): the action, a
    // blank, then the text in double quotes with its double quotes doubled, as
    // the transcript writes every text.
    void Note(const std::string& action, const std::string& text);

    // Receives every box with its answer, every exception shown and every
    // note, one line each (the run log); unset: nothing is passed on.
    std::function<void(const std::string& line)> OnLog;
    void Log(const std::string& line) {
        if (OnLog) OnLog(line);
    }
    // How many exceptions reached the exception display.
    int ExceptionsShown() const { return FExceptionsShown; }

    TRenderer* Renderer() const { return FRenderer.get(); }
    void SetRenderer(std::unique_ptr<TRenderer> r);

    // Runs an event handler for a renderer: an exception that escapes it goes
    // to HandleException. Returns false when one did.
    bool CallEvent(const std::function<void()>& handler);

    // Forms given to Release, destroyed by FreeReleased once the event that
    // released them has returned (renderers call it between events).
    void ReleaseLater(TForm* form);
    void CancelRelease(TForm* form);
    void FreeReleased();

    // The title and text HandleException shows for an exception.
    void ExceptionMessage(std::exception_ptr e, std::string& title, std::string& text) const;

private:
    std::unique_ptr<TRenderer> FRenderer;
    TMode FMode = InWindows;
    std::vector<ExceptionText> FExceptionTexts;
    std::vector<TForm*> FReleased;
    int FExceptionsShown = 0;
};

// The name of a box's answer: "OK", "Cancel", "Yes", "No", "Retry".
std::string AnswerName(int id);

// The one application object.
extern TApplication* Application;

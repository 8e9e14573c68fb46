/*
 * Formats printf-style text, starts programs and opens documents through the platform layer, and
 * turns a system error into a thrown ZuErrorMessage. Run and ShellOpen call ReportLastError on
 * failure, which stores the code and its class in the TRunApp fields before throwing, so a handler
 * can read them from the object.
 */
#include "support/runapp.h"

#include <cstdio>
#include <vector>

#include "platform/errors.h"
#include "platform/process.h"
#include "toolkit/application.h"

namespace {

std::string ApplicationTitle() { return Application ? Application->Title : std::string(); }

// Maps the code to a class from 0 to 9 by ranges: 0 gives 0, 5 gives 7, 20 falls in 15 to 31 and
// gives 8, and every code above 55 gives 9.
uint8_t ErrorClassOf(uint32_t code) {
    if (code == 0) return 0;
    if (code <= 2) return 2;
    if (code == 3) return 3;
    if (code == 4) return 8;
    if (code == 5) return 7;
    if (code <= 14) return 1;
    if (code <= 31) return 8;
    if (code <= 36) return 7;
    if (code == 37) return 9;
    if (code <= 52) return 8;
    if (code <= 55) return 7;
    return 9;
}

}  // namespace

std::string FormatTextV(const char* format, va_list args) {
    va_list measure;
    // The measuring call uses up a va_list, so it works on a copy and the real write below gets
    // the untouched `args`.
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A format error (a negative count) or an empty result gives an empty text.
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n), '\0');
    // vsnprintf writes the terminating NUL into the string's own spare byte.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}

ZuErrorMessage::ZuErrorMessage(const std::string& title, const char* format, ...) : Title(title) {
    va_list args;
    va_start(args, format);
    Message = FormatTextV(format, args);
    va_end(args);
}

void TRunApp::Run(const std::string& commandLine) {
    if (Title.empty()) Title = ApplicationTitle();
    // A program started here gets no console of its own to title; the program
    // and its arguments go on unchanged.
    plat::ProcessInfo process;
    const bool started = plat::CreateProcess(commandLine, &process);
    if (!started && ReportErrors) {
        // The system's text names the program where it has an insert for it.
        const std::vector<std::string> words = plat::SplitCommandLine(commandLine);
        // With an empty command line the system's text gets an empty subject.
        ReportLastError(words.empty() ? std::string() : words.front());
    }
    if (started) {
        if (WaitForExit) plat::WaitForProcess(process);
        plat::CloseProcess(process);
    }
    // These are reached only when nothing was thrown: after a successful start, or after a failed
    // one with ReportErrors off, which leaves no code behind.
    ErrorClass = 0;
    LastError = 0;
}

void TRunApp::ShellOpen(const std::string& document) {
    if (!plat::ShellOpen(document)) ReportLastError(document);
}

void TRunApp::ReportLastError(const std::string& subject) {
    LastError = plat::GetLastError();
    ErrorClass = ErrorClassOf(LastError);
    const std::string text = plat::SystemMessage(LastError, subject);
    // A code of 0 returns without throwing; the text fetched for it goes unused.
    if (LastError != 0)
        throw ZuErrorMessage(ApplicationTitle(), "%s. Error #: %d", text.c_str(), static_cast<int>(LastError));
}

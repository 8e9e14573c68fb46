#pragma once
// Starting programs and opening documents for the updater, and the report
// thrown when the system refuses.
#include <cstdarg>
#include <cstdint>
#include <string>

#if defined(__GNUC__)
#define ZU_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZU_PRINTF_FORMAT(fmt, args)
#endif

// printf-style formatting into a text of exactly the formatted length.
std::string FormatText(const char* format, ...) ZU_PRINTF_FORMAT(1, 2);
std::string FormatTextV(const char* format, va_list args);

// The launcher's report: the application title and the system's text with its code.
class ZuErrorMessage {
public:
    // Code = 0, Title = title, Message = FormatText(format, ...).
    ZuErrorMessage(const std::string& title, const char* format, ...) ZU_PRINTF_FORMAT(3, 4);

    int32_t Code = 0;
    std::string Title;
    std::string Message;
};

class TRunApp {
public:
    TRunApp() = default;

    // Starts the program that the command line names (passed on unchanged).
    // A failed start throws ZuErrorMessage when ReportErrors is set. Clears
    // ErrorClass and LastError before returning.
    void Run(const std::string& commandLine);
    // Opens a document (a full file name) with its associated program; a
    // failure throws ZuErrorMessage.
    void ShellOpen(const std::string& document);
    // Reads the system's last error into LastError and ErrorClass; throws
    // ZuErrorMessage with the system's text and the code unless the code is 0.
    // `subject` (the program or document concerned) fills the text's inserts.
    void ReportLastError(const std::string& subject = {});

    std::string Title;            // console title of a started program; empty: the application title
    uint8_t ErrorClass = 0;       // class of the last system error, 0 to 9
    bool WaitForExit = false;     // Run waits until the program ends
    bool ReportErrors = true;     // Run reports a failed start
    uint32_t LastError = 0;       // the code ReportLastError read last
};

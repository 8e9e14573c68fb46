// The program entry: the application object, the main window (whose creation
// runs the start-up), the argument text, the message loop.
#include <exception>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "platform/version.h"
#include "support/runapp.h"
#include "toolkit/application.h"

namespace {

// The argument text as a Windows program receives it: the arguments after the
// program's name, one blank between them. An argument holding a blank, a tab
// or a double quote is enclosed in double quotes with its quotes doubled, so
// that reading the text as comma text gives the arguments back.
std::string ArgumentText(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i > 1) text += ' ';
        if (arg.find_first_of(" \t\"") == std::string::npos) {
            text += arg;
            continue;
        }
        text += '"';
        for (char c : arg) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

// The launcher's report, for the exception display.
bool LauncherReportText(std::exception_ptr e, std::string& title, std::string& text) {
    try {
        std::rethrow_exception(e);
    } catch (const ZuErrorMessage& report) {
        title = report.Title;
        text = report.Message;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    TApplication application;
    try {
        if (!Application->Initialize(argc, argv)) return 2;
        Application->AddExceptionText(LauncherReportText);
        Application->Title = "Updater";
        Application->Icon = plat::ExtractIcon(Application->ExeName(), 0);
        Application->CreateForm(frmMain);
        if (frmMain->StartupFailed()) return frmMain->UpdateFailed() ? 1 : 0;
        frmMain->CommandLine = ArgumentText(argc, argv);
        Application->Run();
        // An update that was not applied is a failure for whoever started the run.
        if (frmMain->UpdateFailed()) return 1;
    } catch (...) {
        Application->HandleException(std::current_exception());
    }
    return 0;
}

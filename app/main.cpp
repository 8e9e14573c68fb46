// The program entry: the application object, the main window (whose creation
// runs the start-up), the argument text, the message loop.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/adminswitches.h"
#include "app/frm_main.h"
#include "app/rundrivers.h"
#include "app/runlog.h"
#include "platform/version.h"
#include "support/applicationinfo.h"
#include "support/runapp.h"
#include "toolkit/application.h"

namespace {

// The argument text as a Windows program receives it: the arguments after the
// program's name, one blank between them. An argument holding a blank, a tab
// or a double quote is enclosed in double quotes with its quotes doubled, so
// that reading the text as comma text gives the arguments back.
std::string ArgumentText(const std::vector<std::string>& args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i > 0) text += ' ';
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

const char* Outcome(int code) {
    switch (code) {
        case ecSuccess: return "nothing failed";
        case ecUpdateFailed: return "failed, the installation was left unchanged";
        case ecStartupFailed: return "start-up failure";
        case ecDeclined: return "declined";
        case ecRefused: return "refused by the signature check, the installation was left unchanged";
        default: return "an unexpected error";
    }
}

std::string ProgramVersion() {
    TApplicationInfo info(nullptr);
    info.set_Filename(Application->ExeName());
    return info.Valid ? info.VersionText : std::string("(no version information)");
}

}  // namespace

int main(int argc, char** argv) {
    const TAdminSwitches switches = ParseAdminSwitches(std::vector<std::string>(argv + 1, argv + argc));
    TApplication application;
    // What the run asks and shows goes to the front end of the mode chosen;
    // the run's outcome is the program's.
    std::unique_ptr<TProgramDriver> driver;
    std::unique_ptr<TUpdateRun> run;
    int code = ecSuccess;
    bool started = false;   // the start-up is over
    try {
        Application->Unattended = switches.Silent;
        if (!Application->Initialize(argc, argv)) return ecNoDisplay;
        Application->AddExceptionText(LauncherReportText);
        Application->Title = "Updater";
        Application->Icon = plat::ExtractIcon(Application->ExeName(), 0);
        if (switches.Log) {
            std::string reason;
            if (!RunLog().Open(switches.LogFile, reason)) {
                Application->MessageBox("Cannot write the log file " + switches.LogFile + "\r\r" + reason,
                                        "Startup Error", MB_OK);
                return ecStartupFailed;
            }
            Application->OnLog = [](const std::string& line) { RunLog().Line(line); };
            std::vector<std::string> all(argv + 1, argv + argc);
            Application->Log("start: Updater " + ProgramVersion() + ", arguments: " + ArgumentText(all));
        }
        driver = MakeRunDriver(Application->Mode());
        run = std::make_unique<TUpdateRun>(*driver);
        Application->CreateForm(frmMain, *run);
        started = true;
        if (run->Outcome() != TRunOutcome::StartupFailed) {
            frmMain->CommandLine = ArgumentText(switches.Rest);
            frmMain->DryRun = switches.DryRun;
            frmMain->Rollback = switches.Rollback;
            Application->Run();
        }
        code = run->ExitCode();
    } catch (...) {
        Application->HandleException(std::current_exception());
        // An exception that ended the start-up is a start-up failure.
        if (!started) code = ecStartupFailed;
    }
    // An exception shown on the way is a failure even where nothing else failed.
    if (code == ecSuccess && Application->ExceptionsShown() > 0) code = ecError;
    Application->Log(std::string("end: ") + Outcome(code) + ", exit code " + std::to_string(code));
    Application->OnLog = nullptr;
    // The installation locks go before the process ends: on Windows the lock
    // file is removed when its handle closes, and a program that ends still
    // holding it leaves the removal to the system's clean-up (under wine,
    // after the program's end has already been reported).
    run.reset();
    return code;
}

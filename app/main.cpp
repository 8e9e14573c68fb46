// The program entry: the application object, the main window (whose creation
// runs the start-up), the argument text, the message loop.
#include <cstdio>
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
#include "support/runnames.h"
#include "toolkit/application.h"
#include "transfer/runreport.h"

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
        case ecInUse: return "failed: a file is in use, the installation was left unchanged";
        case ecNoRoom: return "failed: a disk is full, the installation was left unchanged";
        case ecAccessDenied: return "failed: access was denied, the installation was left unchanged";
        case ecRefused: return "refused by the signature check, the installation was left unchanged";
        default: return "an unexpected error";
    }
}

std::string ProgramVersion() {
    TApplicationInfo info(nullptr);
    info.set_Filename(Application->ExeName());
    return info.Valid ? info.VersionText : std::string("(no version information)");
}

// The run report of "/report=": begun at the start, written once as the run
// begins (so that a run that is killed leaves a report that says so) and
// again, whole, at the end of every run.
class TRunReportWriter {
public:
    TRunReportWriter(const TAdminSwitches& switches, const TRunNameValues& names, std::vector<std::string> args) {
        if (!switches.Report) return;
        FName = ExpandRunNames(switches.ReportFile, names);
        FReport.Machine = names.ComputerName;
        FReport.User = names.UserName;
        FReport.Arguments = std::move(args);
        FReport.Started = ReportTime();
        FReport.Mode = switches.DryRun ? "dry-run" : switches.Rollback ? "rollback" : "update";
    }
    bool Wanted() const { return !FName.empty(); }
    const std::string& Name() const { return FName; }

    // The first writing: an outcome of "failed" that the end replaces.
    bool Begin(std::string& reason) {
        FReport.ProgramVersion = FileVersionOf(Application->ExeName());
        TRunReport r = FReport;
        r.Outcome = TReportOutcome::Failed;
        r.ExitCode = ecError;
        r.FailureCode = "interrupted";
        r.FailureText = "The run ended before it could write its report (it was stopped, or the machine stopped).";
        return WriteRunReport(FName, r, reason);
    }

    // The last writing: what the run did and the program's exit code.
    void End(const TUpdateRun* run, int code) {
        if (!Wanted()) return;
        TRunReport r = FReport;
        if (run) {
            const std::string mode = r.Mode;
            r = run->Report();
            r.Mode = run->Report().InstalledFolder.empty() ? mode : run->Report().Mode;
            r.ProgramVersion = FReport.ProgramVersion;
            r.Machine = FReport.Machine;
            r.User = FReport.User;
            r.Arguments = FReport.Arguments;
            r.Started = FReport.Started;
        }
        r.Ended = ReportTime();
        r.ExitCode = code;
        r.Outcome = OutcomeOf(r, code);
        if (code != ecSuccess && r.FailureCode.empty()) r.FailureCode = FailureOf(code);
        std::string reason;
        if (!WriteRunReport(FName, r, reason)) {
            Application->Log("warning: cannot write the report " + FName + ": " + reason);
            std::fprintf(stderr, "Updater: cannot write the report %s: %s\n", FName.c_str(), reason.c_str());
        }
    }

private:
    static TReportOutcome OutcomeOf(const TRunReport& r, int code) {
        if (code == ecDeclined) return TReportOutcome::Declined;
        if (code == ecRefused) return TReportOutcome::Refused;
        if (code != ecSuccess) return TReportOutcome::Failed;
        if (r.Mode == "rollback" && !r.Files.empty()) return TReportOutcome::RolledBack;
        for (const TReportFile& f : r.Files)
            if (f.Action == TFileAction::Added || f.Action == TFileAction::Replaced) return TReportOutcome::Updated;
        return TReportOutcome::Unchanged;
    }
    static const char* FailureOf(int code) {
        switch (code) {
            case ecNoDisplay: return "no-display";
            case ecStartupFailed: return "startup";
            case ecDeclined: return failure::kDeclined;
            case ecError: return "error";
            case ecRefused: return "signature";
            default: return failure::kCopyFailed;
        }
    }
    std::string FName;
    TRunReport FReport;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    const TAdminSwitches switches = ParseAdminSwitches(all);
    const TRunNameValues names = CurrentRunNameValues();
    TRunReportWriter report(switches, names, all);
    TApplication application;
    // What the run asks and shows goes to the front end of the mode chosen;
    // the run's outcome is the program's.
    std::unique_ptr<TProgramDriver> driver;
    std::unique_ptr<TUpdateRun> run;
    int code = ecSuccess;
    bool started = false;   // the start-up is over
    try {
        Application->Unattended = switches.Silent;
        if (!Application->Initialize(argc, argv)) {
            report.End(nullptr, ecNoDisplay);
            return ecNoDisplay;
        }
        Application->AddExceptionText(LauncherReportText);
        Application->Title = "Updater";
        Application->Icon = plat::ExtractIcon(Application->ExeName(), 0);
        if (switches.Log) {
            const std::string logFile = ExpandRunNames(switches.LogFile, names);
            std::string reason;
            if (!RunLog().Open(logFile, reason)) {
                Application->MessageBox("Cannot write the log file " + logFile + "\r\r" + reason, "Startup Error", MB_OK);
                report.End(nullptr, ecStartupFailed);
                return ecStartupFailed;
            }
            Application->OnLog = [](const std::string& line) { RunLog().Line(line); };
            Application->Log("start: Updater " + ProgramVersion() + ", arguments: " + ArgumentText(all));
        }
        if (report.Wanted()) {
            std::string reason;
            if (!report.Begin(reason)) {
                Application->MessageBox("Cannot write the report file " + report.Name() + "\r\r" + reason,
                                        "Startup Error", MB_OK);
                return ecStartupFailed;
            }
            Application->Log("report: " + report.Name());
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
    report.End(run.get(), code);
    Application->OnLog = nullptr;
    // The installation locks go before the process ends: on Windows the lock
    // file is removed when its handle closes, and a program that ends still
    // holding it leaves the removal to the system's clean-up (under wine,
    // after the program's end has already been reported).
    run.reset();
    return code;
}

/*
 * Builds the run report as one JSON object through TJsonWriter, with its members always in the
 * same order. Empty strings become null through Text. WriteRunReport hands the finished text to a
 * durable file write. ReportTime and FileVersionOf supply the time stamps and the version strings
 * that fill a TRunReport before it is written.
 */
#include "transfer/runreport.h"

#include <ctime>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/safefiles.h"
#include "platform/text.h"
#include "support/applicationinfo.h"
#include "support/jsontext.h"
#include "support/runnames.h"

const char* OutcomeName(TReportOutcome o) {
    switch (o) {
        case TReportOutcome::Updated: return "updated";
        case TReportOutcome::Unchanged: return "unchanged";
        case TReportOutcome::Declined: return "declined";
        case TReportOutcome::Failed: return "failed";
        case TReportOutcome::Refused: return "refused";
        case TReportOutcome::RolledBack: return "rolled-back";
    }
    // A value outside the listed enumerators, such as a cast integer, is reported as "failed".
    return "failed";
}

const char* ActionName(TFileAction a) {
    switch (a) {
        case TFileAction::Added: return "added";
        case TFileAction::Replaced: return "replaced";
        case TFileAction::Unchanged: return "unchanged";
        case TFileAction::Skipped: return "skipped";
        case TFileAction::Removed: return "removed";
    }
    // Likewise, an unlisted action value is reported as "skipped".
    return "skipped";
}

namespace {

// A member that is null when the run has no value for it.
void Text(TJsonWriter& w, const char* name, const std::string& value) {
    // An empty string and an unknown value are written alike as null, so a reader cannot tell them
    // apart.
    if (value.empty())
        w.Null(name);
    else
        w.String(name, value);
}

}  // namespace

std::string ReportJson(const TRunReport& r) {
    TJsonWriter w;
    w.BeginObject();
    w.Number("schema", 1);
    w.String("program", "Updater");
    Text(w, "program_version", r.ProgramVersion);
    Text(w, "machine", r.Machine);
    Text(w, "user", r.User);
    w.BeginArray("arguments");
    for (const std::string& a : r.Arguments) w.String(nullptr, a);
    w.EndArray();
    Text(w, "started", r.Started);
    Text(w, "ended", r.Ended);
    // The mode is always written as a string, never as null, even when it is empty.
    w.String("mode", r.Mode);
    Text(w, "source_folder", r.SourceFolder);
    Text(w, "installed_folder", r.InstalledFolder);
    Text(w, "version_before", r.VersionBefore);
    Text(w, "version_after", r.VersionAfter);
    w.String("outcome", OutcomeName(r.Outcome));
    w.Number("exit_code", r.ExitCode);
    // The failure is either null or an object, depending only on whether FailureCode is empty; its
    // text and file can still be null inside the object.
    if (r.FailureCode.empty()) {
        w.Null("failure");
    } else {
        w.BeginObject("failure");
        w.String("code", r.FailureCode);
        Text(w, "text", r.FailureText);
        Text(w, "file", r.FailureFile);
        w.EndObject();
    }
    // Only Added and Replaced count as changed: files that were added, replaced and left unchanged
    // give 2, and Removed files are never counted.
    int changed = 0;
    for (const TReportFile& f : r.Files)
        if (f.Action == TFileAction::Added || f.Action == TFileAction::Replaced) ++changed;
    w.Number("files_changed", changed);
    w.BeginArray("files");
    for (const TReportFile& f : r.Files) {
        w.BeginObject();
        w.String("source", f.Source);
        w.String("destination", f.Destination);
        w.String("action", ActionName(f.Action));
        w.Number("size", static_cast<int64_t>(f.Size));
        Text(w, "backup", f.Backup);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return w.Text();
}

bool WriteRunReport(const std::string& name, const TRunReport& report, std::string& reason) {
    // A name starting with '/' is converted with WinName first, and an empty result is refused
    // before anything is written.
    const std::string win = (!name.empty() && name[0] == '/') ? plat::WinName(name) : name;
    if (win.empty()) {
        reason = "No file name was given.";
        return false;
    }
    if (!plat::WriteFileDurably(win, ReportJson(report))) {
        // The reason comes from the last error of the failed write, together with the file name,
        // on one line.
        reason = plat::OneLine(plat::SystemMessage(plat::GetLastError(), win));
        return false;
    }
    return true;
}

// Local time to the second, with no time zone offset.
std::string ReportTime() { return LocalTimeText(std::time(nullptr), "%Y-%m-%dT%H:%M:%S"); }

std::string FileVersionOf(const std::string& name) {
    // A missing file gives an empty version without opening the version reader.
    if (!plat::Files().FileExists(name)) return {};
    TApplicationInfo info(nullptr);
    info.set_Filename(name);
    if (!info.Valid) return {};
    // The reader's text is "Version: <number>".
    const std::string prefix = "Version: ";
    const std::string& text = info.VersionText;
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

#pragma once
// TUpdateRun: one run of the updater over an installation, as one object.
// It holds the plan (every list of the update description with its
// destination) and the installations it has locked, and runs
//   update:   the plan resolved for the target, the backups, every copy staged
//             beside its destination, the in-use check, the commit under the
//             journal (transfer/commit.h), the backup's manifest;
//   rollback: the newest backup's files staged and committed the same way,
//             the files that update added going in the same commit;
//   dry run:  the same steps worked out without writing anything.
// What it must ask and show goes through a TRunDriver, which the front ends
// implement (the main window, the silent run, the headless run); the outcome
// and the program's exit code are the run's.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/safefiles.h"
#include "transfer/copyfile.h"
#include "transfer/plan.h"
#include "transfer/runreport.h"

struct TBackupManifest;
class TUpdateCommit;

// The exit codes; the README lists them.
enum TExitCode : int {
    ecSuccess = 0,        // nothing failed (an update applied, or the window closed without one)
    ecUpdateFailed = 1,   // the update (or rollback) failed and left the installation unchanged;
                          // a dry run that found a problem the real run would meet
    ecNoDisplay = 2,      // no renderer can run
    ecStartupFailed = 3,  // a start-up failure ("Startup Error" / "Update Error" boxes)
    ecDeclined = 4,       // the user declined or cancelled the update
    ecError = 5,          // an unexpected error reached the exception display
    ecInUse = 6,          // the update (or rollback) failed: a file is in use by another program
    ecNoRoom = 7,         // the update (or rollback) failed: a disk is full
    ecAccessDenied = 8,   // the update (or rollback) failed: a file or folder may not be written
    ecRefused = 9,        // refused: the update folder's signature check failed, or a signed downgrade
};

// The failure codes of the run report ("failure": {"code": ...}); the README lists them.
namespace failure {
inline constexpr const char* kCopyFailed = "copy-failed";      // exit code 1
inline constexpr const char* kInUse = "in-use";                // exit code 6
inline constexpr const char* kNoRoom = "no-room";              // exit code 7
inline constexpr const char* kAccessDenied = "access-denied";  // exit code 8
inline constexpr const char* kLocked = "locked";               // another updater holds the installation (1)
inline constexpr const char* kDeclined = "declined";           // the user said no (4)
}  // namespace failure

// The failure code of a system error met while writing.
const char* FailureCodeOf(uint32_t error);

// What a run asks and shows.
class TRunDriver {
public:
    virtual ~TRunDriver() = default;
    // False when nobody is there to answer (a silent run): the questions that
    // only ask for leave are not asked.
    virtual bool Attended() const = 0;
    // A box with its caption and buttons (MB_ flags); the answer (IDYES, ...).
    virtual int Ask(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // A "Warning" box with an OK button.
    virtual void Warn(const std::string& text) = 0;
    // One copy's progress, with the caption and the line of file names; it
    // goes with the view.
    virtual std::unique_ptr<TCopyProgressView> Progress(const std::string& caption, const std::string& line) = 0;
    // An exception that ended a step, shown as the exception display shows it.
    virtual void ShowError(std::exception_ptr e) = 0;
    // One line of the run log.
    virtual void Log(const std::string& line) = 0;
    // The dry run's lines, each shown or written once.
    virtual void ShowDryRun(const std::vector<std::string>& lines) = 0;
    // The run writes (on) or has stopped writing (off): a window takes no input meanwhile.
    virtual void Busy(bool on) { (void)on; }
};

// Where later checks hook into an update. Each may refuse with a text that
// the run shows in a warning; the installation then stays as it was.
struct TRunHooks {
    // Before anything is written (no journal, no backup, no staged copy yet).
    std::function<bool(const std::vector<TPlanBatch>& batches, std::string& refusal)> VerifyBeforeWriting;
    // Each copy once it is staged (whole, closed, beside its destination), before the next one.
    std::function<bool(const TStagedFile& staged, std::string& refusal)> Staged;
    // A hook that shows its own box returns false with an empty refusal.
    // The dry run: lines to show after its title, and problems it would meet.
    std::function<void(const std::vector<TPlanBatch>& batches, std::vector<std::string>& notes,
                       std::vector<std::string>& problems)>
        DryRunCheck;
};

enum class TUpdateResult {
    NotHeld,     // another updater holds the installation, or an interrupted update of it could not be recovered
    NotApplied,  // the installation was left unchanged
    Applied,
};

enum class TRunOutcome {
    Nothing,        // no run yet, or a run that went through
    Failed,         // an update, rollback or dry run that would not or did not go through
    Declined,       // the user said no
    StartupFailed,  // the start-up ended the program
    Refused,        // a check before or during the update refused it (ecRefused)
};

class TUpdateRun {
public:
    explicit TUpdateRun(TRunDriver& driver);
    // Releases every installation lock (on Windows the lock file goes with its handle).
    ~TUpdateRun();
    TUpdateRun(const TUpdateRun&) = delete;
    TUpdateRun& operator=(const TUpdateRun&) = delete;

    TRunDriver& Driver() { return FDriver; }
    TRunHooks Hooks;

    // The plan, made at start-up.
    void SetPlan(TUpdatePlan plan) { FPlan = std::move(plan); }
    const TUpdatePlan& Plan() const { return FPlan; }

    // The lock on an installation folder for this run's life, and the
    // recovery of an update of it that was interrupted. False, after a box,
    // when another updater holds it or its recovery failed (the run has failed).
    bool Hold(const std::string& folder);

    // The update into `target` (ending in a backslash), with or without
    // backups; anything but Applied comes after the boxes, and fails the run.
    TUpdateResult Update(const std::string& target, bool backup);
    // The newest backup of `target` put back. False, after the box, when nothing was put back.
    bool Rollback(const std::string& target);
    // What an update into `target` would do and every problem it would meet,
    // shown through the driver; nothing changes. False when the update would not go through.
    bool DryRun(const std::string& target, bool backup);

    // One backup batch (placed by the plan): the installed copies of its files
    // copied into its backup folder, each in the log. A file that the backup
    // folder already holds is kept as it is (the first backup of a version is
    // the one kept); a file that is not installed is passed over. False, after
    // the box, when a copy failed; the batch stops there.
    bool BackUp(const TPlanBatch& batch);

    // A new request clears the outcome of an earlier one (not a failed start-up).
    void BeginRequest();
    void MarkDeclined() { FDeclined = true; }
    void MarkFailed() { FFailed = true; }
    void MarkRefused() { FRefused = true; }
    void MarkStartupFailed() { FStartupFailed = true; }
    TRunOutcome Outcome() const;
    int ExitCode() const;

    // What the run did, for the run report: the folders, the versions before
    // and after, every listed file's action, and the first failure.
    const TRunReport& Report() const { return FReport; }
    TRunReport& Report() { return FReport; }
    // Records the run's first failure (later ones are consequences of it).
    void RecordFailure(const std::string& code, const std::string& text, const std::string& file = {});

private:
    TRunDriver& FDriver;
    TUpdatePlan FPlan;
    bool FStartupFailed = false;
    bool FFailed = false;
    bool FDeclined = false;
    bool FRefused = false;
    bool FBackupDeclined = false;  // this update's backup stopped at a folder the user would not have made
    std::vector<std::string> FMadeFolders;  // the folders this update made, in the order made
    // Installation folders held (upper case) and their locks.
    std::map<std::string, plat::FileHandle> FHeld;

    TRunReport FReport;
    // The report's file entries of an update whose files were not written.
    std::vector<TReportFile> FUnchanged, FSkipped;

    void LogPlan(const std::vector<TPlanBatch>& batches);
    // The batches without the files that are already installed (each kept in FUnchanged).
    std::vector<TPlanBatch> WithoutFilesInPlace(const std::vector<TPlanBatch>& batches);
    void ReportFiles(const std::vector<TPlanBatch>& batches, const std::vector<TReportFile>& written);
    bool Verify(const std::vector<TPlanBatch>& batches);
    TCopyFile& Copier(const std::string& caption, bool staging);
    // Shows what the user is to see of a copy that did not come to Done.
    void Show(const TCopyResult& r);
    bool Stage(TCopyFile& copier, const TPlanBatch& batch, std::vector<TStagedFile>& staged);
    bool DestinationsFree(const std::vector<TStagedFile>& staged);
    // The in-use box for `file` (named as the update names it): true for Retry.
    bool InUseRetried(const std::string& file, const std::vector<plat::FileUser>& users);
    // The staged files and the journal removed after a failure before the commit; what stays in the log.
    void Abandon(TUpdateCommit& commit, const std::vector<TStagedFile>& staged);
    bool Commit(TUpdateCommit& commit, const std::vector<TStagedFile>& staged, const std::vector<std::string>& durable,
                const std::vector<std::string>& remove = {});
    bool ApplyUpdate(const std::vector<TPlanBatch>& batches, const std::string& target);
    // After an update that failed: the folders it made that are empty again go.
    void RemoveMadeFolders();
    bool PutBack(const std::string& target, const TBackupManifest& manifest);
    bool RefuseRollback(const std::string& text);
    bool PutBackNewest(const std::string& target);
};

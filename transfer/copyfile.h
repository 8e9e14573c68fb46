#pragma once
// TCopyFile copies one file to another full file name, with its progress and
// the question whether a missing destination folder is to be created going
// to its user (ShowProgress, ConfirmFolder), the source's last-write time
// carried over and an optional move.
//
// Only regular files are copied: a source that is a folder, a device, a pipe
// or a socket (also through a link) is a failure naming it. The copy goes
// into a temporary file beside the destination, which takes the destination's
// place only once every byte has been written, flushed and given its time and,
// for a file it replaces, the replaced file's owner and mode bits (a new file
// gets the source's mode bits less the umask). A failure on the way (the
// destination cannot be created or replaced, a write falls short, a read or a
// flush fails) is the copy's result, naming the file and the system's code;
// the destination then keeps its old content and the temporary file is
// removed. The copier shows no box: its user decides what the user sees. The progress bar moves as a copy in blocks of 8192 bytes would move
// it; the bytes themselves go in large steps, in the kernel where it can.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/files.h"

#include "toolkit/component.h"

// A copy that is complete beside its destination, not yet in place.
struct TStagedFile {
    std::string TempName;     // the complete temporary file, named as the destination is
    std::string Destination;  // the installed name it is to take
    // Described: the copier took what follows from the files it had open, so
    // that later steps need not look the names up again. The names as the
    // file service located them (the host's paths), whether something was at
    // the destination and its identity, the temporary file's identity and
    // size, and the source.
    bool Described = false;
    std::string TempPath;
    std::string DestinationPath;
    bool Existed = false;
    plat::FileId DestinationId;  // what was at the destination (where the system tells)
    plat::FileId Id;
    int64_t Bytes = 0;
    std::string Source;
};

// Where one copy's progress is shown, from the first byte to the end of the
// copy (its end closes it): the percentage copied, each time it moves.
class TCopyProgressView {
public:
    virtual ~TCopyProgressView() = default;
    virtual void Position(int percent) = 0;
};

// What one copy came to.
struct TCopyResult {
    enum TKind {
        Done,            // copied (or staged)
        SourceMissing,   // the source is not there: nothing was done
        SourceHeld,      // the source is there, opened by another program for writing: not copied
        FolderDeclined,  // the destination folder is missing and was not to be made
        OpenFailed,      // the source is there but cannot be opened at all
        Failed,          // a step failed; the destination keeps its old content
    };
    TKind Kind = Done;
    std::string Action;  // Failed: what failed ("copy", "create", "replace", "read", "write", "move")
    std::string File;    // the file (or folder) the result is about
    uint32_t Code = 0;   // the system's error code

    // Whether the copy did what was asked: copied, or had nothing to copy.
    bool Ok() const { return Kind == Done || Kind == SourceMissing; }
    // The text a user is shown for a result that is not Ok (SourceHeld: none);
    // "Cannot <action> <file>" and the system's reason for a failed step.
    std::string Text() const;
};

// The question for a missing destination folder (ending in a backslash).
std::string CreateFolderQuestion(const std::string& folder);

class TCopyFile : public TComponent {
public:
    explicit TCopyFile(TComponent* owner);

    std::string CopyFrom;           // full name of the source file
    std::string CopyTo;             // full name of the destination file
    bool Progress = true;           // show the progress during a copy (through ShowProgress)
    // Shows a copy's progress with the window's caption and its line of file
    // names; unset: the progress is not shown.
    std::function<std::unique_ptr<TCopyProgressView>(const std::string& caption, const std::string& line)> ShowProgress;
    // Asked before a missing destination folder is made: false declines the
    // copy. Unset: the folder is made without a question.
    std::function<bool(const std::string& folder)> ConfirmFolder;
    // Told of each folder that a copy made (the outer ones first), named as
    // the destination names it. Unset: nobody is told.
    std::function<void(const std::string& folder)> FolderMade;
    // Told of a copy that did not come to Done, before its progress window
    // closes (a box shown from here comes up above the window, as the failure
    // happens). Unset: the result is only returned.
    std::function<void(const TCopyResult& result)> Report;
    bool ShowFileNames = false;     // put "source -> destination" names into the window
    std::string Caption;            // caption of the progress window
    bool Movefile = false;          // delete the source after a complete copy
    bool TransferTimeDate = true;   // give the destination the source's last-write time
    // Stage only: the complete temporary file (written, flushed, given its
    // owner, mode bits and time, closed) stays beside the destination under the name StagedName() gives,
    // instead of taking the destination's place. A staging copier leaves the
    // temporary files of other copies in the folders it copies into alone:
    // an update's journal removes its own (see commit.h), and in a folder
    // that another installation's update copies into too (the system folder)
    // they may be the only copy of that installation's old files until its
    // next start recovers them.
    bool KeepTemporary = false;

    // Percentage of the source copied so far in the current or last copy that wrote data.
    int Processed() const { return FProcessed; }
    // After a Copynow with KeepTemporary: the full name of the complete
    // temporary file; empty when nothing was staged.
    const std::string& StagedName() const { return FStaged.TempName; }
    // The same with what the copier knew of it.
    const TStagedFile& StagedFile() const { return FStaged; }

    // Performs one copy with the current settings.
    TCopyResult Copynow();

    // The prefix and marker of the temporary files the copier makes beside a
    // destination: "~<stem>.upd-tmp-<number>".
    static bool IsTemporaryName(const std::string& name);
    // The stem of the temporary file for a destination named `name`: the name
    // itself, or where "~<name>.upd-tmp-<process>-NN" would pass `limit` bytes,
    // a beginning of it (whole UTF-8 characters) with "~" and eight hex digits
    // of a hash of the whole name.
    static std::string TemporaryStem(const std::string& name, int limit, const std::string& process);
    // Removes the copier's temporary files in `folder` (ending in a backslash)
    // that no running copier holds open; with `process`, only those that
    // process made.
    static void SweepLeftovers(const std::string& folder, uint32_t process = 0);
    // This process's number, as temporary names carry it.
    static uint32_t ProcessNumber();

private:
    struct TCopyJob;
    int FProcessed = 0;
    TStagedFile FStaged;
    const std::string FProcess;  // this process's number, in temporary names
    // Folders this copier has cleared of leftovers of killed copies, with the
    // longest file name their file system takes.
    std::map<std::string, int> FFolders;

    TCopyResult OpenSource(TCopyJob& job);
    TCopyResult PrepareTarget(TCopyJob& job);
    TCopyResult MakeFolder(const std::string& folder);
    TCopyResult CopyData(TCopyJob& job, TCopyProgressView* view);
    TCopyResult Finish(TCopyJob& job, TCopyResult r);
    TCopyResult Reported(const TCopyResult& r);
    int PrepareFolder(const std::string& folder);
    plat::FileHandle CreateTemporary(const std::string& destination, uint32_t mode, std::string& temp);
};

// Percentage of `done` in `total`, rounded to the nearest integer with exact
// halves going to the even one (12.5 -> 12, 13.5 -> 14).
int PercentRounded(int64_t done, int64_t total);

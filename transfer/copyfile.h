#pragma once
// TCopyFile copies one file to another full file name, with an optional
// progress window, the question whether a missing destination folder is to be
// created, the source's last-write time carried over and an optional move.
//
// Only regular files are copied: a source that is a folder, a device, a pipe
// or a socket (also through a link) gets a "Warning" naming it. The copy goes
// into a temporary file beside the destination, which takes the destination's
// place only once every byte has been written, flushed and given its time and,
// for a file it replaces, the replaced file's owner and mode bits (a new file
// gets the source's mode bits less the umask). A failure on the way (the
// destination cannot be created or replaced, a write falls short, a read or a
// flush fails) is shown in a "Warning" box naming the file and the system's
// reason; the destination then keeps its old content and the temporary file is
// removed. The progress bar moves as a copy in blocks of 8192 bytes would move
// it; the bytes themselves go in large steps, in the kernel where it can.
#include <cstdint>
#include <map>
#include <string>

#include "platform/files.h"

#include "toolkit/component.h"

// A copy that is complete beside its destination, not yet in place.
struct TStagedFile {
    std::string Staged;       // the complete temporary file
    std::string Destination;  // the installed name it is to take
    // What the copier that wrote it knew (Known): both names in the form
    // later calls take without looking them up again, whether something was
    // at the destination and its identity, the staged file's identity and
    // size, and the source.
    bool Known = false;
    std::string StagedAt;
    std::string DestinationAt;
    bool Existed = false;
    plat::FileId DestinationId;  // what was at the destination (where the system tells)
    plat::FileId Id;
    int64_t Bytes = 0;
    std::string Source;
};

class TCopyFile : public TComponent {
public:
    explicit TCopyFile(TComponent* owner);

    std::string CopyFrom;           // full name of the source file
    std::string CopyTo;             // full name of the destination file
    bool Progress = true;           // show the progress window during a copy
    std::string OnNotExists;        // shown when the source does not exist; empty: nothing shown
    bool ShowFileNames = false;     // put "source -> destination" names into the window
    std::string Caption;            // caption of the progress window
    bool Movefile = false;          // delete the source after a complete copy
    bool TransferTimeDate = true;   // give the destination the source's last-write time
    // Stage only: the complete temporary file (written, flushed, given its
    // owner, mode bits and time, closed) stays beside the destination under the name Staged() gives,
    // instead of taking the destination's place. A staging copier leaves the
    // temporary files of other copies in the folders it copies into alone:
    // an update's journal removes its own (see commit.h), and in a folder
    // that another installation's update copies into too (the system folder)
    // they may be the only copy of that installation's old files until its
    // next start recovers them.
    bool KeepTemporary = false;

    // Percentage of the source copied so far in the current or last copy that wrote data.
    int Processed() const { return FProcessed; }
    // After Copynow: true when the source existed but the copy did not complete
    // (a failure the copier reported); false for a complete, skipped or aborted copy.
    bool Failed() const { return FFailed; }
    // After a Copynow with KeepTemporary: the full name of the complete
    // temporary file; empty when nothing was staged.
    const std::string& Staged() const { return FStaged.Staged; }
    // The same with what the copier knew of it.
    const TStagedFile& StagedFile() const { return FStaged; }

    // Performs one copy with the current settings. Throws EInOutError when the
    // source exists but cannot be opened at all.
    void Copynow();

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
    int FProcessed = 0;
    bool FFailed = false;
    TStagedFile FStaged;
    const std::string FProcess;  // this process's number, in temporary names
    // Folders this copier has cleared of leftovers of killed copies, with the
    // longest file name their file system takes.
    std::map<std::string, int> FFolders;

    int PrepareFolder(const std::string& folder);
    plat::FileHandle CreateTemporary(const std::string& destination, uint32_t mode, std::string& temp);
};

// Percentage of `done` in `total`, rounded to the nearest integer with exact
// halves going to the even one (12.5 -> 12, 13.5 -> 14).
int PercentRounded(int64_t done, int64_t total);

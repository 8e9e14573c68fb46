#pragma once
// TCopyFile copies one file to another full file name in blocks of 8192 bytes,
// with an optional progress window, the question whether a missing destination
// folder is to be created, the source's last-write time carried over and an
// optional move.
//
// The copy goes into a temporary file beside the destination, which takes the
// destination's place only once every byte has been written, flushed and given
// its time. A failure on the way (the destination cannot be created or
// replaced, a write falls short, a read fails) is shown in a "Warning" box
// naming the file and the system's reason; the destination then keeps its old
// content and the temporary file is removed.
#include <cstdint>
#include <set>
#include <string>

#include "toolkit/component.h"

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
    // Stage only: the complete temporary file (written, flushed, its time set,
    // closed) stays beside the destination under the name Staged() gives,
    // instead of taking the destination's place.
    bool KeepTemporary = false;

    // Percentage of the source copied so far in the current or last copy that wrote data.
    int Processed() const { return FProcessed; }
    // After Copynow: true when the source existed but the copy did not complete
    // (a failure the copier reported); false for a complete, skipped or aborted copy.
    bool Failed() const { return FFailed; }
    // After a Copynow with KeepTemporary: the full name of the complete
    // temporary file; empty when nothing was staged.
    const std::string& Staged() const { return FStaged; }

    // Performs one copy with the current settings. Throws EInOutError when the
    // source exists but cannot be opened to take its size.
    void Copynow();

    // The prefix and marker of the temporary files the copier makes beside a
    // destination: "~<name>.upd-tmp-<number>".
    static bool IsTemporaryName(const std::string& name);
    // Removes the copier's temporary files in `folder` (ending in a backslash)
    // that no running copier holds open.
    static void SweepLeftovers(const std::string& folder);

private:
    int FProcessed = 0;
    bool FFailed = false;
    std::string FStaged;
    // Folders this copier has already cleared of leftovers of killed copies.
    std::set<std::string> FSwept;
};

// Percentage of `done` in `total`, rounded to the nearest integer with exact
// halves going to the even one (12.5 -> 12, 13.5 -> 14).
int PercentRounded(int64_t done, int64_t total);

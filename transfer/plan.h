#pragma once
// The update plan: every list of the update description, read once at
// start-up, with the folder each list is copied to. For one run it resolves
// into batches that name every file's source, destination and backup.
#include <string>
#include <vector>

#include "support/zupath.h"
#include "toolkit/stringlist.h"

// One list of one run: where its files come from, where they go and, when the
// run backs up, where their installed copies are kept.
struct TPlanBatch {
    std::string List;         // the list's section name ("Program Files", ...)
    std::string Source;       // the source folder (ends in a backslash)
    std::string Destination;  // as the run received it (the target folder may be empty)
    std::string Backup;       // the backup folder; empty when the run does not back up
    TStringList Files;

    std::string SourceOf(int i) const { return ZuPath(Source).JoinName(Files[i]); }
    std::string DestinationOf(int i) const { return ZuPath(Destination).JoinName(Files[i]); }
    std::string BackupOf(int i) const { return Backup.empty() ? std::string() : ZuPath(Backup).JoinName(Files[i]); }
};

class TUpdatePlan {
public:
    // The source folder, ending in a backslash.
    std::string SourceFolder;

    // Adds a list in run order. `destination` is a folder; the program files
    // pass `FollowsTarget` and go to whatever the run's target folder is.
    static constexpr const char* FollowsTarget = nullptr;
    void AddList(const std::string& name, const TStringList& files, const char* destination);

    // The name of the application's executable: the first program file.
    std::string ExeName() const;
    bool Empty() const { return FLists.empty(); }
    int ListCount() const { return static_cast<int>(FLists.size()); }

    // The batches of one run into `target` (the target folder text). With
    // `backup`, each batch's backup folder is placed in run order, each
    // placement carrying the version and main backup folders of the ones
    // before it (transfer/batches.h); every call starts afresh.
    std::vector<TPlanBatch> Resolve(const std::string& target, bool backup) const;

    // One line per file: "<list>: <source> -> <destination>", with
    // " (backup: <name>)" when it is backed up.
    static std::string Listing(const std::vector<TPlanBatch>& batches);

private:
    struct List {
        std::string Name;
        bool FollowsTarget = false;
        std::string Destination;
        TStringList Files;
    };
    std::vector<List> FLists;
};

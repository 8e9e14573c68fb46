/*
 * Keeps the update's lists in the order AddList receives them. Resolve turns them, for one target,
 * into one batch per list; lists that follow the target take its folder, the others their own.
 * With backup it then places each batch's backup folder in list order. Listing writes one line per
 * file of those batches.
 */
#include "transfer/plan.h"

#include "transfer/batches.h"

void TUpdatePlan::AddList(const std::string& name, const TStringList& files, const char* destination) {
    List l;
    l.Name = name;
    // FollowsTarget is nullptr, so a null destination marks a list that goes to the target, and
    // its Destination string stays empty.
    l.FollowsTarget = destination == FollowsTarget;
    if (destination) l.Destination = destination;
    l.Files.Assign(files);
    FLists.push_back(std::move(l));
}

std::string TUpdatePlan::ExeName() const {
    for (const List& l : FLists)
        if (l.FollowsTarget && l.Files.Count() > 0) return l.Files[0];
    return std::string();
}

std::vector<TPlanBatch> TUpdatePlan::Resolve(const std::string& target, bool backup) const {
    std::vector<TPlanBatch> batches;
    for (const List& l : FLists) {
        TPlanBatch b;
        b.List = l.Name;
        b.Source = SourceFolder;
        b.Destination = l.FollowsTarget ? target : l.Destination;
        b.Files.Assign(l.Files);
        batches.push_back(std::move(b));
    }
    // The backup folders in run order: each placement depends on the ones before.
    if (backup) {
        // One placement state for the whole loop, so each PlaceBackup call sees what the earlier
        // batches placed.
        TBackupPlacement carried;
        for (TPlanBatch& b : batches) b.Backup = PlaceBackup(ZuPath(b.Destination), b.Files, carried).Text;
    }
    return batches;
}

std::string TUpdatePlan::Listing(const std::vector<TPlanBatch>& batches) {
    std::string out;
    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i) {
            out += b.List + ": " + b.SourceOf(i) + " -> " + b.DestinationOf(i);
            // BackupOf is empty when the run does not back up, hence the check on Backup.
            if (!b.Backup.empty()) out += " (backup: " + b.BackupOf(i) + ")";
            out += "\n";
        }
    return out;
}

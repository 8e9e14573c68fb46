#pragma once
// The file service tells the background writeback (safefiles.cpp) of each
// file it has finished writing (and PlaceStaged of each file it has put in
// place): a round of writing out starts after every 128, so that rounds
// follow what was written, not the clock.

namespace plat {

void NoteFileWritten();

}  // namespace plat

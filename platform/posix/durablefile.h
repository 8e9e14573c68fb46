#pragma once
// The one writer of a file that must be whole on the disk or not changed at
// all (the journal, the manifest's neighbours, the registry's hive files).
#include <sys/types.h>

#include <string>

namespace plat {

// Writes `content` into a temporary file beside the host file `host`,
// flushes it, gives it `mode` (or, with `keepMode`, the mode bits of the file
// it replaces where there is one), renames it over `host` and flushes the
// folder. The replaced file keeps a second name until the new name is on the
// disk. 0, or the errno of the step that failed (nothing is changed then).
int WriteHostFileDurably(const std::string& host, const std::string& content, mode_t mode, bool keepMode);

}  // namespace plat

// The update journal: any file found under the journal's name reads without
// fault, and a journal that reads is written back as text that reads as the
// same journal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transfer/commit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    TUpdateJournal j;
    if (!j.Parse(input)) return 0;
    const std::string text = j.Text();
    TUpdateJournal back;
    if (!back.Parse(text) || back.Text() != text || back.State != j.State || back.Process != j.Process ||
        back.Folders != j.Folders || back.Entries.size() != j.Entries.size())
        abort();
    return 0;
}

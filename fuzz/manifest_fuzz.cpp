// The manifest of signed files: any input is read without fault; a text the
// reader takes holds only valid, distinct names, each found again by its own
// name, and is written back to the same lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/updatemanifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TUpdateManifest manifest;
    std::string error;
    if (!manifest.Read(text, error)) {
        if (error.empty() || !manifest.Entries().empty()) abort();
        return 0;
    }
    if (manifest.Entries().empty() || manifest.Entries().size() > TUpdateManifest::kMaxEntries) abort();
    for (const TSignedLine& e : manifest.Entries()) {
        if (!ValidManifestName(e.Name)) abort();
        const TSignedLine* found = manifest.Find(e.Name);
        if (found != &e) abort();
        if (ManifestName(e.Name) != e.Name) abort();
    }
    // Written back and read again: the same entries (the " *" marker becomes two blanks).
    TUpdateManifest again;
    if (!again.Read(manifest.Text(), error) || again.Text() != manifest.Text()) abort();
    if (manifest.Text().size() != text.size()) abort();
    return 0;
}

// The executable resource reader: PE resource directories, the ELF resource
// stream, version blocks and icon groups, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/peresource.h"
#include "platform/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::res::MemorySource src(data, size);

    std::vector<plat::res::ResEntry> all;
    plat::res::ListResources(src, all);

    if (auto raw = plat::res::ReadVersionResource(src)) {
        std::string block = plat::res::MakeVersionBlock(*raw);
        const void* value;
        uint32_t length;
        static const char* const paths[] = {
            "\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4\\CompanyName",
            "\\StringFileInfo\\040904E4\\FileVersion", "\\StringFileInfo\\040704B0\\ProductName",
            "\\StringFileInfo\\040904B0\\Comments", "\\StringFileInfo", "\\\\\\",
        };
        for (const char* p : paths) {
            if (plat::VerQueryValue(block.data(), p, &value, &length) && length) {
                // Touch every byte reported, so that a wrong length shows.
                volatile uint8_t sink = 0;
                for (uint32_t i = 0; i < length; ++i) sink = sink ^ static_cast<const uint8_t*>(value)[i];
                (void)sink;
            }
        }
    }
    for (int i = 0; i < 3; ++i) plat::res::ReadIconGroup(src, i);
    return 0;
}

// Ini text: any input parses without fault, and every key the parser keeps is
// found again, by its name in any letter case, with blanks and quotes handled.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/posix/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const plat::profile::IniFile ini = plat::profile::Parse(text);
    for (const auto& [section, keys] : ini.sections) {
        for (const auto& [key, raw] : keys.values) {
            std::string upperSection = section, upperKey = key, value;
            for (char& c : upperSection)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            for (char& c : upperKey)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (!plat::profile::Lookup(ini, " " + upperSection + " ", upperKey, &value)) abort();
            // Blanks never surround a value, and at most one pair of quotes goes.
            if (!raw.empty() && (raw.front() == ' ' || raw.back() == ' ')) abort();
            if (value.size() != raw.size() && value.size() + 2 != raw.size()) abort();
            if (raw.find(value) == std::string::npos) abort();
        }
    }
    return 0;
}

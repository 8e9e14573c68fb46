// Wine hive text: any input parses without fault (with and without the header
// line), and what was parsed writes out into text that parses to the same tree
// and writes out the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/posix/regfile.h"

namespace {

bool SameTree(const plat::regfile::Key& a, const plat::regfile::Key& b) {
    if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const auto& va = a.values[i];
        const auto& vb = b.values[i];
        if (va.name != vb.name || va.type != vb.type || va.data != vb.data) return false;
    }
    auto ib = b.subkeys.begin();
    for (auto ia = a.subkeys.begin(); ia != a.subkeys.end(); ++ia, ++ib)
        if (ia->first != ib->first || !SameTree(*ia->second, *ib->second)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const std::string& text : {input, "WINE REGISTRY Version 2\n" + input}) {
        const plat::regfile::Hive hive = plat::regfile::Parse(text);
        if (!hive.valid) continue;
        const std::string written = plat::regfile::Write(hive);
        const plat::regfile::Hive again = plat::regfile::Parse(written);
        if (!again.valid || !SameTree(hive.root, again.root)) abort();
        if (plat::regfile::Write(again) != written) abort();
    }
    return 0;
}

/*
 * Keeps at most one open registry key and its path below the root. OpenKey and OpenKeyReadOnly
 * both go through Enter, which opens a key relative to the current one, or to the root when the
 * name starts with a backslash. The reads then query whichever key is current.
 */
#include "toolkit/registry.h"

#include "toolkit/exception.h"

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(plat::HKEY root) {
    // The open key belongs to the old root, so a new root closes it.
    if (root == FRootKey) return;
    CloseKey();
    FRootKey = root;
}

bool TRegistry::OpenKey(const std::string& key, bool CanCreate) {
    return Enter(key, [CanCreate](plat::HKEY base, const std::string& sub, plat::HKEY* opened) {
        // An empty sub-key is only opened, never created, even when CanCreate is set.
        return (CanCreate && !sub.empty()) ? plat::RegCreateKeyEx(base, sub, opened)
                                           : plat::RegOpenKeyEx(base, sub, opened);
    });
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    return Enter(key, [](plat::HKEY base, const std::string& sub, plat::HKEY* opened) {
        return plat::RegOpenKeyExRead(base, sub, opened);
    });
}

bool TRegistry::Enter(const std::string& key,
                      const std::function<long(plat::HKEY base, const std::string& sub, plat::HKEY* opened)>& open) {
    std::string sub = key;
    // With current path "A", key "B" gives path "A\B", while key "\C" opens C under the root with
    // path "C".
    const bool relative = sub.empty() || sub[0] != '\\';
    if (!relative) sub.erase(0, 1);
    const plat::HKEY base = (relative && FCurrentKey) ? FCurrentKey : FRootKey;
    plat::HKEY opened = 0;
    // When opening fails, the previous key stays open and current.
    if (open(base, sub, &opened) != 0) return false;
    std::string path = sub;
    if (relative && FCurrentKey) path = sub.empty() ? FCurrentPath : FCurrentPath + "\\" + sub;
    CloseKey();
    FCurrentKey = opened;
    FCurrentPath = path;
    return true;
}

void TRegistry::CloseKey() {
    if (FCurrentKey) plat::RegCloseKey(FCurrentKey);
    FCurrentKey = 0;
    FCurrentPath.clear();
}

bool TRegistry::ValueExists(const std::string& name) const {
    if (!FCurrentKey) return false;
    uint32_t type = 0;
    return plat::RegQueryValueEx(FCurrentKey, name, &type, nullptr) == 0;
}

std::string TRegistry::ReadString(const std::string& name) const {
    if (!FCurrentKey) return {};
    uint32_t type = 0;
    std::string data;
    // A missing value and one with empty data both return "" before the type is checked.
    if (plat::RegQueryValueEx(FCurrentKey, name, &type, &data) != 0 || data.empty()) return {};
    if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + name + "'");
    // Cuts at the first NUL, dropping the terminator and anything after it.
    const size_t nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    return data;
}

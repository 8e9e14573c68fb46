/*
 * Opens one registry key when constructed. Each constructor resolves the key text, sets the root,
 * opens the key for writing or reading only, and records KeyPath. ReadStringDefault reads from
 * that open key.
 */
#include "support/zusregistry.h"

#include "support/defaultkey.h"

ZusRegistry::ZusRegistry(plat::HKEY root, const std::string& key, bool CanCreate) {
    std::string path = key;
    // The default key is used only for an empty key under HKEY_CURRENT_CONFIG. Under other roots
    // an empty key is passed on unchanged.
    if (path.empty() && root == plat::HKEY_CURRENT_CONFIG) path = DefaultApplicationKey();
    SetRootKey(root);
    OpenKey(path, CanCreate);
    // KeyPath is set whether or not the open succeeded, and an empty key gives "\\".
    KeyPath = path + "\\";
}

ZusRegistry::ZusRegistry(plat::HKEY root, const std::string& key, ReadOnlyKey) {
    std::string path = key;
    if (path.empty() && root == plat::HKEY_CURRENT_CONFIG) path = DefaultApplicationKey();
    SetRootKey(root);
    OpenKeyReadOnly(path);
    KeyPath = path + "\\";
}

std::string ZusRegistry::ReadStringDefault(const std::string& name, const std::string& defaultValue) const {
    // Testing existence first means a missing value yields the default instead of a read error.
    if (ValueExists(name)) return ReadString(name);
    return defaultValue;
}

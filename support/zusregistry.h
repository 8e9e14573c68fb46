#pragma once
// A registry store opened on one key when it is made.
#include <string>

#include "toolkit/registry.h"

class ZusRegistry : public TRegistry {
public:
    // Opens `key` under `root` (creating it when `CanCreate` and the key is not
    // empty). An empty key under HKEY_CURRENT_CONFIG stands for the program's
    // default application key. A failed open leaves no key open; it is not reported.
    ZusRegistry(plat::HKEY root, const std::string& key, bool CanCreate);
    // A key that is only read: opened for reading only, never created.
    struct ReadOnlyKey {};
    ZusRegistry(plat::HKEY root, const std::string& key, ReadOnlyKey);

    // The value `name` of the open key (any type read as text), or `defaultValue`
    // when there is no such value. A value that is not text throws ERegistryException.
    std::string ReadStringDefault(const std::string& name, const std::string& defaultValue) const;

    // The key text opened, followed by one backslash.
    std::string KeyPath;
};

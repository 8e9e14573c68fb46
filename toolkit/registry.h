#pragma once
// The toolkit's registry class: one root key, at most one open key below it.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/registry.h"

class TRegistry {
public:
    static constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

    TRegistry() = default;
    explicit TRegistry(uint32_t access) : Access(access) {}
    virtual ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    plat::HKEY RootKey() const { return FRootKey; }
    // Changing the root closes the open key.
    void SetRootKey(plat::HKEY root);

    // The access rights keys are opened with.
    uint32_t Access = KEY_ALL_ACCESS;

    // Opens `key`: from the root when it begins with a backslash (that backslash
    // dropped), else from the open key or, when none is open, from the root. With
    // `CanCreate` and a non-empty key, a missing key is created. On success the
    // new key replaces the open one; on failure nothing changes.
    bool OpenKey(const std::string& key, bool CanCreate);
    // Opens an existing key for reading only (no write access is asked for).
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();

    // A value of that name exists in the open key (of any type).
    bool ValueExists(const std::string& name) const;
    // The text of a value: empty for a missing value or one of zero size; text and
    // expandable text (unexpanded) cut at the first NUL; any other type throws
    // ERegistryException "Invalid data type for '<name>'".
    std::string ReadString(const std::string& name) const;

    plat::HKEY CurrentKey() const { return FCurrentKey; }
    const std::string& CurrentPath() const { return FCurrentPath; }

private:
    // Opens `key` (below the current key, or below the root key when it starts
    // with a backslash) with `open`, and makes it the current key.
    bool Enter(const std::string& key,
               const std::function<long(plat::HKEY base, const std::string& sub, plat::HKEY* opened)>& open);
    plat::HKEY FRootKey = plat::HKEY_CURRENT_USER;
    plat::HKEY FCurrentKey = 0;
    std::string FCurrentPath;
};

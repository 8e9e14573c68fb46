#pragma once
// The registry of the prefix: HKEY_LOCAL_MACHINE from <prefix>/system.reg,
// HKEY_CURRENT_USER from <prefix>/user.reg, in Wine's text format.
// The functions return Win32 error codes, as the registry API does.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

enum : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_RESOURCE_LIST = 8,
    REG_FULL_RESOURCE_DESCRIPTOR = 9,
    REG_RESOURCE_REQUIREMENTS_LIST = 10,
    REG_QWORD = 11,
};

// Opens an existing key. `sub` is relative to `parent` (a root or an open key);
// an empty `sub` opens `parent` itself.
long RegOpenKeyEx(HKEY parent, const std::string& sub, HKEY* result);
// Opens an existing key for reading only, as a user without administrator
// rights may open keys under HKEY_LOCAL_MACHINE: a write through it fails with
// ERROR_ACCESS_DENIED.
long RegOpenKeyExRead(HKEY parent, const std::string& sub, HKEY* result);
// Opens a key, creating it (and its missing parents) when it is missing; the
// hive file is written back atomically.
long RegCreateKeyEx(HKEY parent, const std::string& sub, HKEY* result);
long RegCloseKey(HKEY key);
// Reads a value: its type and its data. Text values come back as the system's
// byte text (UTF-8) with the terminating NUL, as the ANSI registry functions give them.
long RegQueryValueEx(HKEY key, const std::string& name, uint32_t* type, std::string* data);
long RegSetValueEx(HKEY key, const std::string& name, uint32_t type, const std::string& data);
long RegEnumKeys(HKEY key, std::vector<std::string>* names);

}  // namespace plat

// The system's registry. Texts are UTF-16 there and UTF-8 bytes here; keys
// open with all access rights.
#include "platform/win32/win32api.h"

#include "platform/errors.h"
#include "platform/registry.h"

namespace plat {
namespace {

// The system's handle of a key: the roots are the system's predefined handles
// (sign-extended, as the system defines them), other keys are its own handles.
::HKEY Sys(HKEY key) {
    // Root handles are recognised by value range and sign-extended through 32 bits: on a 64-bit
    // build a value such as 0x80000001 becomes 0xFFFFFFFF80000001, while any other value passes
    // through unchanged.
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_CURRENT_CONFIG + 1)
        return reinterpret_cast<::HKEY>(static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(key))));
    return reinterpret_cast<::HKEY>(key);
}

// The system's handle is kept as the value itself, so Sys gives it back unchanged as long as it
// lies outside the root range.
HKEY Ours(::HKEY key) { return reinterpret_cast<HKEY>(key); }

bool IsTextType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Reads the bytes as UTF-16 units, low byte first, so bytes 41 00 42 00 give L"AB"; an odd last
// byte is dropped by the halving.
std::string TextFromBytes(const std::string& bytes) {
    std::wstring w(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return win::Utf8(w);
}

}  // namespace

// On failure `*result` is set to 0, so a caller never holds a stale handle; the system's code is
// returned as it stands.
long RegOpenKeyEx(HKEY parent, const std::string& sub, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    ::HKEY h = nullptr;
    const long rc = ::RegOpenKeyExW(Sys(parent), win::Wide(sub).c_str(), 0, win::kKeyAllAccess, &h);
    *result = rc == ERROR_SUCCESS ? Ours(h) : 0;
    return rc;
}

// Same as RegOpenKeyEx, but asks only for read rights.
long RegOpenKeyExRead(HKEY parent, const std::string& sub, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    ::HKEY h = nullptr;
    const long rc = ::RegOpenKeyExW(Sys(parent), win::Wide(sub).c_str(), 0, KEY_READ, &h);
    *result = rc == ERROR_SUCCESS ? Ours(h) : 0;
    return rc;
}

// Opens the key or creates it if absent; the key is kept across restarts.
long RegCreateKeyEx(HKEY parent, const std::string& sub, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    ::HKEY h = nullptr;
    const long rc = ::RegCreateKeyExW(Sys(parent), win::Wide(sub).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      win::kKeyAllAccess, nullptr, &h, nullptr);
    *result = rc == ERROR_SUCCESS ? Ours(h) : 0;
    return rc;
}

// Roots are the system's predefined keys and are not closed; closing one reports success.
long RegCloseKey(HKEY key) {
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_CURRENT_CONFIG + 1) return ERROR_SUCCESS;
    return ::RegCloseKey(Sys(key));
}

// The first call asks only for the size and the second reads. If the value grows between the two
// calls, up to four rounds are tried before ERROR_MORE_DATA comes back. `type` and `data` may each
// be null.
long RegQueryValueEx(HKEY key, const std::string& name, uint32_t* type, std::string* data) {
    const std::wstring w = win::Wide(name);
    for (int tries = 0; tries < 4; ++tries) {
        DWORD t = 0, size = 0;
        long rc = ::RegQueryValueExW(Sys(key), w.c_str(), nullptr, &t, nullptr, &size);
        if (rc != ERROR_SUCCESS) return rc;
        std::string bytes(size, '\0');
        rc = ::RegQueryValueExW(Sys(key), w.c_str(), nullptr, &t, reinterpret_cast<BYTE*>(bytes.data()), &size);
        if (rc == ERROR_MORE_DATA) continue;  // it grew in between
        if (rc != ERROR_SUCCESS) return rc;
        // The value may also have shrunk, so only the bytes actually written are kept.
        bytes.resize(size);
        if (type) *type = t;
        if (data) *data = IsTextType(t) ? TextFromBytes(bytes) : bytes;
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

// Texts are stored as UTF-16 with exactly one terminating NUL appended unless one is already
// there; other types are stored as the raw bytes.
long RegSetValueEx(HKEY key, const std::string& name, uint32_t type, const std::string& data) {
    std::string bytes = data;
    if (IsTextType(type)) {
        std::wstring t = win::Wide(data);
        if (t.empty() || t.back() != L'\0') t += L'\0';
        bytes.assign(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(wchar_t));
    }
    return ::RegSetValueExW(Sys(key), win::Wide(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size()));
}

// Indices run from 0 until the system reports no more items; on any other error the names read so
// far stay in `names`.
long RegEnumKeys(HKEY key, std::vector<std::string>* names) {
    if (!names) return ERROR_INVALID_PARAMETER;
    names->clear();
    wchar_t name[256];  // key names have at most 255 characters
    for (DWORD i = 0;; ++i) {
        DWORD len = 256;
        const long rc = ::RegEnumKeyExW(Sys(key), i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        names->push_back(win::Utf8(name, len));
    }
}

}  // namespace plat

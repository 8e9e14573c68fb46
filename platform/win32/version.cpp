// Version information through the system (GetFileVersionInfo, VerQueryValue),
// handed out in the same block shape as the reader of the Linux build uses: the
// raw VS_VERSIONINFO, then room for the UTF-8 form of its texts. Icons come
// from the portable resource reader, over the file's bytes.
#include "platform/win32/win32api.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "platform/peresource.h"
#include "platform/text.h"
#include "platform/version.h"

namespace plat {
namespace {

constexpr uint32_t ERROR_INSUFFICIENT_BUFFER_CODE = 122;

// Whether an open handle is a file on a disk (not a pipe, a device or a folder).
bool IsRegularFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// Whether the name is a regular file, asked on a handle that reads nothing (so
// that opening a pipe waits for no one); the last error says why not.
bool NamesRegularFile(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool regular = IsRegularFile(h);
    CloseHandle(h);
    if (!regular) SetLastError(ERROR_ACCESS_DENIED);
    return regular;
}

// The raw VS_VERSIONINFO of a file, as the system reads it; nullopt with the
// system's last error when there is none. Only regular files are read.
std::optional<std::string> RawVersionInfo(const std::string& fileName) {
    const std::wstring name = win::Wide(fileName);
    if (!NamesRegularFile(name)) return std::nullopt;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
    if (size < 6) return std::nullopt;
    std::string buf(size, '\0');
    if (!GetFileVersionInfoW(name.c_str(), 0, size, buf.data())) return std::nullopt;
    const size_t raw = res::Rd16(reinterpret_cast<const uint8_t*>(buf.data()));
    if (raw < 6 || raw > size) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    buf.resize(raw);
    return buf;
}

class HandleSource : public res::ByteSource {
public:
    explicit HandleSource(const std::string& fileName) {
        const std::wstring name = win::Wide(fileName);
        if (!NamesRegularFile(name)) return;
        FHandle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (FHandle != INVALID_HANDLE_VALUE && !IsRegularFile(FHandle)) {
            CloseHandle(FHandle);
            FHandle = INVALID_HANDLE_VALUE;
        }
        LARGE_INTEGER size;
        if (FHandle != INVALID_HANDLE_VALUE && GetFileSizeEx(FHandle, &size)) FSize = static_cast<uint64_t>(size.QuadPart);
    }
    ~HandleSource() override {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }
    uint64_t Size() const override { return FSize; }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) const override {
        if (offset > FSize || count > FSize - offset) return false;
        auto* p = static_cast<char*>(buffer);
        while (count) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD got = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
            if (!ReadFile(FHandle, p, want, &got, &at) || got == 0) return false;
            p += got, offset += got, count -= got;
        }
        return true;
    }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
    uint64_t FSize = 0;
};

// The last name in a query path ("\StringFileInfo\040904E4\CompanyName" -> "CompanyName").
std::string LastName(const std::string& subBlock) {
    size_t end = subBlock.find_last_not_of('\\');
    if (end == std::string::npos) return {};
    const size_t start = subBlock.find_last_of('\\', end);
    return subBlock.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Whether the value at offset `value` of the raw block belongs to a text node
// named `name`: the node starts 4-aligned, with its length, value length, type
// and name, and its value follows 4-aligned.
bool IsTextValue(const uint8_t* b, size_t raw, size_t value, const std::string& name) {
    if (name.empty()) return false;
    const size_t header = res::Pad4(6 + 2 * (name.size() + 1));
    if (value < header || value > raw) return false;
    const size_t node = value - header;
    if (res::Rd16(b + node + 4) != 1) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // Names compare with the letters A-Z folded, as the system's query does.
        const uint16_t c = res::Rd16(b + node + 6 + 2 * i);
        const bool same = c < 0x80 ? AsciiLower(static_cast<char>(c)) == AsciiLower(name[i])
                                   : c == static_cast<unsigned char>(name[i]);
        if (!same) return false;
    }
    return res::Rd16(b + node + 6 + 2 * name.size()) == 0;
}

}  // namespace

uint32_t GetFileVersionInfoSize(const std::string& fileName, uint32_t* handle) {
    if (handle) *handle = 0;
    auto raw = RawVersionInfo(fileName);
    return raw ? static_cast<uint32_t>(res::BlockSize(raw->size())) : 0;
}

bool GetFileVersionInfo(const std::string& fileName, uint32_t handle, uint32_t size, void* data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto raw = RawVersionInfo(fileName);
    if (!raw) return false;
    if (!res::CopyVersionBlock(res::MakeVersionBlock(*raw), size, data)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER_CODE);
        return false;
    }
    return true;
}

bool VerQueryValue(const void* block, const std::string& subBlock, const void** buffer, uint32_t* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    if (!block || !buffer || !length) return false;
    auto* b = static_cast<const uint8_t*>(block);
    const size_t raw = res::VersionBlockRaw(b);
    if (!raw) return false;

    void* found = nullptr;
    UINT len = 0;
    const std::wstring path = win::Wide(subBlock);
    if (!VerQueryValueW(block, path.c_str(), &found, &len) || !found) return false;
    const auto* value = static_cast<const uint8_t*>(found);
    if (value < b || value > b + raw) return false;
    const size_t offset = static_cast<size_t>(value - b);
    if (!IsTextValue(b, raw, offset, LastName(subBlock))) {
        *buffer = value;
        *length = len;
        return len > 0;
    }
    // A text: its UTF-8 form, up to the first NUL, in the text area.
    const std::u16string units = res::VersionTextUnits(value, std::min<size_t>(len, (raw - offset) / 2));
    res::PutVersionText(block, offset, win::Utf8(std::wstring(units.begin(), units.end())), buffer, length);
    return true;
}

HICON ExtractIcon(const std::string& fileName, int index) {
    HandleSource src(fileName);
    if (!src.IsOpen()) return nullptr;
    auto icon = res::ReadIconGroup(src, index);
    if (!icon) return nullptr;
    return std::make_shared<const IconData>(std::move(*icon));
}

}  // namespace plat

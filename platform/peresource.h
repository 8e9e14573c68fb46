#pragma once
// Resources of executable files: the resource directory of a PE image (PE32 and
// PE32+), or the compiled resource stream (.res) that our own ELF build carries
// in its ".upd_res" section. Everything here reads outside input: every offset
// and size is checked, every loop and depth is bounded, and a damaged file
// simply has no resources.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/version.h"

namespace plat::res {

// Little-endian fields, and the 4-byte alignment of resource structures.
inline uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline size_t Pad4(size_t n) { return (n + 3) & ~size_t(3); }

// Random access to the bytes of a file (or of a buffer, for fuzzing).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly `count` bytes at `offset`; false when they are not all there.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t count) const = 0;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, size_t size) : FData(static_cast<const uint8_t*>(data)), FSize(size) {}
    uint64_t Size() const override { return FSize; }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) const override;

private:
    const uint8_t* FData;
    size_t FSize;
};

// A resource type or name: a number, or a text (UTF-16 units as stored).
struct ResId {
    bool IsName = false;
    uint16_t Id = 0;
    std::u16string Name;
};

struct ResEntry {
    ResId Type;
    ResId Name;
    uint16_t Language = 0;
    uint64_t Offset = 0;  // of the data in the source
    uint32_t Size = 0;
};

enum : uint16_t { RT_ICON = 3, RT_GROUP_ICON = 14, RT_VERSION = 16 };

// Caps that keep damaged or hostile files cheap.
constexpr size_t kMaxResources = 1u << 16;           // leaves kept
constexpr size_t kMaxDirectoryEntries = 1u << 18;    // directory entries looked at
constexpr uint32_t kMaxIconImage = 16u << 20;        // one icon image
constexpr uint64_t kMaxResSection = 64u << 20;       // the ELF resource stream

// Lists the resources of a PE or ELF file in resource-directory order (types,
// then names, then languages; names before numbers, numbers ascending).
// False when the file is neither, or is damaged where the listing needs it.
bool ListResources(const ByteSource& src, std::vector<ResEntry>& out);

// The raw VS_VERSIONINFO block of the file; nullopt when it has none.
std::optional<std::string> ReadVersionResource(const ByteSource& src);

// The index-th icon group rebuilt as .ico bytes; nullopt when there is none.
std::optional<IconData> ReadIconGroup(const ByteSource& src, int index);

// The block handed to callers of GetFileVersionInfo: the raw block, a trailer
// that marks it complete, and room for the UTF-8 form of its texts.
std::string MakeVersionBlock(const std::string& raw);
// The size of that block for a raw block of `raw` bytes.
inline size_t BlockSize(size_t raw) { return Pad4(raw) + 8 + 2 * Pad4(raw) + 8; }

// The size of the raw block at the start of a block MakeVersionBlock made, or
// 0 when `block` is not one (no trailer, or a trailer that does not match).
size_t VersionBlockRaw(const uint8_t* block);

// GetFileVersionInfo's copy for its caller: the whole block when `size` holds
// it; else what fits of the raw block, never the trailer (so that no query
// ever writes past the caller's buffer), and false.
bool CopyVersionBlock(const std::string& block, uint32_t size, void* data);

// The UTF-16 units of a text value at `p`: up to the first NUL, at most `most`.
std::u16string VersionTextUnits(const uint8_t* p, size_t most);

// A text value as VerQueryValue hands it over: `utf8`, the UTF-8 form of the
// text whose value starts at offset `value` of the raw block, goes into the
// block's text area; `buffer` and `length` (its NUL included) point at it.
void PutVersionText(const void* block, size_t value, const std::string& utf8, const void** buffer,
                    uint32_t* length);

}  // namespace plat::res

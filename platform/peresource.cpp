// Resources read straight from an executable's bytes: portable, shared by both builds.
#include "platform/peresource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

namespace plat::res {

namespace {

// Two little-endian 32-bit halves, the low one first.
uint64_t Rd64(const uint8_t* p) { return Rd32(p) | (static_cast<uint64_t>(Rd32(p + 4)) << 32); }

// Read16 and Read32 go through the source's ReadAt, so a read past the end of a MemorySource fails
// here; Rd16 and Rd32 only decode bytes already in memory.
bool Read16(const ByteSource& s, uint64_t off, uint16_t& v) {
    uint8_t b[2];
    if (!s.ReadAt(off, b, 2)) return false;
    v = Rd16(b);
    return true;
}
bool Read32(const ByteSource& s, uint64_t off, uint32_t& v) {
    uint8_t b[4];
    if (!s.ReadAt(off, b, 4)) return false;
    v = Rd32(b);
    return true;
}

// Resource-directory order of types and names: texts first (by their upper-case
// units), then numbers ascending.
bool IdLess(const ResId& a, const ResId& b) {
    // Names sort before numbers, and names compare unit by unit with only ASCII a to z folded to
    // upper case, so "icon" and "ICON" are equal.
    if (a.IsName != b.IsName) return a.IsName;
    if (!a.IsName) return a.Id < b.Id;
    auto up = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
    return std::lexicographical_compare(a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(),
                                        [&](char16_t x, char16_t y) { return up(x) < up(y); });
}
bool IdEqual(const ResId& a, const ResId& b) { return !IdLess(a, b) && !IdLess(b, a); }

// ---- PE --------------------------------------------------------------------

constexpr uint16_t kMaxSections = 1024;

struct Section {
    uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset;
};

// Reads a PE image's resource directory. Open must succeed first: it records the sections and the
// resource root, and List then walks the three levels. Visited and Looked count over the whole
// walk.
class PeImage {
public:
    explicit PeImage(const ByteSource& s) : S(s) {}

    bool Open() {
        uint8_t dos[64];
        // e_lfanew, the offset of the PE signature, lies at 60 in the 64-byte DOS header.
        if (!S.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
        uint32_t pe = Rd32(dos + 60);
        uint8_t hdr[24];
        if (!S.ReadAt(pe, hdr, sizeof hdr) || std::memcmp(hdr, "PE\0\0", 4) != 0) return false;
        // The COFF header follows the 4-byte signature, with the section count at +2 and the
        // optional-header size at +16, which is 6 and 20 from the signature; the optional header
        // starts at +24.
        uint16_t sections = Rd16(hdr + 6);
        uint16_t optSize = Rd16(hdr + 20);
        uint64_t opt = uint64_t(pe) + 24;
        uint16_t magic;
        if (!Read16(S, opt, magic)) return false;
        uint64_t countAt, dirsAt;
        // 0x10b is PE32 and 0x20b is PE32+. NumberOfRvaAndSizes and the data directories lie 16
        // bytes further in PE32+, because ImageBase and the stack and heap sizes widen to 64 bits
        // there.
        if (magic == 0x10b) {
            countAt = 92, dirsAt = 96;
        } else if (magic == 0x20b) {
            countAt = 108, dirsAt = 112;
        } else {
            return false;
        }
        uint32_t dirCount;
        // The resource directory is data-directory entry 2, so at least three entries must exist
        // and fit in the optional header; its RVA and size are at +16 and +20.
        if (!Read32(S, opt + countAt, dirCount) || dirCount <= 2 || dirsAt + 3 * 8 > optSize) return false;
        if (!Read32(S, opt + dirsAt + 16, RsrcRva) || !Read32(S, opt + dirsAt + 20, RsrcSize)) return false;
        if (RsrcRva == 0 || RsrcSize == 0) return false;
        uint64_t table = opt + optSize;
        // Windows loads at most 96 sections; keep a generous bound so that every
        // look-up below stays cheap.
        if (sections > kMaxSections) return false;
        for (uint16_t i = 0; i < sections; ++i) {
            uint8_t sh[40];
            if (!S.ReadAt(table + uint64_t(i) * 40, sh, sizeof sh)) return false;
            // Each 40-byte section header holds VirtualSize at 8, VirtualAddress at 12,
            // SizeOfRawData at 16 and PointerToRawData at 20.
            Sections.push_back({Rd32(sh + 12), Rd32(sh + 8), Rd32(sh + 16), Rd32(sh + 20)});
        }
        // RsrcBase becomes the file offset of the root directory, whose 16-byte header must lie in
        // raw data.
        if (!MapRva(RsrcRva, 16, RsrcBase)) return false;
        for (const Section& s : Sections) {
            // Limit is the number of raw bytes from the root to the end of its section: a section
            // at RVA 0x3000 with 0x800 raw bytes and the root at 0x3200 gives 0x600.
            if (RsrcRva >= s.VirtualAddress && uint64_t(RsrcRva) - s.VirtualAddress < s.RawSize) {
                Limit = s.RawSize - (uint64_t(RsrcRva) - s.VirtualAddress);
                break;
            }
        }
        return true;
    }

    // The file offset of `size` bytes at `rva`, all inside one section's raw data.
    bool MapRva(uint32_t rva, uint32_t size, uint64_t& off) const {
        for (const Section& s : Sections) {
            // The first section whose larger extent covers the RVA decides. The bytes must still
            // lie in its raw data and inside the source, so an RVA in the zero-filled tail fails.
            uint64_t extent = std::max(s.VirtualSize, s.RawSize);
            if (rva < s.VirtualAddress || uint64_t(rva) - s.VirtualAddress >= extent) continue;
            uint64_t delta = uint64_t(rva) - s.VirtualAddress;
            if (delta + size > s.RawSize) return false;
            off = uint64_t(s.RawOffset) + delta;
            return off + size <= S.Size();
        }
        return false;
    }

    bool List(std::vector<ResEntry>& out) {
        std::vector<ResEntry> found;
        ResEntry cur;
        if (!Walk(0, 0, cur, found)) return false;
        out = std::move(found);
        return true;
    }

private:
    // One directory; `level` 0 = types, 1 = names, 2 = languages.
    bool Walk(uint32_t dirOff, int level, ResEntry& cur, std::vector<ResEntry>& out) {
        // A directory offset already seen anywhere in this walk is skipped, so a loop or a shared
        // subtree is listed only once; nothing below the language level is read.
        if (level > 2 || !Visited.insert(dirOff).second) return true;  // a loop: ignore that branch
        uint8_t d[16];
        if (uint64_t(dirOff) + 16 > RsrcLimit() || !S.ReadAt(RsrcBase + dirOff, d, 16)) return true;
        // The named entries come first and then the numbered ones, 8 bytes each, after the 16-byte
        // header.
        uint32_t count = uint32_t(Rd16(d + 12)) + Rd16(d + 14);
        for (uint32_t i = 0; i < count; ++i) {
            // Both limits end the walk quietly, and the entries found so far still count as
            // success.
            if (++Looked > kMaxDirectoryEntries || out.size() >= kMaxResources) return true;
            uint64_t at = uint64_t(dirOff) + 16 + uint64_t(i) * 8;
            uint8_t e[8];
            if (at + 8 > RsrcLimit() || !S.ReadAt(RsrcBase + at, e, 8)) return true;
            uint32_t name = Rd32(e), data = Rd32(e + 4);
            ResId id;
            // A set high bit marks an offset to a counted UTF-16 name; a name that cannot be read
            // skips only this entry.
            if (name & 0x80000000u) {
                if (!ReadName(name & 0x7fffffffu, id.Name)) continue;
                id.IsName = true;
            } else {
                id.Id = static_cast<uint16_t>(name);
            }
            bool sub = (data & 0x80000000u) != 0;
            uint32_t off = data & 0x7fffffffu;
            // cur is shared down the recursion: level 0 sets the type and level 1 the name, so
            // each leaf that is pushed carries its whole path.
            if (level == 0) cur.Type = id;
            if (level == 1) cur.Name = id;
            if (level < 2) {
                if (sub) Walk(off, level + 1, cur, out);
                continue;
            }
            if (sub) continue;  // a language level that is not a leaf
            cur.Language = id.Id;
            uint8_t leaf[16];
            // A data entry holds the RVA of the data in the image (not an offset in the resource
            // section) and its size, which is why MapRva finds the file offset.
            if (uint64_t(off) + 16 > RsrcLimit() || !S.ReadAt(RsrcBase + off, leaf, 16)) continue;
            uint64_t fileOff;
            uint32_t size = Rd32(leaf + 4);
            if (!MapRva(Rd32(leaf), size, fileOff)) continue;
            cur.Offset = fileOff;
            cur.Size = size;
            out.push_back(cur);
        }
        return true;
    }

    bool ReadName(uint32_t off, std::u16string& name) const {
        uint16_t len;
        // A name is a 16-bit count of units followed by that many UTF-16LE units, with no NUL;
        // both must end within Limit.
        if (uint64_t(off) + 2 > RsrcLimit() || !Read16(S, RsrcBase + off, len)) return false;
        if (uint64_t(off) + 2 + uint64_t(len) * 2 > RsrcLimit()) return false;
        std::string bytes(size_t(len) * 2, '\0');
        if (len && !S.ReadAt(RsrcBase + off + 2, bytes.data(), bytes.size())) return false;
        name.resize(len);
        for (size_t i = 0; i < len; ++i) name[i] = static_cast<char16_t>(Rd16(reinterpret_cast<uint8_t*>(&bytes[i * 2])));
        return true;
    }

    // Directories and names must lie inside the resource section's raw data.
    uint64_t RsrcLimit() const { return Limit; }

    const ByteSource& S;
    uint32_t RsrcRva = 0, RsrcSize = 0;
    uint64_t RsrcBase = 0, Limit = 0;
    std::vector<Section> Sections;
    std::set<uint32_t> Visited;
    size_t Looked = 0;
};

// ---- ELF: a .res stream in the ".upd_res" section --------------------------

bool FindElfSection(const ByteSource& s, const char* wanted, uint64_t& off, uint64_t& size) {
    uint8_t id[16];
    // e_ident byte 5 equal to 1 means little-endian; byte 4 selects the 32-bit (1) or 64-bit (2)
    // layout.
    if (!s.ReadAt(0, id, 16) || std::memcmp(id, "\x7f" "ELF", 4) != 0 || id[5] != 1) return false;  // little-endian only
    bool is64 = id[4] == 2;
    if (!is64 && id[4] != 1) return false;
    uint8_t h[64];
    size_t hsize = is64 ? 64 : 52;
    if (!s.ReadAt(0, h, hsize)) return false;
    // e_shoff, e_shentsize, e_shnum and e_shstrndx are read at their offsets for the class.
    uint64_t shoff = is64 ? Rd64(h + 40) : Rd32(h + 32);
    uint16_t shentsize = Rd16(h + (is64 ? 58 : 46));
    uint16_t shnum = Rd16(h + (is64 ? 60 : 48));
    uint16_t shstrndx = Rd16(h + (is64 ? 62 : 50));
    // need is the full section-header size of the class; a smaller e_shentsize is refused.
    size_t need = is64 ? 64 : 40;
    if (shoff == 0 || shentsize < need || shnum == 0 || shstrndx >= shnum) return false;
    auto header = [&](uint16_t i, uint32_t& name, uint32_t& type, uint64_t& o, uint64_t& sz) {
        uint8_t e[64];
        if (!s.ReadAt(shoff + uint64_t(i) * shentsize, e, need)) return false;
        name = Rd32(e);
        type = Rd32(e + 4);
        o = is64 ? Rd64(e + 24) : Rd32(e + 16);
        sz = is64 ? Rd64(e + 32) : Rd32(e + 20);
        return true;
    };
    uint32_t n, t;
    uint64_t strOff, strSize;
    if (!header(shstrndx, n, t, strOff, strSize)) return false;
    size_t wantedLen = std::strlen(wanted);
    for (uint16_t i = 0; i < shnum; ++i) {
        uint64_t o, sz;
        if (!header(i, n, t, o, sz)) return false;
        // A NOBITS section holds no bytes in the file; the name and its NUL must fit in the string
        // table.
        if (t == 8 /* SHT_NOBITS */ || uint64_t(n) + wantedLen + 1 > strSize) continue;
        char name[32];
        // The NUL is compared too, so a longer name that only begins with the wanted one does not
        // match.
        if (!s.ReadAt(strOff + n, name, wantedLen + 1) || std::memcmp(name, wanted, wantedLen + 1) != 0) continue;
        // The first section with the name decides: when it lies outside the source the search
        // fails and goes on to no other.
        if (sz > s.Size() || o > s.Size() - sz) return false;
        off = o;
        size = sz;
        return true;
    }
    return false;
}

// Reads a type or name field of a resource header: 0xFFFF and a number, or a
// NUL-terminated text.
bool ResField(const uint8_t* p, size_t end, size_t& pos, ResId& id) {
    // A field that runs past the header's end makes the whole record unreadable.
    if (pos + 2 > end) return false;
    if (Rd16(p + pos) == 0xFFFF) {
        if (pos + 4 > end) return false;
        id.IsName = false;
        id.Id = Rd16(p + pos + 2);
        pos += 4;
        return true;
    }
    id.IsName = true;
    id.Name.clear();
    for (;;) {
        if (pos + 2 > end) return false;
        uint16_t c = Rd16(p + pos);
        pos += 2;
        if (c == 0) return true;
        id.Name.push_back(static_cast<char16_t>(c));
    }
}

bool ListElf(const ByteSource& s, std::vector<ResEntry>& out) {
    uint64_t off, size;
    // The section holds a .res stream: records of a header of at least 32 bytes followed by data,
    // each record padded to 4 bytes.
    if (!FindElfSection(s, ".upd_res", off, size) || size > kMaxResSection) return false;
    std::string buf(size, '\0');
    if (size && !s.ReadAt(off, buf.data(), size)) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(buf.data());
    size_t pos = 0;
    std::vector<ResEntry> found;
    // Reading stops at the first malformed record and keeps the earlier ones; the checks subtract
    // so that no sum can overflow.
    while (pos + 32 <= size && found.size() < kMaxResources) {
        uint32_t dataSize = Rd32(p + pos), headerSize = Rd32(p + pos + 4);
        if (headerSize < 32 || headerSize > size - pos || dataSize > size - pos - headerSize) break;
        size_t hend = pos + headerSize, f = pos + 8;
        ResEntry e;
        if (!ResField(p, hend, f, e.Type) || !ResField(p, hend, f, e.Name)) break;
        // After type and name the header is aligned to 4, then holds DataVersion (4 bytes),
        // MemoryFlags (2), LanguageId (2), Version and Characteristics, 16 bytes in all.
        f = (f + 3) & ~size_t(3);
        if (f + 16 > hend) break;
        e.Language = Rd16(p + f + 6);
        e.Offset = off + hend;
        e.Size = dataSize;
        if (e.Type.IsName || e.Type.Id != 0) found.push_back(std::move(e));  // the empty first record
        // The next record starts after the data, rounded up to 4: 10 bytes of data at hend 100 put
        // the next header at 112.
        pos = (hend + dataSize + 3) & ~size_t(3);
    }
    // The order a resource directory would give them.
    std::stable_sort(found.begin(), found.end(), [](const ResEntry& a, const ResEntry& b) {
        // The key is type, then name, then language; stable_sort keeps the file order of equal
        // keys.
        if (!IdEqual(a.Type, b.Type)) return IdLess(a.Type, b.Type);
        if (!IdEqual(a.Name, b.Name)) return IdLess(a.Name, b.Name);
        return a.Language < b.Language;
    });
    out = std::move(found);
    return true;
}

bool ReadEntry(const ByteSource& s, const ResEntry& e, std::string& data) {
    // An entry of size 0 succeeds with empty data and without a call to ReadAt.
    data.assign(e.Size, '\0');
    return e.Size == 0 || s.ReadAt(e.Offset, data.data(), e.Size);
}

}  // namespace

bool MemorySource::ReadAt(uint64_t offset, void* buffer, size_t count) const {
    // Written as two comparisons, so offset + count cannot overflow.
    if (offset > FSize || count > FSize - offset) return false;
    if (count) std::memcpy(buffer, FData + offset, count);
    return true;
}

bool ListResources(const ByteSource& src, std::vector<ResEntry>& out) {
    out.clear();
    PeImage pe(src);
    // A source that does not open as a PE image is tried as ELF.
    if (pe.Open()) return pe.List(out);
    return ListElf(src, out);
}

std::optional<std::string> ReadVersionResource(const ByteSource& src) {
    std::vector<ResEntry> all;
    if (!ListResources(src, all)) return std::nullopt;
    const ResEntry* pick = nullptr;
    for (const ResEntry& e : all) {
        // Name 1 is preferred; without it, the first RT_VERSION entry in directory order is used.
        // Among several languages of a name, the first one wins.
        if (e.Type.IsName || e.Type.Id != RT_VERSION) continue;
        if (!pick) pick = &e;
        if (!e.Name.IsName && e.Name.Id == 1) {  // VS_VERSION_INFO
            pick = &e;
            break;
        }
    }
    // 6 bytes hold the wLength, wValueLength and wType words that begin every version block.
    if (!pick || pick->Size < 6) return std::nullopt;
    std::string data;
    if (!ReadEntry(src, *pick, data)) return std::nullopt;
    uint16_t length = Rd16(reinterpret_cast<const uint8_t*>(data.data()));
    // The block's own wLength drops trailing padding of the resource; a wLength larger than the
    // resource fails.
    if (length < 6 || length > data.size()) return std::nullopt;
    data.resize(length);
    return data;
}

std::optional<IconData> ReadIconGroup(const ByteSource& src, int index) {
    if (index < 0) return std::nullopt;
    std::vector<ResEntry> all;
    if (!ListResources(src, all)) return std::nullopt;
    // The index-th group name (its first language).
    const ResEntry* group = nullptr;
    int seen = -1;
    // The list is sorted by type and then name, so the languages of one group sit side by side and
    // only the first of each is counted.
    for (size_t i = 0; i < all.size(); ++i) {
        const ResEntry& e = all[i];
        if (e.Type.IsName || e.Type.Id != RT_GROUP_ICON) continue;
        if (group && IdEqual(group->Name, e.Name)) continue;
        group = &e;
        if (++seen == index) break;
    }
    if (seen != index || !group) return std::nullopt;
    std::string dir;
    if (!ReadEntry(src, *group, dir) || dir.size() < 6) return std::nullopt;
    const uint8_t* g = reinterpret_cast<const uint8_t*>(dir.data());
    // A group directory has reserved, type (1 for icons) and count words, followed by 14-byte
    // entries whose last word is the image's number.
    if (Rd16(g + 2) != 1) return std::nullopt;
    // The count is cut to the entries actually present: a 48-byte directory holds (48 - 6) / 14 =
    // 3, whatever it claims.
    size_t count = std::min<size_t>(Rd16(g + 4), (dir.size() - 6) / 14);

    // The icon images by number; of several languages the group's own, else the first.
    std::map<uint16_t, const ResEntry*> icons;
    for (const ResEntry& e : all) {
        if (e.Type.IsName || e.Type.Id != RT_ICON || e.Name.IsName) continue;
        auto [it, added] = icons.emplace(e.Name.Id, &e);
        // The first image of each number is kept unless a later one has the group's language and
        // the kept one does not.
        if (!added && e.Language == group->Language && it->second->Language != group->Language) it->second = &e;
    }

    struct Image {
        const uint8_t* Entry;
        std::string Bytes;
    };
    std::vector<Image> images;
    uint64_t total = 6;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* ge = g + 6 + i * 14;
        uint16_t id = Rd16(ge + 12);
        auto found = icons.find(id);
        const ResEntry* icon = found == icons.end() ? nullptr : found->second;
        // Images that are missing, empty or too large are left out, and the icon is built from the
        // rest.
        if (!icon || icon->Size == 0 || icon->Size > kMaxIconImage) continue;
        Image im{ge, {}};
        if (!ReadEntry(src, *icon, im.Bytes)) continue;
        total += 16 + im.Bytes.size();
        // total is the .ico size so far: a 6-byte header, plus 16 bytes and the image for each
        // entry. Past 4 * kMaxIconImage the whole icon is refused.
        if (total > 4 * uint64_t(kMaxIconImage)) return std::nullopt;
        images.push_back(std::move(im));
    }
    if (images.empty()) return std::nullopt;

    IconData icon;
    std::string& ico = icon.Ico;
    auto put16 = [&](uint16_t v) { ico.push_back(char(v & 0xff)), ico.push_back(char(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v & 0xffff)), put16(uint16_t(v >> 16)); };
    put16(0);
    put16(1);
    put16(static_cast<uint16_t>(images.size()));
    // Image data follows the header and every 16-byte entry, so with two images it starts at 38.
    uint32_t at = static_cast<uint32_t>(6 + 16 * images.size());
    for (const Image& im : images) {
        ico.append(reinterpret_cast<const char*>(im.Entry), 8);  // width, height, colours, reserved, planes, bit count
        // The .ico entry puts the image's size and file offset where the group entry held its size
        // and number.
        put32(static_cast<uint32_t>(im.Bytes.size()));
        put32(at);
        at += static_cast<uint32_t>(im.Bytes.size());
        // A width or height of 0 counts as 256; the image with the largest area sets Width and
        // Height.
        int w = im.Entry[0] ? im.Entry[0] : 256, h = im.Entry[1] ? im.Entry[1] : 256;
        if (w * h > icon.Width * icon.Height) icon.Width = w, icon.Height = h;
    }
    for (const Image& im : images) ico += im.Bytes;
    return icon;
}

// ---- the caller's block ----------------------------------------------------
//
// [raw VS_VERSIONINFO, padded to 4] ["UPDV"] [total size] [text area: twice the
// padded raw size]. A text value found at raw offset o is converted to UTF-8 at
// text-area offset 2*o; UTF-8 never needs more than 1.5 bytes per UTF-16 byte,
// so the converted texts never overlap.

namespace {
constexpr char kMagic[4] = {'U', 'P', 'D', 'V'};
}  // namespace

// The raw bytes come first, then the magic and the little-endian total size at Pad4 of the raw
// size; the text area after them stays zero.
std::string MakeVersionBlock(const std::string& raw) {
    std::string block(BlockSize(raw.size()), '\0');
    std::memcpy(block.data(), raw.data(), raw.size());
    size_t t = Pad4(raw.size());
    std::memcpy(block.data() + t, kMagic, 4);
    uint32_t total = static_cast<uint32_t>(block.size());
    for (int i = 0; i < 4; ++i) block[t + 4 + i] = char((total >> (8 * i)) & 0xff);
    return block;
}

// Returns 0 when b holds no such block. The raw length in the first word must be at least 6, and
// the magic and size must match: a raw length of 92 puts the magic at 92 and the size at 96.
size_t VersionBlockRaw(const uint8_t* b) {
    const size_t raw = Rd16(b);
    const size_t t = Pad4(raw);
    if (raw < 6 || std::memcmp(b + t, kMagic, 4) != 0 || Rd32(b + t + 4) != BlockSize(raw)) return 0;
    return raw;
}

bool CopyVersionBlock(const std::string& block, uint32_t size, void* data) {
    // A buffer that is too small gets at most the padded raw part and never the text area, and the
    // call reports false.
    if (size < block.size()) {
        const size_t raw = Pad4(Rd16(reinterpret_cast<const uint8_t*>(block.data())));
        std::memcpy(data, block.data(), std::min<size_t>(size, raw));
        return false;
    }
    std::memcpy(data, block.data(), block.size());
    return true;
}

std::u16string VersionTextUnits(const uint8_t* p, size_t most) {
    std::u16string units;
    for (size_t i = 0; i < most; ++i) {
        const uint16_t c = Rd16(p + 2 * i);
        if (c == 0) break;
        units += static_cast<char16_t>(c);
    }
    return units;
}

void PutVersionText(const void* block, size_t value, const std::string& utf8, const void** buffer,
                    uint32_t* length) {
    auto* b = static_cast<uint8_t*>(const_cast<void*>(block));
    // The text area begins 8 bytes after the padded raw part: a value at raw offset 40 of a
    // 92-byte raw block lands at 100 + 80 = 180.
    auto* out = b + Pad4(Rd16(b)) + 8 + 2 * value;
    std::memcpy(out, utf8.data(), utf8.size());
    out[utf8.size()] = 0;
    *buffer = out;
    *length = static_cast<uint32_t>(utf8.size() + 1);
}

}  // namespace plat::res

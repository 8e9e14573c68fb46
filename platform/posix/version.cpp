// Version resources and icons read straight from the executable's bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/posix/errnomap.h"
#include "platform/posix/regfile.h"
#include "platform/paths.h"
#include "platform/peresource.h"
#include "platform/text.h"
#include "platform/version.h"

namespace plat {

namespace {

class FileSource : public res::ByteSource {
public:
    explicit FileSource(const std::string& winName) {
        std::string host = HostPath(winName);
        if (host.empty()) {
            FErr = ERROR_PATH_NOT_FOUND;
            return;
        }
        // Regular files only: a FIFO, a device, a socket or a folder has no
        // version resource, and opening a FIFO must not wait for a writer, so
        // the open does not block and the kind is taken from the open handle.
        FFd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (FFd < 0) {
            FErr = errno == ENXIO ? ERROR_ACCESS_DENIED : Win32FromErrno(errno);
            return;
        }
        struct stat st;
        if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            FErr = ERROR_ACCESS_DENIED;
            ::close(FFd);
            FFd = -1;
            return;
        }
        FSize = static_cast<uint64_t>(st.st_size);
    }
    ~FileSource() override {
        if (FFd >= 0) ::close(FFd);
    }
    bool IsOpen() const { return FFd >= 0; }
    uint32_t Error() const { return FErr; }
    uint64_t Size() const override { return FSize; }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) const override {
        if (offset > FSize || count > FSize - offset) return false;
        auto* p = static_cast<char*>(buffer);
        while (count) {
            ssize_t n = ::pread(FFd, p, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n, offset += uint64_t(n), count -= size_t(n);
        }
        return true;
    }

private:
    int FFd = -1;
    uint64_t FSize = 0;
    uint32_t FErr = 0;
};

constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// The version block of a file, in the caller's layout; sets the last error on failure.
std::optional<std::string> LoadBlock(const std::string& fileName) {
    FileSource src(fileName);
    if (!src.IsOpen()) {
        SetLastError(src.Error());
        return std::nullopt;
    }
    auto raw = res::ReadVersionResource(src);
    if (!raw) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return std::nullopt;
    }
    return res::MakeVersionBlock(*raw);
}

struct Node {
    size_t Start, End;       // the node within the raw block
    size_t Value, ValueEnd;  // its value
    size_t Children;
    bool Text;
};

// Parses the node at `at` inside [0, limit); false when it does not fit.
bool ParseNode(const uint8_t* b, size_t at, size_t limit, Node& n, std::string& key) {
    if (at + 6 > limit) return false;
    size_t len = res::Rd16(b + at);
    if (len < 6 || len > limit - at) return false;
    size_t valueLen = res::Rd16(b + at + 2);
    n.Text = res::Rd16(b + at + 4) == 1;
    n.Start = at;
    n.End = at + len;
    key.clear();
    size_t p = at + 6;
    for (;;) {
        if (p + 2 > n.End) return false;
        uint16_t c = res::Rd16(b + p);
        p += 2;
        if (!c) break;
        key.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');  // names are plain ASCII; others never match
    }
    n.Value = std::min(res::Pad4(p), n.End);
    size_t bytes = n.Text ? valueLen * 2 : valueLen;
    n.ValueEnd = std::min(n.Value + bytes, n.End);
    n.Children = std::min(res::Pad4(n.Value + bytes), n.End);
    return true;
}

}  // namespace

uint32_t GetFileVersionInfoSize(const std::string& fileName, uint32_t* handle) {
    if (handle) *handle = 0;
    auto block = LoadBlock(fileName);
    return block ? static_cast<uint32_t>(block->size()) : 0;
}

bool GetFileVersionInfo(const std::string& fileName, uint32_t handle, uint32_t size, void* data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto block = LoadBlock(fileName);
    if (!block) return false;
    if (!res::CopyVersionBlock(*block, size, data)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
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

    Node node;
    std::string key;
    if (!ParseNode(b, 0, raw, node, key)) return false;
    size_t from = 0;
    while (from < subBlock.size()) {
        size_t bs = subBlock.find('\\', from);
        if (bs == std::string::npos) bs = subBlock.size();
        std::string want = subBlock.substr(from, bs - from);
        from = bs + 1;
        if (want.empty()) continue;
        bool found = false;
        size_t at = node.Children;
        Node child;
        while (at < node.End) {
            if (!ParseNode(b, at, node.End, child, key)) break;
            if (SameTextAscii(key, want)) {
                found = true;
                break;
            }
            at = res::Pad4(child.End);
        }
        if (!found) return false;
        node = child;
    }
    if (!node.Text) {
        *buffer = b + node.Value;
        *length = static_cast<uint32_t>(node.ValueEnd - node.Value);
        return node.ValueEnd > node.Value;
    }
    // A text: its UTF-8 form, up to the first NUL, in the text area.
    const std::u16string text = res::VersionTextUnits(b + node.Value, (node.ValueEnd - node.Value) / 2);
    res::PutVersionText(block, node.Value, regfile::Utf16To8(text), buffer, length);
    return true;
}

HICON ExtractIcon(const std::string& fileName, int index) {
    FileSource src(fileName);
    if (!src.IsOpen()) return nullptr;
    auto icon = res::ReadIconGroup(src, index);
    if (!icon) return nullptr;
    return std::make_shared<const IconData>(std::move(*icon));
}

}  // namespace plat

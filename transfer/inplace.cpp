/*
 * Decides whether a destination already matches its source without writing anything.
 * AlreadyInPlace looks both names up and goes on only for two regular files with equal sizes and a
 * matching last-write time. SameBytes then opens both for reading, letting other programs read and
 * write them, and compares them chunk by chunk. Any lookup, open or read that fails, and any short
 * read, answers false.
 */
#include "transfer/inplace.h"

#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

// Closes a handle when it goes.
struct OpenFile {
    plat::FileHandle H;
    explicit OpenFile(plat::FileHandle h) : H(h) {}
    ~OpenFile() {
        if (H != plat::kInvalidHandle) plat::Files().Close(H);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// Reads up to `count` bytes, as many as there are; -1 on failure.
int64_t ReadFull(plat::FileHandle h, char* buf, int64_t count) {
    int64_t got = 0;
    // Read may return fewer bytes than asked, so it is called again until `count` is reached; a 0
    // return ends the loop at end of file, and the caller sees the shortfall in the returned
    // count.
    while (got < count) {
        const int64_t n = plat::Files().Read(h, buf + got, count - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool SameBytes(const std::string& a, const std::string& b, int64_t size) {
    plat::FileService& fs = plat::Files();
    OpenFile fa(fs.OpenRead(a, plat::Share::ReadWrite));
    if (fa.H == plat::kInvalidHandle) return false;
    OpenFile fb(fs.OpenRead(b, plat::Share::ReadWrite));
    if (fb.H == plat::kInvalidHandle) return false;
    constexpr int64_t kChunk = 256 * 1024;
    std::vector<char> ba(kChunk), bb(kChunk);
    int64_t left = size;
    while (left > 0) {
        const int64_t want = left < kChunk ? left : kChunk;
        // A file that shrank after its size was looked up gives a short count here and fails the
        // comparison.
        if (ReadFull(fa.H, ba.data(), want) != want || ReadFull(fb.H, bb.data(), want) != want) return false;
        if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(want)) != 0) return false;
        left -= want;
    }
    // Both end where the size said (neither grew since it was looked at).
    char extra;
    return ReadFull(fa.H, &extra, 1) == 0 && ReadFull(fb.H, &extra, 1) == 0;
}

}  // namespace

bool AlreadyInPlace(const std::string& source, const std::string& destination) {
    plat::FileService& fs = plat::Files();
    std::string src, dst;
    plat::FileInfo si, di;
    if (!fs.Locate(source, src, si) || !fs.Locate(destination, dst, di)) return false;
    if (si.Type != plat::FileInfo::Regular || di.Type != plat::FileInfo::Regular) return false;
    plat::FileTime stepped;
    // A destination may carry the source's exact time or the time TwoSecondStep gives it; when
    // TwoSecondStep returns false, only the exact match counts.
    const bool sameTime = si.LastWrite == di.LastWrite ||
                          (plat::TwoSecondStep(si.LastWrite, stepped) && stepped == di.LastWrite);
    // Sizes and times are checked first, so files that differ in either are never opened.
    if (si.Size != di.Size || !sameTime) return false;
    return SameBytes(source, destination, si.Size);
}

// What both builds' cryptography shares: the PEM blocks found in a text, and
// the DER form of a signature read into its two numbers. Every size is
// checked against the bytes there are; nothing here is cryptography.
#include "platform/crypto.h"

#include <cstring>

#include "platform/errors.h"

namespace plat::crypto {

namespace detail {

const uint8_t kP256SpkiPrefix[26] = {
    0x30, 0x59,                                                  // SEQUENCE, 89 bytes
    0x30, 0x13,                                                  // SEQUENCE, 19 bytes: the algorithm
    0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,        // OID 1.2.840.10045.2.1 (EC public key)
    0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07,  // OID 1.2.840.10045.3.1.7 (P-256)
    0x03, 0x42, 0x00};                                           // BIT STRING, 66 bytes, no unused bits

namespace {

constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";

bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// A line without its line break and without blanks at its end.
std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

bool Base64Body(const std::string& body) {
    if (body.empty() || body.size() % 4 != 0) return false;
    size_t pad = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '=') {
            ++pad;
        } else if (pad > 0 || !IsBase64Char(c)) {
            return false;
        }
    }
    return pad <= 2;
}

}  // namespace

bool SplitPemBlocks(std::string_view text, std::vector<std::string>& bodies) {
    bodies.clear();
    if (text.size() > kMaxPemText) return false;
    bool inBlock = false;
    std::string body;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = TrimLine(text.substr(pos, eol - pos));
        pos = eol + 1;
        if (!inBlock) {
            if (line == kBegin) {
                if (bodies.size() == kMaxPemKeys) return false;
                inBlock = true;
                body.clear();
            } else if (line.substr(0, 5) == "-----") {
                return false;  // a block of another kind, or a marker out of place
            }
            continue;
        }
        if (line == kEnd) {
            if (!Base64Body(body)) return false;
            bodies.push_back(body);
            inBlock = false;
            continue;
        }
        for (char c : line) {
            if (c == ' ' || c == '\t') continue;
            body += c;
        }
        if (body.size() > kMaxPemText) return false;
    }
    return !inBlock && !bodies.empty();
}

}  // namespace detail

std::string ToHex(const Sha256Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

bool HashBytes(const void* data, size_t size, Sha256Digest& digest) {
    Sha256 hash;
    return hash.Init() && hash.Update(data, size) && hash.Final(digest);
}

namespace {

// One INTEGER of the signature at `p` (at most `end`): a minimal, positive
// number of at most 32 bytes, right-aligned into `out`. Moves `p` past it.
bool ReadInteger(const uint8_t*& p, const uint8_t* end, std::array<uint8_t, 32>& out) {
    if (end - p < 2 || p[0] != 0x02) return false;
    const size_t len = p[1];
    p += 2;
    if (len == 0 || len > 33 || static_cast<size_t>(end - p) < len) return false;
    const uint8_t* v = p;
    size_t n = len;
    if (v[0] & 0x80) return false;  // negative
    if (v[0] == 0) {
        // Zero, or a leading zero byte that the number does not need.
        if (n == 1 || !(v[1] & 0x80)) return false;
        ++v;
        --n;
    }
    if (n > 32) return false;
    out.fill(0);
    std::memcpy(out.data() + (32 - n), v, n);
    p += len;
    return true;
}

}  // namespace

bool ParseDerSignature(const void* der, size_t size, std::array<uint8_t, 32>& r, std::array<uint8_t, 32>& s) {
    const auto* p = static_cast<const uint8_t*>(der);
    // SEQUENCE with a short length (at most 2 * 35 bytes follow) that covers the rest exactly.
    if (size < 8 || size > 72 || p[0] != 0x30 || p[1] >= 0x80 || p[1] != size - 2) return false;
    const uint8_t* end = p + size;
    p += 2;
    return ReadInteger(p, end, r) && ReadInteger(p, end, s) && p == end;
}

}  // namespace plat::crypto

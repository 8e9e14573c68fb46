#pragma once
// The system's cryptography: SHA-256, and ECDSA P-256 signatures checked
// against PEM public keys. Linux uses OpenSSL's libcrypto, Windows CNG
// (bcrypt.dll, crypt32.dll); nothing here computes a hash or a signature
// itself. What both builds share (finding the PEM blocks, reading the DER
// form of a signature) is in platform/crypto.cpp, so that both builds take
// and refuse the same bytes.
//
// Errors: bool and the thread's last error, as every platform service.
// ERROR_INVALID_DATA: a key or a signature that is not well formed;
// ERROR_NOT_ENOUGH_MEMORY; ERROR_NOT_SUPPORTED: the system lacks the
// algorithm.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::crypto {

using Sha256Digest = std::array<uint8_t, 32>;

// A streaming SHA-256: Init, any number of Updates, Final. Init may be called
// again to start over.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool Init();
    bool Update(const void* data, size_t size);
    // The digest of everything fed since Init; Init must come before the next Update.
    bool Final(Sha256Digest& digest);

    struct State;

private:
    std::unique_ptr<State> FState;
};

// SHA-256 of `data` in one call.
bool HashBytes(const void* data, size_t size, Sha256Digest& digest);

// 64 lowercase hex digits.
std::string ToHex(const Sha256Digest& digest);

// An ECDSA P-256 public key made by ParsePublicKeys.
class PublicKey {
public:
    PublicKey();
    ~PublicKey();
    PublicKey(PublicKey&&) noexcept;
    PublicKey& operator=(PublicKey&&) noexcept;

    // SHA-256 of the key's DER form (SubjectPublicKeyInfo) in hex, as
    // `openssl pkey -pubin -outform DER | sha256sum` gives it: names the key in
    // logs and texts.
    const std::string& Fingerprint() const { return FFingerprint; }

    struct Handle;
    Handle* Get() const { return FHandle.get(); }

private:
    friend bool ParsePublicKeys(std::string_view, std::vector<PublicKey>&);
    std::unique_ptr<Handle> FHandle;
    std::string FFingerprint;
};

// Limits on outside input.
constexpr size_t kMaxPemText = 64u << 10;  // a key file
constexpr size_t kMaxPemKeys = 16;         // keys in one text

// The keys of `text`: one or more blocks "-----BEGIN PUBLIC KEY-----" ...
// "-----END PUBLIC KEY-----", each an ECDSA key on P-256 in the uncompressed
// form that `openssl pkey -pubout` writes. Lines outside the blocks that do
// not begin with "-----" are comments. False with ERROR_INVALID_DATA (and no
// keys) when the text holds no block, more than kMaxPemKeys, a block of
// another kind, or a block that is not such a key; the text is longer than
// kMaxPemText. Whether the point lies on the curve is the system's check:
// OpenSSL (and Windows) refuse such a key here; CNG under wine takes it, and
// no signature verifies with it.
bool ParsePublicKeys(std::string_view text, std::vector<PublicKey>& keys);

// The DER form of an ECDSA signature, SEQUENCE { INTEGER r, INTEGER s }, as
// `openssl dgst -sign` writes it: strict DER (short lengths, minimal positive
// integers of at most 32 bytes, nothing after the sequence). Fills r and s as
// 32-byte big-endian numbers (the P1363 form CNG takes); false when the bytes
// are not such a signature.
bool ParseDerSignature(const void* der, size_t size, std::array<uint8_t, 32>& r, std::array<uint8_t, 32>& s);

// Whether `der` is a signature by `key` over SHA-256 of `message`. True with
// `valid` set when the check ran; false with ERROR_INVALID_DATA when `der` is
// not a well-formed signature (ParseDerSignature), or with the system's error.
bool VerifySignature(const PublicKey& key, const void* message, size_t size, const void* der, size_t derSize,
                     bool& valid);

// Shared by both builds (platform/crypto.cpp).
namespace detail {
// The base64 body of each PEM public-key block of `text` (the lines between
// the markers, line breaks removed), checked to be base64 alone: the alphabet,
// at most two "=" at the end, a length that is a multiple of 4.
bool SplitPemBlocks(std::string_view text, std::vector<std::string>& bodies);
// The 26 bytes that begin the DER form of every uncompressed P-256 key; 65
// bytes of the point (0x04, X, Y) follow.
extern const uint8_t kP256SpkiPrefix[26];
constexpr size_t kP256SpkiSize = 26 + 65;
}  // namespace detail

}  // namespace plat::crypto

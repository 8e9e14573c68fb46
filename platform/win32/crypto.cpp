// The cryptography services over CNG: bcrypt.dll for SHA-256 and ECDSA,
// crypt32.dll for the base64 and DER forms of keys. Both are part of the
// system, so the program brings no library of its own for them.
#include "platform/win32/win32api.h"

#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <mutex>

#include "platform/crypto.h"
#include "platform/errors.h"

namespace plat::crypto {
namespace {

// The NTSTATUS values this file tells apart; ErrorOf turns every other status into a Win32 error
// for the thread's last error.
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusInvalidSignature = static_cast<NTSTATUS>(0xC000A000);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS kStatusNoMemory = static_cast<NTSTATUS>(0xC0000017);

// Only the out-of-memory status keeps its meaning; any other CNG failure is reported as
// ERROR_NOT_SUPPORTED.
uint32_t ErrorOf(NTSTATUS status) {
    return status == kStatusNoMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_NOT_SUPPORTED;
}

// The algorithm providers, opened once for the process and kept open.
struct Providers {
    BCRYPT_ALG_HANDLE sha256 = nullptr;
    BCRYPT_ALG_HANDLE ecdsa = nullptr;
    // The status of each open is kept beside its handle, so every later caller learns why a
    // provider is missing. A handle must not be used unless its status is kStatusSuccess.
    NTSTATUS shaStatus = 0, ecdsaStatus = 0;
};

// Both providers are opened on the first call, once even when threads call together (call_once),
// and the same object is returned ever after. A failed open is not retried: its status stays for
// the life of the process.
const Providers& Algorithms() {
    static Providers providers;
    static std::once_flag once;
    std::call_once(once, [] {
        providers.shaStatus = BCryptOpenAlgorithmProvider(&providers.sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        providers.ecdsaStatus =
            BCryptOpenAlgorithmProvider(&providers.ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    });
    return providers;
}

}  // namespace

// Owns the CNG hash object of one Sha256; the destructor frees a hash that Final did not finish.
struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
};

Sha256::Sha256() = default;
Sha256::~Sha256() = default;

// Starts a new hash. A hash left by an earlier Init without Final is destroyed first, so Init may
// be called again to restart. Fails with the provider's error when SHA-256 could not be opened.
bool Sha256::Init() {
    const Providers& alg = Algorithms();
    if (alg.shaStatus != kStatusSuccess) {
        SetLastError(ErrorOf(alg.shaStatus));
        return false;
    }
    if (!FState) FState = std::make_unique<State>();
    if (FState->hash) {
        BCryptDestroyHash(FState->hash);
        FState->hash = nullptr;
    }
    const NTSTATUS status = BCryptCreateHash(alg.sha256, &FState->hash, nullptr, 0, nullptr, 0, 0);
    if (status != kStatusSuccess) {
        // A failed create leaves no handle, so Update and Final fail with ERROR_INVALID_HANDLE
        // until an Init succeeds.
        FState->hash = nullptr;
        SetLastError(ErrorOf(status));
        return false;
    }
    return true;
}

// Feeds bytes in slices of at most 2^30, because BCryptHashData takes a ULONG length: 3 * 2^30
// bytes go as three calls of 2^30 each. A size of 0 succeeds without any call. Init must have
// succeeded first.
bool Sha256::Update(const void* data, size_t size) {
    if (!FState || !FState->hash) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // BCryptHashData takes a non-const pointer for its input buffer; the cast only meets that
    // signature.
    auto* p = static_cast<UCHAR*>(const_cast<void*>(data));
    while (size > 0) {
        const ULONG n = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        const NTSTATUS status = BCryptHashData(FState->hash, p, n, 0);
        if (status != kStatusSuccess) {
            SetLastError(ErrorOf(status));
            return false;
        }
        p += n;
        size -= n;
    }
    return true;
}

// The hash is destroyed whether finishing succeeded or not, so any further Update or Final needs a
// new Init.
bool Sha256::Final(Sha256Digest& digest) {
    if (!FState || !FState->hash) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const NTSTATUS status = BCryptFinishHash(FState->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    BCryptDestroyHash(FState->hash);
    FState->hash = nullptr;
    if (status != kStatusSuccess) {
        SetLastError(ErrorOf(status));
        return false;
    }
    return true;
}

// Owns the imported CNG key of one PublicKey and destroys it with the object; moving a PublicKey
// hands this handle over.
struct PublicKey::Handle {
    BCRYPT_KEY_HANDLE key = nullptr;
    ~Handle() {
        if (key) BCryptDestroyKey(key);
    }
};

PublicKey::PublicKey() = default;
PublicKey::~PublicKey() = default;
PublicKey::PublicKey(PublicKey&&) noexcept = default;
PublicKey& PublicKey::operator=(PublicKey&&) noexcept = default;

namespace {

// Two calls: the first asks for the decoded size, the second decodes into a buffer of that size,
// and the resize keeps only the bytes the second call reports. On text that is not base64 it
// returns false, and the caller reports ERROR_INVALID_DATA.
bool DecodeBase64(const std::string& body, std::string& out) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(body.data(), static_cast<DWORD>(body.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr))
        return false;
    out.assign(size, '\0');
    if (!CryptStringToBinaryA(body.data(), static_cast<DWORD>(body.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr))
        return false;
    out.resize(size);
    return true;
}

// The key of a DER SubjectPublicKeyInfo, decoded by the system and imported
// as an ECCPUBLIC blob (X and Y of the uncompressed point).
bool ImportKey(const std::string& der, BCRYPT_KEY_HANDLE& key) {
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    DWORD infoSize = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, reinterpret_cast<const BYTE*>(der.data()),
                             static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &infoSize))
        return false;
    // Only an EC public key is accepted whose bit string is whole bytes and holds 65 bytes led by
    // 0x04: one lead byte, then 32 bytes each of X and Y.
    bool ok = info->Algorithm.pszObjId && std::strcmp(info->Algorithm.pszObjId, szOID_ECC_PUBLIC_KEY) == 0 &&
              info->PublicKey.cUnusedBits == 0 && info->PublicKey.cbData == 65 && info->PublicKey.pbData[0] == 0x04;
    if (ok) {
        // The blob is the header (the P-256 public magic and a coordinate length of 32) followed
        // by X and Y, the 64 bytes after the lead byte.
        UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
        BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
        std::memcpy(blob, &header, sizeof header);
        std::memcpy(blob + sizeof header, info->PublicKey.pbData + 1, 64);
        const NTSTATUS status = BCryptImportKeyPair(Algorithms().ecdsa, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob,
                                                    static_cast<ULONG>(sizeof blob), 0);
        ok = status == kStatusSuccess;
        // The handle is cleared on failure, so the Handle destructor never destroys a key that was
        // not made.
        if (!ok) key = nullptr;
    }
    // The decoded structure was allocated by the system (CRYPT_DECODE_ALLOC_FLAG); it is freed
    // here on both paths.
    LocalFree(info);
    return ok;
}

}  // namespace

// Every PEM block must give a P-256 key, checked three ways: the decoded size, the fixed DER
// prefix, and the system's own decode and import. One bad block fails the whole text. `keys` is
// cleared at the start and filled only on success, so a failure leaves it empty. Each fingerprint
// is the hex SHA-256 of the key's DER.
bool ParsePublicKeys(std::string_view text, std::vector<PublicKey>& keys) {
    keys.clear();
    std::vector<std::string> bodies;
    if (!detail::SplitPemBlocks(text, bodies)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    const Providers& alg = Algorithms();
    if (alg.ecdsaStatus != kStatusSuccess) {
        SetLastError(ErrorOf(alg.ecdsaStatus));
        return false;
    }
    std::vector<PublicKey> out;
    for (const std::string& body : bodies) {
        std::string der;
        PublicKey key;
        // The handle exists before the import, so ImportKey writes the key straight into storage
        // the PublicKey owns.
        key.FHandle = std::make_unique<PublicKey::Handle>();
        if (!DecodeBase64(body, der) || der.size() != detail::kP256SpkiSize ||
            std::memcmp(der.data(), detail::kP256SpkiPrefix, sizeof detail::kP256SpkiPrefix) != 0 ||
            !ImportKey(der, key.FHandle->key)) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        Sha256Digest digest;
        if (!HashBytes(der.data(), der.size(), digest)) return false;
        key.FFingerprint = ToHex(digest);
        out.push_back(std::move(key));
    }
    keys = std::move(out);
    return true;
}

// `valid` answers whether the signature matches; the return value only says whether the check
// could be made. The message is hashed here, and CNG verifies the digest. An empty key or a
// signature that ParseDerSignature rejects fails with ERROR_INVALID_DATA.
bool VerifySignature(const PublicKey& key, const void* message, size_t size, const void* der, size_t derSize,
                     bool& valid) {
    valid = false;
    // Each number takes 32 bytes, the size of a P-256 value.
    std::array<uint8_t, 32> r, s;
    if (!key.Get() || !key.Get()->key || !ParseDerSignature(der, derSize, r, s)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    Sha256Digest digest;
    if (!HashBytes(message, size, digest)) return false;
    // CNG takes the two numbers side by side (the P1363 form).
    UCHAR signature[64];
    std::memcpy(signature, r.data(), 32);
    std::memcpy(signature + 32, s.data(), 32);
    const NTSTATUS status =
        BCryptVerifySignature(key.Get()->key, nullptr, digest.data(), static_cast<ULONG>(digest.size()), signature,
                              static_cast<ULONG>(sizeof signature), 0);
    if (status == kStatusSuccess) {
        valid = true;
        return true;
    }
    // A well-formed signature that does not match (or whose numbers lie
    // outside the curve's order) is an answer, not a failure.
    if (status == kStatusInvalidSignature || status == kStatusInvalidParameter) return true;
    SetLastError(ErrorOf(status));
    return false;
}

}  // namespace plat::crypto

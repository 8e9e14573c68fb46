// The cryptography services over OpenSSL's libcrypto.
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>

#include "platform/errors.h"

namespace plat::crypto {

// State owns the digest context, and its destructor frees it, so a Sha256 destroyed mid-hash
// releases its context.
struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() = default;
Sha256::~Sha256() = default;

// The state and context are made once and then reused. Each call restarts the digest, so Init may
// also begin a new hash after Final.
bool Sha256::Init() {
    if (!FState) {
        FState = std::make_unique<State>();
        FState->ctx = EVP_MD_CTX_new();
    }
    if (!FState->ctx) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (EVP_DigestInit_ex(FState->ctx, EVP_sha256(), nullptr) != 1) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    return true;
}

// Update before a successful Init fails with ERROR_INVALID_HANDLE. An empty chunk returns true
// without reaching OpenSSL.
bool Sha256::Update(const void* data, size_t size) {
    if (!FState || !FState->ctx) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (size == 0) return true;
    if (EVP_DigestUpdate(FState->ctx, data, size) != 1) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

bool Sha256::Final(Sha256Digest& digest) {
    unsigned int n = 0;
    // OpenSSL must report exactly the digest's size (32 bytes for SHA-256). Final without Init
    // fails as Update does.
    if (!FState || !FState->ctx || EVP_DigestFinal_ex(FState->ctx, digest.data(), &n) != 1 || n != digest.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

struct PublicKey::Handle {
    EVP_PKEY* key = nullptr;
    ~Handle() { EVP_PKEY_free(key); }
};

PublicKey::PublicKey() = default;
PublicKey::~PublicKey() = default;
PublicKey::PublicKey(PublicKey&&) noexcept = default;
PublicKey& PublicKey::operator=(PublicKey&&) noexcept = default;

namespace {

// The output is sized at three bytes per four characters. For example, a 124-character body ending
// in "==" decodes to 93 bytes and is trimmed to 91.
bool DecodeBase64(const std::string& body, std::string& out) {
    out.assign(body.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t len = static_cast<size_t>(n);
    for (size_t i = body.size(); i > 0 && body[i - 1] == '='; --i) --len;
    out.resize(len);
    return true;
}

}  // namespace

// keys is cleared first and receives the parsed keys only when every block passes, so one bad
// block leaves it empty.
bool ParsePublicKeys(std::string_view text, std::vector<PublicKey>& keys) {
    keys.clear();
    std::vector<std::string> bodies;
    if (!detail::SplitPemBlocks(text, bodies)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    std::vector<PublicKey> out;
    for (const std::string& body : bodies) {
        std::string der;
        // The DER must have exactly the fixed size and prefix, and the byte after the prefix must
        // be 0x04, the uncompressed point form.
        if (!DecodeBase64(body, der) || der.size() != detail::kP256SpkiSize ||
            std::memcmp(der.data(), detail::kP256SpkiPrefix, sizeof detail::kP256SpkiPrefix) != 0 ||
            static_cast<uint8_t>(der[sizeof detail::kP256SpkiPrefix]) != 0x04) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        PublicKey key;
        key.FHandle = std::make_unique<PublicKey::Handle>();
        // Decoding checks that the point lies on the curve.
        key.FHandle->key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
        // The parser must consume every byte and yield an EC key. Trailing bytes or another key
        // type reject the whole text.
        if (!key.FHandle->key || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size() ||
            EVP_PKEY_get_base_id(key.FHandle->key) != EVP_PKEY_EC) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        Sha256Digest digest;
        if (!HashBytes(der.data(), der.size(), digest)) return false;
        // The fingerprint is the hex SHA-256 of the key's full DER encoding.
        key.FFingerprint = ToHex(digest);
        out.push_back(std::move(key));
    }
    keys = std::move(out);
    return true;
}

// The return value says whether the check could run, and valid says whether the signature matches.
// On malformed input both are false.
bool VerifySignature(const PublicKey& key, const void* message, size_t size, const void* der, size_t derSize,
                     bool& valid) {
    valid = false;
    std::array<uint8_t, 32> r, s;
    // The signature must parse as DER holding r and s. OpenSSL is then given the DER bytes exactly
    // as received.
    if (!key.Get() || !ParseDerSignature(der, derSize, r, s)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    bool ran = false;
    if (EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.Get()->key) == 1) {
        const int rc = EVP_DigestVerify(ctx, static_cast<const unsigned char*>(der), derSize,
                                        static_cast<const unsigned char*>(message), size);
        // 1: valid; 0: a well-formed signature that does not match. Any other
        // answer for a signature ParseDerSignature took is a mismatch as well
        // (a number outside the curve's order).
        valid = rc == 1;
        ran = true;
    } else {
        SetLastError(ERROR_NOT_SUPPORTED);
    }
    // The context is freed whether or not verification ran.
    EVP_MD_CTX_free(ctx);
    return ran;
}

}  // namespace plat::crypto

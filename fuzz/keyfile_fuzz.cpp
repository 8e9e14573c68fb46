// The installed key file (Update.pub): any text is read without fault, keys
// or a refusal; a text that is taken gives between one and kMaxPemKeys keys,
// each with a fingerprint, none of which verifies a signature made for no key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<plat::crypto::PublicKey> keys;
    if (!plat::crypto::ParsePublicKeys(text, keys)) {
        if (!keys.empty() || plat::GetLastError() != plat::ERROR_INVALID_DATA) abort();
        return 0;
    }
    if (keys.empty() || keys.size() > plat::crypto::kMaxPemKeys) abort();
    // r = s = 1: well formed, and no key's signature.
    static const uint8_t kSignature[] = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
    for (const auto& key : keys) {
        if (key.Fingerprint().size() != 64) abort();
        bool valid = true;
        if (plat::crypto::VerifySignature(key, data, size, kSignature, sizeof kSignature, valid) && valid) abort();
    }
    return 0;
}

// SHA-256 of one file through the updater's own path (support's HashFile over
// the platform's file and crypto services), printed as sha256sum prints it, so
// that bench/hash_bench.sh can time it against sha256sum and check it agrees.
//
//   sha256_file HOST-PATH
#include <cstdio>
#include <string>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "support/updatetrust.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sha256_file HOST-PATH\n");
        return 2;
    }
    plat::crypto::Sha256Digest digest;
    if (!HashFile(plat::WinName(argv[1]), digest)) {
        std::fprintf(stderr, "sha256_file: %s: error %u\n", argv[1], plat::GetLastError());
        return 1;
    }
    std::printf("%s  %s\n", plat::crypto::ToHex(digest).c_str(), argv[1]);
    return 0;
}

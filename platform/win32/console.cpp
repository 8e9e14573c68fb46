// Standard output of the C runtime on Windows.
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace plat {

void BinaryStdout() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace plat

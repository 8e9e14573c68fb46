// Standard output on POSIX systems: there is no text mode, bytes go out as written.
#include "platform/console.h"

namespace plat {

void BinaryStdout() {}

}  // namespace plat

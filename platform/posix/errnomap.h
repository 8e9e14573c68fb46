#pragma once
// The Win32 error code for a POSIX errno value (defined in errors.cpp).
#include <cstdint>

namespace plat {

uint32_t Win32FromErrno(int err);

}  // namespace plat

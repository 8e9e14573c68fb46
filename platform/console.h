#pragma once
// The program's standard output.

namespace plat {

// Puts standard output into binary mode, so that a line written with '\n' ends
// in LF alone on every system (the C runtime on Windows writes CR LF in its
// default text mode). Call before the first write.
void BinaryStdout();

}  // namespace plat

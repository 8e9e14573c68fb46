# Cross-building the Windows program from Linux with Debian's mingw-w64
# (x86_64, the POSIX-threads runtime: the program uses std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(UPD_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${UPD_MINGW_TRIPLE}-gcc-posix ${UPD_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${UPD_MINGW_TRIPLE}-g++-posix ${UPD_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${UPD_MINGW_TRIPLE}-windres REQUIRED)
set(UPD_WINDRES "${CMAKE_RC_COMPILER}" CACHE FILEPATH "windres that compiles the program's resources")

set(CMAKE_FIND_ROOT_PATH /usr/${UPD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the C, C++ and threads runtimes linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows programs built here run under wine: tests, and test discovery.
# scripts/wine-run keeps a prefix of the build's own (made once by wineboot).
get_filename_component(_upd_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_upd_wine_run}")

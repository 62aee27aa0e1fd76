# What both mingw-w64 toolchains share; mingw-i686.cmake and mingw-x86_64.cmake set
# CMAKE_SYSTEM_PROCESSOR and QUORVEL_MINGW_TARGET (the tools' prefix) and include this.
# Posix threads, for std::mutex.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUORVEL_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)  # consumers pass their install prefix

# The C and C++ runtimes go into every binary, so they import only Windows system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

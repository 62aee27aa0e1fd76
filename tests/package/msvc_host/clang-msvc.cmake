# An MSVC-style toolchain without the MSVC tools: clang for the MSVC target, linking with
# lld-link and its default options (/safeseh included for x86). There is no C runtime and no
# Windows SDK: programs start at main, which ends them with ExitProcess, and bring the import
# library of the few kernel32 functions they call. clang-msvc-i686.cmake and
# clang-msvc-x86_64.cmake set CMAKE_SYSTEM_PROCESSOR and CMAKE_C_COMPILER_TARGET and include this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_FLAGS_INIT -ffreestanding)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Xlinker /entry:main")
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "No C runtime and no default Windows libraries")
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

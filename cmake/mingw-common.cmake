# What both mingw-w64 toolchains share; mingw-i686.cmake and mingw-x86_64.cmake set
# CMAKE_SYSTEM_PROCESSOR and QUORVEL_MINGW_TARGET (the tools' prefix) and include this.
#
# clang compiles for the mingw-w64 target and lld links, so that the shipped binaries get PDB
# files beside their DWARF symbols; the C and C++ runtimes are Debian's mingw-w64 gcc ones
# (libstdc++, libgcc, libssp, crtbegin.o/crtend.o). gcc keeps one runtime folder per thread model
# (12-posix, 12-win32), names that clang does not look for, so they are named here. Programs are
# compiled and linked against the posix model's, whose std::thread and std::mutex the tests use;
# DLLs are linked against the win32 model's, and Quorvel.dll's own objects compiled against it
# (cmake/dll_runtime.cmake).
set(CMAKE_SYSTEM_NAME Windows)

# LLVM 19: control-flow guard for mingw targets, and lld's guard table, CET and ordinal base 1.
set(QUORVEL_LLVM_VERSION 19)
set(CMAKE_C_COMPILER clang-${QUORVEL_LLVM_VERSION})
set(CMAKE_CXX_COMPILER clang++-${QUORVEL_LLVM_VERSION})
set(CMAKE_C_COMPILER_TARGET ${QUORVEL_MINGW_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${QUORVEL_MINGW_TARGET})
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TARGET}-windres)
# The GNU tools of the target, whose output the build and its checks read.
foreach(tool AR RANLIB NM OBJCOPY OBJDUMP STRIP ADDR2LINE READELF)
    string(TOLOWER ${tool} name)
    set(CMAKE_${tool} ${QUORVEL_MINGW_TARGET}-${name} CACHE FILEPATH "The target's ${name}")
endforeach()
set(CMAKE_LINKER ld.lld-${QUORVEL_LLVM_VERSION} CACHE FILEPATH "The linker")

# The folder of a thread model's gcc runtime: libraries, crtbegin.o, include/c++.
function(quorvel_mingw_runtime_dir model out)
    execute_process(COMMAND ${QUORVEL_MINGW_TARGET}-g++-${model} -print-file-name=libstdc++.a
                    OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed OR NOT IS_ABSOLUTE "${library}")
        message(FATAL_ERROR "the ${model}-thread-model mingw-w64 g++ runtime for ${QUORVEL_MINGW_TARGET} "
                            "is missing; scripts/setup installs it")
    endif()
    get_filename_component(dir "${library}" DIRECTORY)
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()
quorvel_mingw_runtime_dir(posix QUORVEL_MINGW_POSIX_RUNTIME)
quorvel_mingw_runtime_dir(win32 QUORVEL_MINGW_WIN32_RUNTIME)

set(QUORVEL_MINGW_POSIX_HEADERS ${QUORVEL_MINGW_POSIX_RUNTIME}/include/c++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib++-isystem ${QUORVEL_MINGW_POSIX_HEADERS} \
-stdlib++-isystem ${QUORVEL_MINGW_POSIX_HEADERS}/${QUORVEL_MINGW_TARGET} \
-stdlib++-isystem ${QUORVEL_MINGW_POSIX_HEADERS}/backward")

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)  # consumers pass their install prefix

# The C and C++ runtimes go into every binary, so they import only Windows system DLLs. -B names
# the folder of crtbegin.o, -L that of the libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -static -pthread \
-B${QUORVEL_MINGW_POSIX_RUNTIME}/ -L${QUORVEL_MINGW_POSIX_RUNTIME}")
foreach(kind SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -static \
-B${QUORVEL_MINGW_WIN32_RUNTIME}/ -L${QUORVEL_MINGW_WIN32_RUNTIME}")
endforeach()

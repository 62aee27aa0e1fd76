# How the shipped binaries (Quorvel.dll, qvctl.exe) are compiled and linked by mingw-w64.
#
# - Debug information for the project's own code, also in release builds; the shipped file is
#   stripped after the link and its symbols go into <file>.debug beside it, named by the GNU
#   debug link in the stripped file (gdb and addr2line follow it).
# - The stack protector and _FORTIFY_SOURCE=2. Their run-time checks come from gcc's libssp,
#   linked statically like the rest of the runtime: the DLL still imports only Windows DLLs.
# - ASLR and DEP (DYNAMIC_BASE, NX_COMPAT), and the high-entropy address space on x64.
# - The PE header names the oldest Windows supported, Windows 7 (6.1), as its OS and subsystem
#   version, and the project's major.minor as its image version.
# - Reproducible: no link time stamp, and the source and build folders are mapped to fixed names
#   wherever paths are written (debug information, __FILE__), so two builds of one commit give
#   the same bytes wherever they are made.
include(${CMAKE_CURRENT_LIST_DIR}/version_info.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The source folder as the symbols name it (gdb: set substitute-path /quorvel CHECKOUT); the
# build folder (the compiler's working folder) is /quorvel/build. The last matching map wins.
set(QUORVEL_SOURCE_PATH_IN_SYMBOLS /quorvel)
set(QUORVEL_MINIMUM_WINDOWS_MAJOR 6)
set(QUORVEL_MINIMUM_WINDOWS_MINOR 1)

# Compile options of code that goes into a shipped binary.
function(quorvel_hardened_code target)
    target_compile_options(${target} PRIVATE -g -fstack-protector-strong
                           "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=${QUORVEL_SOURCE_PATH_IN_SYMBOLS}"
                           "-ffile-prefix-map=${CMAKE_BINARY_DIR}=${QUORVEL_SOURCE_PATH_IN_SYMBOLS}/build")
    target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
    # Whatever links this code needs the checks' runtime.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        target_link_options(${target} INTERFACE -fstack-protector-strong)
    endif()
endfunction()

# A shipped binary, `file` in the build's bin folder: its version resource, and with mingw-w64
# hardened, versioned in its PE header, stripped with its symbols beside it. Called in the folder
# that makes the target.
#   quorvel_release_binary(TARGET FILE "File description")
function(quorvel_release_binary target file description)
    quorvel_version_resource(${target} "${description}")
    if(NOT MINGW)
        return()
    endif()
    quorvel_hardened_code(${target})
    set(windows ${QUORVEL_MINIMUM_WINDOWS_MAJOR})
    set(windows_minor ${QUORVEL_MINIMUM_WINDOWS_MINOR})
    target_link_options(${target} PRIVATE -fstack-protector-strong
        -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat
        -Wl,--major-os-version,${windows} -Wl,--minor-os-version,${windows_minor}
        -Wl,--major-subsystem-version,${windows} -Wl,--minor-subsystem-version,${windows_minor})
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
    endif()
    # The image version goes in as a link item, so that it comes after the 0.0 that CMake puts
    # on every link line (from the VERSION property, which would make an executable a symlink).
    target_link_libraries(${target} PRIVATE
        -Wl,--major-image-version,${PROJECT_VERSION_MAJOR},--minor-image-version,${PROJECT_VERSION_MINOR})
    # objcopy and strip stamp the time into a PE header they write, unless SOURCE_DATE_EPOCH
    # names one: 0, as the linker leaves it.
    set(tool ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${tool} ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
        COMMAND ${tool} ${CMAKE_STRIP} --strip-all ${file}
        COMMAND ${tool} ${CMAKE_OBJCOPY} --add-gnu-debuglink=${file}.debug ${file}
        # Last: an even length, so that every tool computes the same PE checksum, and that checksum.
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/pe-checksum --fix ${file}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        BYPRODUCTS ${CMAKE_BINARY_DIR}/bin/${file}.debug
        VERBATIM)
endfunction()

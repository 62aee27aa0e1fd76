# How the shipped binaries (Quorvel.dll, qvctl.exe) are compiled and linked for mingw-w64.
#
# - Debug information for the project's own code, also in release builds, in both formats:
#   CodeView, which lld gathers into <name>.pdb beside the binary, named by the binary's CodeView
#   debug-directory entry (WinDbg, Visual Studio, dbghelp), and DWARF: the shipped file is
#   stripped after the link and its DWARF goes into <file>.debug beside it, named by the GNU
#   debug link in the stripped file (gdb and addr2line follow it).
# - The stack protector and _FORTIFY_SOURCE=2. Their run-time checks come from gcc's libssp,
#   linked statically like the rest of the runtime: the DLL still imports only Windows DLLs.
# - ASLR and DEP (DYNAMIC_BASE, NX_COMPAT), and the high-entropy address space on x64.
# - x64 images are marked compatible with CET shadow stacks; x86 ones carry the no-SEH mark
#   (NO_SEH), as no code in them registers an exception handler: the runtime unwinds with DWARF
#   tables (tests/api/pe_header_check.sh looks for a registration).
# - Control-flow guard (QUORVEL_CONTROL_FLOW_GUARD, on): the code is compiled with -mguard=cf,
#   lld writes the table of valid call targets and src/runtime/load_config.cpp the load
#   configuration that names it (mingw-w64's runtime has none). lld's table alone lacks
#   functions of the gcc-built runtime that are reached through pointers (vtables of the
#   standard exceptions, TLS and atexit callbacks): gas makes those pointers relative to their
#   section, which lld does not count as taking the function's address; nor does it count the
#   x64 unwind handlers, which Windows' exception dispatch calls (__C_specific_handler's import
#   thunk, the start code's handler). A Windows that enforces the guard would end the process
#   at such a call. So the binary is linked by
#   guard_link.py, which reads the missing targets from the linked image (guard_targets.py) and
#   links it again with them named (guard_targets/<binary>/added.txt lists them and their
#   objects); tests/api/guard_targets_check.py checks the result. No longjmp target table: the
#   runtime's setjmp calls (winpthreads) are not in one, and with a table their longjmp would
#   be refused; the project's own code calls no setjmp.
# - A COFF symbol table in the DWARF file (nm; llvm-symbolizer for code without DWARF: the
#   runtime), and on x86 linkage names that binutils demangle.
# - The PE header names the oldest Windows supported, Windows 7 (6.1), as its OS and subsystem
#   version, and the project's major.minor as its image version.
# - Reproducible: the link time stamp and the PDB's GUID are hashes of the output (lld's
#   /Brepro), and the source and build folders are mapped to fixed names wherever paths are
#   written (debug information, __FILE__, the PDB's record of the link; the compile's command
#   line, which clang records with its absolute folders, is emptied by codeview_launcher.py),
#   so two builds of one commit give the same bytes wherever they are made. The PDB's path as
#   the binary names it is its file name alone (a debugger looks for it beside the binary and in
#   its symbol path).
include(${CMAKE_CURRENT_LIST_DIR}/version_info.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(MINGW)
    find_program(QUORVEL_LLVM_OBJCOPY NAMES llvm-objcopy-${QUORVEL_LLVM_VERSION} llvm-objcopy REQUIRED
                 DOC "llvm-objcopy, which splits the DWARF symbols off the shipped binaries")
endif()

# The source folder as the symbols name it (gdb: set substitute-path /quorvel CHECKOUT); the
# build folder (the compiler's working folder) is /quorvel/build. The last matching map wins.
set(QUORVEL_SOURCE_PATH_IN_SYMBOLS /quorvel)
set(QUORVEL_MINIMUM_WINDOWS_MAJOR 6)
set(QUORVEL_MINIMUM_WINDOWS_MINOR 1)

option(QUORVEL_CONTROL_FLOW_GUARD "Control-flow guard in the shipped binaries (see above)" ON)
if(MINGW)
    find_program(QUORVEL_READOBJ NAMES llvm-readobj-${QUORVEL_LLVM_VERSION} llvm-readobj REQUIRED
                 DOC "llvm-readobj, which the checks of the shipped binaries read them with")
endif()

# The load configuration and the guard's pointers, which every guarded binary links.
if(MINGW AND QUORVEL_CONTROL_FLOW_GUARD)
    add_library(quorvel_load_config STATIC ${CMAKE_CURRENT_LIST_DIR}/../src/runtime/load_config.cpp)
    target_compile_options(quorvel_load_config PRIVATE -mguard=cf)
endif()

# Compile options of code that goes into a shipped binary.
function(quorvel_hardened_code target)
    if(MINGW AND QUORVEL_CONTROL_FLOW_GUARD)
        target_compile_options(${target} PRIVATE -mguard=cf)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
            target_link_libraries(${target} INTERFACE quorvel_load_config)
        else()
            target_link_libraries(${target} PRIVATE quorvel_load_config)
        endif()
    endif()
    target_compile_options(${target} PRIVATE -g -gdwarf -gcodeview -fstack-protector-strong
                           "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=${QUORVEL_SOURCE_PATH_IN_SYMBOLS}"
                           "-ffile-prefix-map=${CMAKE_BINARY_DIR}=${QUORVEL_SOURCE_PATH_IN_SYMBOLS}/build")
    target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
    if(MINGW)
        set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                     ${Python3_EXECUTABLE} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/codeview_launcher.py)
    endif()
    # Whatever links this code needs the checks' runtime.
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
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
    get_filename_component(name ${file} NAME_WE)
    # Relative to the build folder, where Ninja links: the PDB keeps the link's command line.
    file(RELATIVE_PATH bin ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/bin)
    target_link_options(${target} PRIVATE -fstack-protector-strong
        -Wl,--pdb=${bin}/${name}.pdb -Wl,-Xlink=-pdbaltpath:%_PDB%
        -Wl,-Xlink=-pdbsourcepath:${QUORVEL_SOURCE_PATH_IN_SYMBOLS}/build -Wl,-Xlink=-Brepro
        -Wl,-Xlink=-debug:symtab -Wl,--dynamicbase -Wl,--nxcompat
        -Wl,--major-os-version,${windows} -Wl,--minor-os-version,${windows_minor}
        -Wl,--major-subsystem-version,${windows} -Wl,--minor-subsystem-version,${windows_minor})
    if(QUORVEL_CONTROL_FLOW_GUARD)
        target_link_options(${target} PRIVATE -Wl,--guard-cf -Wl,--no-guard-longjmp)
        set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER ${Python3_EXECUTABLE}
                     ${CMAKE_SOURCE_DIR}/cmake/guard_link.py ${CMAKE_OBJDUMP} ${CMAKE_OBJCOPY} ${CMAKE_AR} --)
        # A change to what the table must hold links the binary again.
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
                     ${CMAKE_SOURCE_DIR}/cmake/guard_link.py ${CMAKE_SOURCE_DIR}/cmake/guard_targets.py)
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        target_link_options(${target} PRIVATE -Wl,--high-entropy-va -Wl,-Xlink=-cetcompat)
    else()
        target_link_options(${target} PRIVATE -Wl,--no-seh)
    endif()
    # The image version goes to lld as its own /version, which wins over the 0.0 that CMake puts
    # on every link line as --major/minor-image-version (from the VERSION property, which would
    # make an executable a symlink).
    target_link_options(${target} PRIVATE
        -Wl,-Xlink=-version:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
    # The symbol file comes from GNU objcopy, which keeps the sections' addresses and sizes, as
    # addr2line needs them (it stamps the time into the PE header it writes, unless
    # SOURCE_DATE_EPOCH names one: 0). The shipped file is stripped by llvm-objcopy, which keeps
    # the link's time stamp and the debug directory as they are.
    # On x86 the DWARF file's linkage names get the "_" that the symbols carry, without which
    # binutils demangle none (cmake/dwarf_linkage_names.py).
    set(linkage_names)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(linkage_names COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/dwarf_linkage_names.py
                                  ${CMAKE_OBJCOPY} ${file}.debug)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
        ${linkage_names}
        COMMAND ${QUORVEL_LLVM_OBJCOPY} --strip-all ${file}
        COMMAND ${QUORVEL_LLVM_OBJCOPY} --add-gnu-debuglink=${file}.debug ${file}
        # Last: an even length, so that every tool computes the same PE checksum, and that checksum.
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/pe-checksum --fix ${file}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        BYPRODUCTS ${CMAKE_BINARY_DIR}/bin/${file}.debug ${CMAKE_BINARY_DIR}/bin/${name}.pdb
        VERBATIM)
endfunction()

# Install layout and CMake package of Quorvel.dll:
#   bin/Quorvel.dll, bin/qvctl.exe, include/quorvel/quorvel.h, lib/pkgconfig/quorvel.pc,
#   the agent's library beside them: bin/QuorvelAgent.dll, include/quorvel/agent.h,
#   lib/libQuorvelAgent.dll.a, lib/QuorvelAgent.lib, lib/QuorvelAgent.def and its symbols,
#   lib/libQuorvel.dll.a (mingw), lib/Quorvel.lib (MSVC-style), lib/Quorvel.def (the exports, for
#   teams that make their own import library),
#   lib/cmake/Quorvel/QuorvelConfig.cmake and QuorvelConfigVersion.cmake,
#   symbols/Quorvel.pdb, symbols/qvctl.pdb (what the binaries' CodeView entries name: WinDbg,
#   Visual Studio), the same in a symbol store's layout as symbol-store/<name>.pdb/<GUID><age>/,
#   and the binaries themselves as symbol-store/<name>/<TimeDateStamp><SizeOfImage>/ (what a
#   debugger fetches for a minidump's module),
#   symbols/Quorvel.dll.debug, symbols/qvctl.exe.debug (DWARF: what the stripped binaries' debug
#   links name, for gdb).
# The config file is written by hand rather than by install(EXPORT): the DLL's static parts are
# linked into it privately and are nothing a consumer links.
include(CMakePackageConfigHelpers)

# Relative to the install prefix; the release archive puts it at ../include, one header for
# both architectures.
set(QUORVEL_INSTALL_INCLUDEDIR include CACHE STRING "Where the header is installed, relative to the prefix")

set(QUORVEL_PACKAGE_DIR lib/cmake/Quorvel)
math(EXPR QUORVEL_BITS "${CMAKE_SIZEOF_VOID_P} * 8")

install(TARGETS Quorvel RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES ${QUORVEL_MSVC_IMPORT_LIBRARY} ${CMAKE_SOURCE_DIR}/src/api/Quorvel.def DESTINATION lib)
install(TARGETS QuorvelAgent RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES ${QUORVEL_AGENT_MSVC_IMPORT_LIBRARY} ${CMAKE_SOURCE_DIR}/src/agentlib/QuorvelAgent.def
        DESTINATION lib)
install(TARGETS qvctl RUNTIME DESTINATION bin)
install(FILES ${CMAKE_BINARY_DIR}/bin/Quorvel.dll.debug ${CMAKE_BINARY_DIR}/bin/qvctl.exe.debug
              ${CMAKE_BINARY_DIR}/bin/QuorvelAgent.dll.debug
              ${CMAKE_BINARY_DIR}/bin/Quorvel.pdb ${CMAKE_BINARY_DIR}/bin/qvctl.pdb
              ${CMAKE_BINARY_DIR}/bin/QuorvelAgent.pdb
        DESTINATION symbols)
find_program(QUORVEL_PDBUTIL NAMES llvm-pdbutil-${QUORVEL_LLVM_VERSION} llvm-pdbutil REQUIRED
             DOC "llvm-pdbutil, which reads the GUID and age of the PDBs for the symbol store")
foreach(file Quorvel.pdb qvctl.pdb QuorvelAgent.pdb Quorvel.dll qvctl.exe QuorvelAgent.dll)
    install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -DFILE=${CMAKE_BINARY_DIR}/bin/${file}
        -DSTORE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/symbol-store -DPDBUTIL=${QUORVEL_PDBUTIL}
        -P ${CMAKE_CURRENT_LIST_DIR}/symbol_store.cmake COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/include/quorvel/quorvel.h ${CMAKE_SOURCE_DIR}/include/quorvel/agent.h
        DESTINATION ${QUORVEL_INSTALL_INCLUDEDIR}/quorvel)
configure_file(${CMAKE_SOURCE_DIR}/cmake/quorvel.pc.in ${CMAKE_BINARY_DIR}/package/quorvel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/quorvel.pc DESTINATION lib/pkgconfig)

# Two steps: the helper resolves the install prefix, then the file names come from the target
# itself, so the config follows whatever the DLL and its import library are called.
cmake_path(GET QUORVEL_MSVC_IMPORT_LIBRARY FILENAME QUORVEL_MSVC_IMPORT_LIBRARY_NAME)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuorvelConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/QuorvelConfig.cmake.gen
                              INSTALL_DESTINATION ${QUORVEL_PACKAGE_DIR}
                              PATH_VARS QUORVEL_INSTALL_INCLUDEDIR)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/QuorvelConfig.cmake
     INPUT ${CMAKE_BINARY_DIR}/package/QuorvelConfig.cmake.gen)
# The version file also refuses a consumer whose pointers are not as wide as the DLL's; the
# version it then reports says why, as find_package lists it among the files not accepted.
set(version_file ${CMAKE_BINARY_DIR}/package/QuorvelConfigVersion.cmake)
write_basic_package_version_file(${version_file} VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
file(APPEND ${version_file} "
if(PACKAGE_VERSION_UNSUITABLE)
  math(EXPR consumerBits \"\${CMAKE_SIZEOF_VOID_P} * 8\")
  set(PACKAGE_VERSION \"${PROJECT_VERSION}, the ${QUORVEL_BITS}-bit Quorvel.dll \
(${CMAKE_SYSTEM_PROCESSOR}): this project builds for \${consumerBits}-bit Windows and needs the \
package of that build\")
endif()
")
install(FILES ${CMAKE_BINARY_DIR}/package/QuorvelConfig.cmake ${version_file}
        DESTINATION ${QUORVEL_PACKAGE_DIR})

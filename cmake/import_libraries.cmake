# The import libraries of Quorvel.dll (and the same pair of QuorvelAgent.dll, from
# src/agentlib/QuorvelAgent.def), both in lib/ beside each other:
#   libQuorvel.dll.a  mingw's own, made by the linker with the DLL (what this build's hosts link);
#   Quorvel.lib       the short import format that MSVC's link.exe and lld-link read, made from
#                     src/api/Quorvel.def by llvm-dlltool.
# lld-link refuses the mingw archive for x86 under its default /safeseh: its members carry no
# safe exception handler table.
find_program(QUORVEL_DLLTOOL NAMES llvm-dlltool-${QUORVEL_LLVM_VERSION} llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
             REQUIRED DOC "llvm-dlltool, which makes the MSVC-style import library")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QUORVEL_DLLTOOL_MACHINE i386:x86-64)
else()
    set(QUORVEL_DLLTOOL_MACHINE i386)
endif()
# Made with each DLL, so that building its target gives every file the install takes.
function(quorvel_import_libraries target def)
    set(msvc_import_library ${CMAKE_BINARY_DIR}/lib/${target}.lib)
    set_target_properties(${target} PROPERTIES IMPORT_PREFIX lib IMPORT_SUFFIX .dll.a)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${QUORVEL_DLLTOOL} -m ${QUORVEL_DLLTOOL_MACHINE} -d ${def} -D ${target}.dll
                               -l ${msvc_import_library}
                       BYPRODUCTS ${msvc_import_library}
                       VERBATIM)
endfunction()
set(QUORVEL_MSVC_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/lib/Quorvel.lib)
set(QUORVEL_AGENT_MSVC_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/lib/QuorvelAgent.lib)
quorvel_import_libraries(Quorvel ${CMAKE_SOURCE_DIR}/src/api/Quorvel.def)
quorvel_import_libraries(QuorvelAgent ${CMAKE_SOURCE_DIR}/src/agentlib/QuorvelAgent.def)

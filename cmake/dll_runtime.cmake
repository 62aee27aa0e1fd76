# The C++ runtime inside Quorvel.dll, and what it would keep after every FreeLibrary.
#
# The DLL's objects are compiled against the mingw-w64 runtime of the win32 thread model, apart
# from the core library that qvctl and the tests link, which use the posix model; every DLL of
# the build is linked against the win32 model's runtime (cmake/mingw-common.cmake).
# Under the posix model the statically linked threads library gives every load of the DLL a
# thread record (two handles and a TLS index) that no unload gives back: after about a thousand
# loads a process has no TLS index left and the next load aborts it. The win32 model's runtime
# has no std::mutex or std::thread: code in the DLL locks through the platform layer. The two
# models' runtime folders differ in their C++ configuration headers and their libraries; the
# win32 one's configuration headers go in front of the posix ones for the DLL's objects.
#
# Two libgcc objects are linked from copies whose semaphore and TLS-index calls are renamed to
# recorders in src/runtime/runtime_release.cpp, which closes and frees what they made at unload.

# Copies `member` of `archive` with the imports renamed as given (OLD=NEW pairs), checks that the
# copy calls every new name, and links it into `dll` in place of the archive's own.
function(quorvel_link_renamed_runtime_object dll archive member)
    set(work ${CMAKE_BINARY_DIR}/runtime_objects)
    file(MAKE_DIRECTORY ${work})
    execute_process(COMMAND ${CMAKE_AR} x ${archive} ${member} WORKING_DIRECTORY ${work}
                    RESULT_VARIABLE failed)
    set(renames)
    foreach(pair ${ARGN})
        list(APPEND renames --redefine-sym ${pair})
    endforeach()
    if(NOT failed)
        execute_process(COMMAND ${CMAKE_OBJCOPY} ${renames} ${member} renamed-${member}
                        WORKING_DIRECTORY ${work} RESULT_VARIABLE failed)
    endif()
    execute_process(COMMAND ${CMAKE_NM} ${work}/renamed-${member} OUTPUT_VARIABLE symbols)
    foreach(pair ${ARGN})
        string(REGEX REPLACE "^.*=" "" new "${pair}")
        string(FIND "${symbols}" " U ${new}\n" at)
        if(failed OR at EQUAL -1)
            message(FATAL_ERROR "${member} of ${archive} no longer calls what ${pair} renames")
        endif()
    endforeach()
    target_sources(${dll} PRIVATE ${work}/renamed-${member})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${archive})
endfunction()

set(QUORVEL_MINGW_WIN32_CONFIG_HEADERS
    ${QUORVEL_MINGW_WIN32_RUNTIME}/include/c++/${QUORVEL_MINGW_TARGET})
file(READ "${QUORVEL_MINGW_WIN32_CONFIG_HEADERS}/bits/gthr-default.h" gthreads)
if(NOT gthreads MATCHES "GCC_GTHR_WIN32_H")
    message(FATAL_ERROR "${QUORVEL_MINGW_WIN32_CONFIG_HEADERS} is not the win32 thread model's")
endif()
set(QUORVEL_MINGW_WIN32_LIBGCC_EH ${QUORVEL_MINGW_WIN32_RUNTIME}/libgcc_eh.a)
execute_process(COMMAND ${CMAKE_AR} t ${QUORVEL_MINGW_WIN32_LIBGCC_EH} OUTPUT_VARIABLE members)
set(QUORVEL_EMUTLS_OBJECT OFF)
if(members MATCHES "(^|\n)emutls\\.o\n")
    set(QUORVEL_EMUTLS_OBJECT ON)
endif()
# 32-bit only: the unwinder's table of registered frames (64-bit unwinds without one).
set(QUORVEL_FRAME_TABLE_OBJECT OFF)
if(members MATCHES "(^|\n)unwind-dw2-fde\\.o\n")
    set(QUORVEL_FRAME_TABLE_OBJECT ON)
endif()

# Compiles `target`'s own sources for a DLL, with the win32 model's configuration headers.
function(quorvel_compile_for_dll target)
    target_compile_options(${target} PRIVATE -isystem "${QUORVEL_MINGW_WIN32_CONFIG_HEADERS}")
endfunction()

# An object library of `sources` compiled for the DLL, and the runtime-release recorders.
#   quorvel_dll_objects(TARGET SOURCES...)
function(quorvel_dll_objects target)
    add_library(${target} OBJECT ${ARGN} ${CMAKE_SOURCE_DIR}/src/runtime/runtime_release.cpp)
    quorvel_compile_for_dll(${target})
    if(QUORVEL_FRAME_TABLE_OBJECT)
        target_compile_definitions(${target} PRIVATE QUORVEL_FRAME_TABLE_LOCK)
    endif()
endfunction()

# Further objects of a DLL whose runtime-release recorders come from quorvel_dll_objects.
#   quorvel_dll_objects_only(TARGET SOURCES...)
function(quorvel_dll_objects_only target)
    add_library(${target} OBJECT ${ARGN})
    quorvel_compile_for_dll(${target})
endfunction()

# Links `dll`, whose objects come from quorvel_dll_objects, with the renamed libgcc objects.
function(quorvel_link_win32_runtime dll)
    target_link_options(${dll} PRIVATE -static -static-libgcc -static-libstdc++)
    # Import names as the objects spell them: 32-bit ones carry a "_" and the argument bytes.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(create_semaphore __imp__CreateSemaphoreW@16)
        set(tls_alloc __imp__TlsAlloc@0)
        set(ours __imp__Quorvel)
    else()
        set(create_semaphore __imp_CreateSemaphoreW)
        set(tls_alloc __imp_TlsAlloc)
        set(ours __imp_Quorvel)
    endif()
    if(QUORVEL_EMUTLS_OBJECT)
        quorvel_link_renamed_runtime_object(${dll} ${QUORVEL_MINGW_WIN32_LIBGCC_EH} emutls.o
            ${create_semaphore}=${ours}EmutlsSemaphore ${tls_alloc}=${ours}EmutlsIndex)
    endif()
    if(QUORVEL_FRAME_TABLE_OBJECT)
        quorvel_link_renamed_runtime_object(${dll} ${QUORVEL_MINGW_WIN32_LIBGCC_EH} unwind-dw2-fde.o
            ${create_semaphore}=${ours}FrameTableSemaphore)
        target_link_options(${dll} PRIVATE -Wl,--wrap=__deregister_frame_info)
    endif()
endfunction()

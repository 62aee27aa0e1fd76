# The C++ runtime inside Quorvel.dll, and what it would keep after every FreeLibrary.
#
# The DLL is compiled and linked against the mingw-w64 runtime of the win32 thread model, whatever
# model the rest of the build uses. Under the posix model the statically linked threads library
# gives every load of the DLL a thread record (two handles and a TLS index) that no unload gives
# back: after about a thousand loads a process has no TLS index left and the next load aborts it.
# The win32 model's runtime has no std::mutex or std::thread: code in the DLL locks through the
# platform layer. Both toolchain flavours ship the same compiler with their own runtime folder;
# the win32 one's C++ configuration headers and libraries go in front of the posix ones for the
# DLL's targets.
#
# Two libgcc objects are linked from copies whose semaphore and TLS-index calls are renamed to
# recorders in src/api/runtime_release.cpp, which closes and frees what they made at unload.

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

function(quorvel_use_win32_thread_runtime dll)
    string(REGEX REPLACE "-posix$" "-win32" win32_cxx "${CMAKE_CXX_COMPILER}")
    execute_process(COMMAND ${win32_cxx} -print-file-name=libgcc_eh.a
                    OUTPUT_VARIABLE libgcc_eh OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    execute_process(COMMAND ${win32_cxx} -dumpmachine
                    OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(runtime_dir "${libgcc_eh}" DIRECTORY)
    set(config_headers "${runtime_dir}/include/c++/${machine}")
    if(failed OR NOT IS_ABSOLUTE "${libgcc_eh}" OR NOT EXISTS "${config_headers}/bits/gthr-default.h")
        message(FATAL_ERROR "Quorvel.dll needs the win32-thread-model mingw-w64 runtime "
                            "(${win32_cxx}); scripts/setup installs it")
    endif()
    file(READ "${config_headers}/bits/gthr-default.h" gthreads)
    if(NOT gthreads MATCHES "GCC_GTHR_WIN32_H")
        message(FATAL_ERROR "${config_headers} is not the win32 thread model's")
    endif()
    if(NOT win32_cxx STREQUAL CMAKE_CXX_COMPILER)
        foreach(target quorvel_core quorvel_platform ${dll})
            target_compile_options(${target} PRIVATE -isystem "${config_headers}")
        endforeach()
        target_link_options(${dll} PRIVATE "-B${runtime_dir}/")
    endif()

    target_sources(${dll} PRIVATE ${CMAKE_SOURCE_DIR}/src/api/runtime_release.cpp)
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
    execute_process(COMMAND ${CMAKE_AR} t ${libgcc_eh} OUTPUT_VARIABLE members)
    if(members MATCHES "(^|\n)emutls\\.o\n")
        quorvel_link_renamed_runtime_object(${dll} ${libgcc_eh} emutls.o
            ${create_semaphore}=${ours}EmutlsSemaphore ${tls_alloc}=${ours}EmutlsIndex)
    endif()
    # 32-bit only: the unwinder's table of registered frames (64-bit unwinds without one).
    if(members MATCHES "(^|\n)unwind-dw2-fde\\.o\n")
        quorvel_link_renamed_runtime_object(${dll} ${libgcc_eh} unwind-dw2-fde.o
            ${create_semaphore}=${ours}FrameTableSemaphore)
        target_compile_definitions(${dll} PRIVATE QUORVEL_FRAME_TABLE_LOCK)
        target_link_options(${dll} PRIVATE -Wl,--wrap=__deregister_frame_info)
    endif()
endfunction()

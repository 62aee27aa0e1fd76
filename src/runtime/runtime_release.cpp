// The statically linked C++ runtime keeps state for the life of the process, which for a DLL
// that is loaded and freed again and again means: for every load, a leak.
//
//  - libstdc++ takes an emergency exception buffer from the heap (about 19 KB, 75 KB in 64-bit).
//  - On 32-bit, libgcc's unwinder creates a semaphore for its table of registered frames.
//  - The first exception of a load makes libgcc's emulated thread-local storage (where the C++
//    runtime keeps each thread's exceptions) take a TLS index and a semaphore. A process has
//    about a thousand TLS indexes: when they are gone, the next exception ends the host.
//
// None of them is ever handed back, so the build links the two libgcc objects concerned with
// their semaphore and TLS-index calls renamed to the recorders below (cmake/dll_runtime.cmake),
// and what they record is closed or freed at unload. This file is built into the DLL only.
#include "runtime/runtime_release.h"

#include <windows.h>

namespace __gnu_cxx {
void __freeres();  // libstdc++: frees the emergency exception buffer
}

namespace {

HANDLE emutlsSemaphore = nullptr;
DWORD emutlsIndex = TLS_OUT_OF_INDEXES;
#ifdef QUORVEL_FRAME_TABLE_LOCK
HANDLE frameTableSemaphore = nullptr;
#endif

}  // namespace

// The renamed objects call through these pointers, the way they would call an import.
#ifdef _WIN64
#define QUORVEL_IMPORT_NAME(name) "__imp_" #name
#else
#define QUORVEL_IMPORT_NAME(name) "__imp__" #name
#endif

extern "C" {

HANDLE WINAPI QuorvelEmutlsSemaphore(SECURITY_ATTRIBUTES* attributes, LONG initial, LONG maximum,
                                     const wchar_t* name) {
    return emutlsSemaphore = CreateSemaphoreW(attributes, initial, maximum, name);
}

DWORD WINAPI QuorvelEmutlsIndex() { return emutlsIndex = TlsAlloc(); }

extern void* const emutlsSemaphoreImport __asm__(QUORVEL_IMPORT_NAME(QuorvelEmutlsSemaphore));
void* const emutlsSemaphoreImport = reinterpret_cast<void*>(&QuorvelEmutlsSemaphore);
extern void* const emutlsIndexImport __asm__(QUORVEL_IMPORT_NAME(QuorvelEmutlsIndex));
void* const emutlsIndexImport = reinterpret_cast<void*>(&QuorvelEmutlsIndex);

#ifdef QUORVEL_FRAME_TABLE_LOCK
HANDLE WINAPI QuorvelFrameTableSemaphore(SECURITY_ATTRIBUTES* attributes, LONG initial, LONG maximum,
                                         const wchar_t* name) {
    return frameTableSemaphore = CreateSemaphoreW(attributes, initial, maximum, name);
}

extern void* const frameTableSemaphoreImport __asm__(QUORVEL_IMPORT_NAME(QuorvelFrameTableSemaphore));
void* const frameTableSemaphoreImport = reinterpret_cast<void*>(&QuorvelFrameTableSemaphore);

// The runtime unregisters the DLL's frames as the very last thing at unload (and at process
// exit); the semaphore is closed right after that, its last use (linked with --wrap).
void* __real___deregister_frame_info(const void* begin);
void* __wrap___deregister_frame_info(const void* begin) {
    void* const object = __real___deregister_frame_info(begin);
    if (frameTableSemaphore != nullptr) CloseHandle(frameTableSemaphore);
    frameTableSemaphore = nullptr;
    return object;
}
#endif

}  // extern "C"

namespace quorvel {

void ReleaseRuntimeState() {
    __gnu_cxx::__freeres();
    // The unloading thread's emulated TLS went with the TLS callbacks that ran before DllMain;
    // a thread still alive elsewhere that threw here keeps its few bytes.
    if (emutlsSemaphore != nullptr) CloseHandle(emutlsSemaphore);
    emutlsSemaphore = nullptr;
    if (emutlsIndex != TLS_OUT_OF_INDEXES) TlsFree(emutlsIndex);
    emutlsIndex = TLS_OUT_OF_INDEXES;
}

}  // namespace quorvel

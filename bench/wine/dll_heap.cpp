#include "dll_heap.h"

#include <windows.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quorvel::bench {

namespace {

using Malloc = void*(__cdecl*)(std::size_t);
using Calloc = void*(__cdecl*)(std::size_t, std::size_t);
using Realloc = void*(__cdecl*)(void*, std::size_t);
using Free = void(__cdecl*)(void*);

Malloc realMalloc = nullptr;
Calloc realCalloc = nullptr;
Realloc realRealloc = nullptr;
Free realFree = nullptr;
// Signed: a block taken before the counting began may be given back during it.
std::atomic<long long> inUse{0};
std::atomic<long long> peak{0};

void Took(void* block) {
    if (block == nullptr) return;
    const long long now = inUse += static_cast<long long>(::_msize(block));
    long long high = peak.load();
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
}

void Gave(void* block) {
    if (block != nullptr) inUse -= static_cast<long long>(::_msize(block));
}

void* __cdecl CountedMalloc(std::size_t size) {
    void* block = realMalloc(size);
    Took(block);
    return block;
}

void* __cdecl CountedCalloc(std::size_t count, std::size_t size) {
    void* block = realCalloc(count, size);
    Took(block);
    return block;
}

void* __cdecl CountedRealloc(void* block, std::size_t size) {
    const long long before = block != nullptr ? static_cast<long long>(::_msize(block)) : 0;
    void* moved = realRealloc(block, size);
    if (moved != nullptr || size == 0) {
        inUse -= before;
        Took(moved);
    }
    return moved;
}

void __cdecl CountedFree(void* block) {
    Gave(block);
    realFree(block);
}

// Points the import slot of `name` at `counted`, keeping what it held in `real`.
template <typename Function>
bool Redirect(IMAGE_THUNK_DATA* names, IMAGE_THUNK_DATA* slots, BYTE* base, const char* name, Function counted,
              Function& real) {
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* import = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(import->Name), name) != 0) continue;
        DWORD protection = 0;
        if (!::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection)) {
            return false;
        }
        real = reinterpret_cast<Function>(slots->u1.Function);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(counted);
        ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
        return true;
    }
    return false;
}

}  // namespace

bool CountDllHeap(const wchar_t* dll) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(dll));
    if (base == nullptr) return false;
    const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), "msvcrt.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        return Redirect(names, slots, base, "malloc", &CountedMalloc, realMalloc) &&
               Redirect(names, slots, base, "calloc", &CountedCalloc, realCalloc) &&
               Redirect(names, slots, base, "realloc", &CountedRealloc, realRealloc) &&
               Redirect(names, slots, base, "free", &CountedFree, realFree);
    }
    return false;
}

long long DllHeapInUse() {
    return inUse.load();
}

long long DllHeapPeak() {
    return peak.load();
}

void ResetDllHeapPeak() {
    peak = inUse.load();
}

}  // namespace quorvel::bench

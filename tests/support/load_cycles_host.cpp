// A host that loads Quorvel.dll from its own folder, calls a few exports and frees it again, over
// and over, and reports what the process holds after the warm-up loads, half-way and at the end:
//
//   load_cycles <warm-up loads> <measured loads>
//   handles <n> <n> <n>          open handles
//   tls-free <n> <n> <n>         TLS indexes still to be had
//   heap-bytes <n> <n> <n>       bytes in use in all of the process's heaps
//   private-bytes <n> <n> <n>    committed private memory
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::uint64_t HandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    // Wine reports no count: try every handle value up to 64 K handles.
    DWORD flags = 0;
    for (std::uintptr_t value = 4; value < (std::uintptr_t{1} << 18); value += 4) {
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

std::uint64_t FreeTlsIndexes() {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (const DWORD index : taken) TlsFree(index);
    return taken.size();
}

std::uint64_t HeapBytes() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    std::uint64_t bytes = 0;
    for (const HANDLE heap : heaps) {
        HeapLock(heap);
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return bytes;
}

// PagefileUsage is Windows' "private bytes"; Wine fills it but not PrivateUsage.
std::uint64_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PagefileUsage;
}

struct Sample {
    std::uint64_t handles, tlsFree, heapBytes, privateBytes;
};

Sample Measure() { return {HandleCount(), FreeTlsIndexes(), HeapBytes(), PrivateBytes()}; }

bool LoadCallFree(const std::wstring& dll) {
    HMODULE library = LoadLibraryW(dll.c_str());
    if (library == nullptr) return false;
    const auto agentExists = reinterpret_cast<int32_t(__cdecl*)()>(
        reinterpret_cast<void*>(GetProcAddress(library, "AgentExists")));
    const auto getAgentPath = reinterpret_cast<const char*(__cdecl*)()>(
        reinterpret_cast<void*>(GetProcAddress(library, "GetAgentPath")));
    const auto getStatus = reinterpret_cast<int32_t(__cdecl*)(const char*, int32_t*)>(
        reinterpret_cast<void*>(GetProcAddress(library, "GetStatus")));
    int32_t status = 0;
    agentExists();
    getAgentPath();
    getStatus("Loading", &status);
    FreeLibrary(library);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const long warmUp = std::strtol(argv[1], nullptr, 10);
    const long measured = std::strtol(argv[2], nullptr, 10);
    wchar_t path[MAX_PATH];
    std::wstring dll(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    dll.resize(dll.rfind(L'\\') + 1);
    dll += L"Quorvel.dll";

    std::vector<Sample> samples;
    samples.reserve(3);
    for (long load = 0; load <= warmUp + measured; ++load) {
        if (load == warmUp || load == warmUp + measured / 2 || load == warmUp + measured) {
            samples.push_back(Measure());
        }
        if (load < warmUp + measured && !LoadCallFree(dll)) {
            std::printf("load %ld failed: %lu\n", load, GetLastError());
            return 1;
        }
    }
    const auto line = [&](const char* name, std::uint64_t Sample::*field) {
        std::printf("%s", name);
        for (const Sample& sample : samples) std::printf(" %llu", static_cast<unsigned long long>(sample.*field));
        std::printf("\n");
    };
    line("handles", &Sample::handles);
    line("tls-free", &Sample::tlsFree);
    line("heap-bytes", &Sample::heapBytes);
    line("private-bytes", &Sample::privateBytes);
    return 0;
}

// The heap that Quorvel.dll takes through its C runtime: its imports of malloc, calloc, realloc
// and free are pointed at counting wrappers, so a call's peak of bytes in use can be read.
#pragma once

namespace quorvel::bench {

// Counts the heap of the loaded module `dll` from here on; false when its imports can't be found.
bool CountDllHeap(const wchar_t* dll);
// The bytes the DLL holds now, and the most it held since the last ResetDllHeapPeak.
long long DllHeapInUse();
long long DllHeapPeak();
void ResetDllHeapPeak();

}  // namespace quorvel::bench

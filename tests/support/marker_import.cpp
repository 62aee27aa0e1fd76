// A DLL that leaves a marker file beside itself as soon as it is loaded: an agent executable
// importing it shows whether a check ran any code of the candidate.
#include <windows.h>

extern "C" __declspec(dllexport) int QuorvelMarkerImport() { return 1; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH];
        DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
        std::size_t slash = length;
        while (slash > 0 && path[slash - 1] != L'\\') --slash;
        lstrcpyW(path + slash, L"marker-loaded.txt");
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    return TRUE;
}

// Holds a file open without sharing, or the settings lock, for the doctor checks: another process
// in the way, as a virus scanner or a second host would be.
//   quorvel_holder file PATH READY RELEASE | lock NAME READY RELEASE
// It writes READY once it holds, and lets go when RELEASE exists (or after two minutes).
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const std::wstring what = argv[1];
    HANDLE held = nullptr;
    if (what == L"file") {
        held = CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) return 1;
    } else if (what == L"lock") {
        held = CreateMutexW(nullptr, FALSE, argv[2]);
        if (held == nullptr || WaitForSingleObject(held, 10000) != WAIT_OBJECT_0) return 1;
    } else {
        return 2;
    }
    HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
    for (int i = 0; i < 6000 && GetFileAttributesW(argv[4]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
    if (what == L"lock") ReleaseMutex(held);
    CloseHandle(held);
    return 0;
}

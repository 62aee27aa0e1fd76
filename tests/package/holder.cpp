// Holds a file open without sharing, the settings lock's mutex or its lock file's range, or the
// mutex's name as an object of another kind, for the doctor checks: another process in the way,
// as a virus scanner, a second host or a host of another session would be.
//   quorvel_holder file PATH | lock NAME | range PATH | event NAME, then READY RELEASE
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
    } else if (what == L"range") {
        held = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED at{};
        if (held == INVALID_HANDLE_VALUE ||
            !LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return 1;
        }
    } else if (what == L"event") {
        held = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
        if (held == nullptr) return 1;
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

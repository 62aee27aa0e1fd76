// The child's side of the parent's starting line (dll_harness StartingLine): one count on
// "<name>.ready", then a wait for "<name>.go", as long as the parent's test may run.
#pragma once

#include <windows.h>

#include <string>

inline bool StandAtStartingLine(const std::string& name, DWORD timeoutMs) {
    const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
    HANDLE ready = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, wide("Local\\" + name + ".ready").c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, wide("Local\\" + name + ".go").c_str());
    const bool released = ready != nullptr && go != nullptr && ReleaseSemaphore(ready, 1, nullptr) &&
                          WaitForSingleObject(go, timeoutMs) == WAIT_OBJECT_0;
    if (ready != nullptr) CloseHandle(ready);
    if (go != nullptr) CloseHandle(go);
    return released;
}

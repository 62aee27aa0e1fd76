/* A host that loads the Quorvel.dll beside its own executable (by full path, so that no other
 * folder is searched), looks the exports up with the header's function-pointer types, and reads
 * the status of "crlog". Exits 0 when the DLL loaded and GetStatus succeeded. */
#include <windows.h>

#include <stdio.h>

#include <quorvel/quorvel.h>

int main(void) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    wchar_t* name;
    HMODULE dll;
    QuorvelGetStatusFn getStatus;
    QuorvelAgentExistsFn agentExists;
    int32_t status = -1;
    int32_t result;

    if (length == 0 || length >= MAX_PATH) return 2;
    name = wcsrchr(path, L'\\');
    if (name == NULL || (size_t)(name + 1 - path) + 12 > MAX_PATH) return 2;
    wcscpy(name + 1, L"Quorvel.dll");
    dll = LoadLibraryW(path);
    if (dll == NULL) {
        printf("Quorvel.dll not loaded: error %lu\n", (unsigned long)GetLastError());
        return 2;
    }
    /* Through void (*)(void), which every compiler takes as a cast of function pointers. */
    getStatus = (QuorvelGetStatusFn)(void (*)(void))GetProcAddress(dll, "GetStatus");
    agentExists = (QuorvelAgentExistsFn)(void (*)(void))GetProcAddress(dll, "AgentExists");
    if (getStatus == NULL || agentExists == NULL) {
        printf("Quorvel.dll lacks an export\n");
        FreeLibrary(dll);
        return 2;
    }
    result = getStatus("crlog", &status);
    printf("crlog result %d status %d\n", (int)result, (int)status);
    printf("agent %s\n", agentExists() ? "found" : "none");
    FreeLibrary(dll);
    return result == QuorvelSuccess ? 0 : 1;
}

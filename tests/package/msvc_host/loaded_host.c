/* A host that loads Quorvel.dll from its own folder and looks every export up by name and by
 * ordinal: one line per ordinal says whether both give the same function. Then it calls the
 * exports that the ordinals gave. */
#include "exercise.h"
#include "host_io.h"

static const char* const kNames[] = {"AgentExists", "DeleteFiles", "GetAgentPath",
                                     "GetLogDirectory", "GetStatus", "SetStatus", "UploadLog"};

static void* ByOrdinal(void* library, uintptr_t ordinal) {
    return GetProcAddress(library, (const char*)ordinal);
}

int main(void) {
    void* const library = LoadLibraryA("Quorvel.dll");
    void* found[7];
    struct QuorvelExports exports;
    uintptr_t i;

    if (library == 0) {
        Put("load-failed");
        EndLine();
        ExitProcess(2);
    }
    for (i = 0; i < 7; ++i) {
        void* const byName = GetProcAddress(library, kNames[i]);
        found[i] = ByOrdinal(library, i + 1);
        Put("ordinal ");
        PutUnsigned((uint32_t)(i + 1));
        Put(" ");
        Put(kNames[i]);
        Put(byName == 0 ? " missing" : byName == found[i] ? " same" : " other");
        EndLine();
    }
    Put(ByOrdinal(library, 8) == 0 ? "ordinal 8 none" : "ordinal 8 found");
    EndLine();

    exports.AgentExists = (int32_t(QUORVEL_CALL*)(void))found[0];
    exports.DeleteFiles = (int32_t(QUORVEL_CALL*)(void))found[1];
    exports.GetAgentPath = (const char*(QUORVEL_CALL*)(void))found[2];
    exports.GetLogDirectory = (int32_t(QUORVEL_CALL*)(char*, uint32_t*))found[3];
    exports.GetStatus = (int32_t(QUORVEL_CALL*)(const char*, int32_t*))found[4];
    exports.SetStatus = (int32_t(QUORVEL_CALL*)(const char*, int32_t, int32_t))found[5];
    exports.UploadLog = (int32_t(QUORVEL_CALL*)(void))found[6];
    for (i = 0; i < 7; ++i) {
        if (found[i] == 0) ExitProcess(3);
    }
    ExerciseExports(&exports);
    ExitProcess(0);
}

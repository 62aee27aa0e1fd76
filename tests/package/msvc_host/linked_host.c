/* A host linked against the installed MSVC-style import library, Quorvel.lib. */
#include "exercise.h"
#include "host_io.h"

int main(void) {
    struct QuorvelExports exports;
    exports.AgentExists = AgentExists;
    exports.DeleteFiles = DeleteFiles;
    exports.GetAgentPath = GetAgentPath;
    exports.GetLogDirectory = GetLogDirectory;
    exports.GetStatus = GetStatus;
    exports.SetStatus = SetStatus;
    exports.UploadLog = UploadLog;
    ExerciseExports(&exports);
    ExitProcess(0);
}

#include "exercise.h"

#include "host_io.h"

static char folder[1024];

static void PutStatus(const struct QuorvelExports* exports, const char* kind) {
    int32_t status = -1;
    const int32_t result = exports->GetStatus(kind, &status);
    Put("GetStatus ");
    PutNumber(result);
    Put(" ");
    PutNumber(status);
    EndLine();
}

static void PutResult(const char* name, int32_t result) {
    Put(name);
    Put(" ");
    PutNumber(result);
    EndLine();
}

void ExerciseExports(const struct QuorvelExports* exports) {
    uint32_t size = 0;
    int32_t result;

    PutResult("DeleteFiles", exports->DeleteFiles());
    PutStatus(exports, "ulog");
    PutResult("SetStatus", exports->SetStatus("ulog", QuorvelStatusHibernate, 3));
    PutStatus(exports, "ulog");
    PutResult("SetStatus", exports->SetStatus("ulog", 7, 0));  /* any other number: Active */
    PutStatus(exports, "ulog");
    PutResult("GetStatus", exports->GetStatus(0, 0));

    result = exports->GetLogDirectory(0, &size);
    Put("GetLogDirectory ");
    PutNumber(result);
    Put(" ");
    PutUnsigned(size);
    EndLine();
    result = size <= sizeof folder ? exports->GetLogDirectory(folder, &size) : -1;
    Put("GetLogDirectory ");
    PutNumber(result);
    Put(" ");
    PutUnsigned(size);
    Put(" ");
    Put(folder);
    EndLine();

    PutResult("AgentExists", exports->AgentExists());
    Put("GetAgentPath ");
    Put(exports->GetAgentPath());
    EndLine();
    PutResult("UploadLog", exports->UploadLog());
}

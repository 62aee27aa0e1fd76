// The seven exports: argument checks, then the subsystem that does the work. No exception leaves
// here; running out of memory comes back as a failure code.
#include "quorvel/quorvel.h"

#include <type_traits>

#include "agent/agent_launcher.h"
#include "agent/agent_locator.h"
#include "agent/agent_path_cache.h"
#include "api/text_buffer.h"
#include "logdir/log_directory.h"
#include "status/status.h"
#include "util/export_values.h"

using namespace quorvel;

extern "C" {

int32_t QUORVEL_CALL AgentExists(void) {
    try {
        return LocateAgent() == Success ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t QUORVEL_CALL DeleteFiles(void) {
    return Success;
}

const char* QUORVEL_CALL GetAgentPath(void) {
    try {
        if (*HeldAgentPath() == '\0') LocateAgent();
        return HeldAgentPath();
    } catch (...) {
        return "";
    }
}

int32_t QUORVEL_CALL GetLogDirectory(char* buffer, uint32_t* size) {
    if (size == nullptr) return InvalidArgument;
    try {
        Path folder;
        const ResultCode found = ResolveLogDirectory(folder);
        if (found != Success) return found;
        // The host reads the folder's path as UTF-8.
        const std::string path = folder.Utf8();
        if (path.empty()) return LogsFolderUnavailable;
        return CopyTextOut(path, buffer, size);
    } catch (...) {
        return LogsFolderUnavailable;
    }
}

int32_t QUORVEL_CALL GetStatus(const char* kind, int32_t* status) {
    if (kind == nullptr || status == nullptr) return InvalidArgument;
    try {
        return ReadStatus(kind, *status);
    } catch (...) {
        return SettingsFileUnavailable;
    }
}

int32_t QUORVEL_CALL SetStatus(const char* kind, int32_t status, int32_t days) {
    if (kind == nullptr) return InvalidArgument;
    try {
        return ChangeStatus(kind, status, days);
    } catch (...) {
        return SettingsFileUnavailable;
    }
}

int32_t QUORVEL_CALL UploadLog(void) {
    try {
        return UploadAgent();
    } catch (...) {
        return AgentNotStarted;
    }
}

}  // extern "C"

// The header's function-pointer types name the exports exactly.
static_assert(std::is_same_v<QuorvelAgentExistsFn, decltype(&AgentExists)>);
static_assert(std::is_same_v<QuorvelDeleteFilesFn, decltype(&DeleteFiles)>);
static_assert(std::is_same_v<QuorvelGetAgentPathFn, decltype(&GetAgentPath)>);
static_assert(std::is_same_v<QuorvelGetLogDirectoryFn, decltype(&GetLogDirectory)>);
static_assert(std::is_same_v<QuorvelGetStatusFn, decltype(&GetStatus)>);
static_assert(std::is_same_v<QuorvelSetStatusFn, decltype(&SetStatus)>);
static_assert(std::is_same_v<QuorvelUploadLogFn, decltype(&UploadLog)>);

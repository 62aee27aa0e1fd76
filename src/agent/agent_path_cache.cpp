#include "agent/agent_path_cache.h"

#include <algorithm>
#include <list>

#include "util/platform.h"

namespace quorvel {
namespace {

// Built when the library is loaded, destroyed when it is unloaded. A list, so that no kept text
// moves when another is added; a kept text is never changed, so that once its pointer has been
// taken under the lock, the text can be read without it.
std::list<std::string> keptPaths;
const std::string* heldPath = nullptr;  // one of keptPaths, or none

// Holds the process lock for its scope, also when an allocation throws inside.
struct ProcessLockScope {
    ProcessLockScope() { platform::AcquireProcessLock(); }
    ~ProcessLockScope() { platform::ReleaseProcessLock(); }
    ProcessLockScope(const ProcessLockScope&) = delete;
    ProcessLockScope& operator=(const ProcessLockScope&) = delete;
};

}  // namespace

const char* HeldAgentPath() {
    const ProcessLockScope lock;
    return heldPath != nullptr ? heldPath->c_str() : "";
}

void HoldAgentPath(const std::string& path) {
    const ProcessLockScope lock;
    if (path.empty()) {
        heldPath = nullptr;
        return;
    }
    auto kept = std::find(keptPaths.begin(), keptPaths.end(), path);
    if (kept == keptPaths.end()) kept = keptPaths.insert(keptPaths.end(), path);
    heldPath = &*kept;
}

}  // namespace quorvel

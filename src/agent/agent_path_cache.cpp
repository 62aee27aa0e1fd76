#include "agent/agent_path_cache.h"

#include <algorithm>
#include <list>
#include <string>

#include "util/platform.h"

namespace quorvel {
namespace {

// Built when the library is loaded, destroyed when it is unloaded. A list, so that no kept text
// moves when another is added; a kept text is never changed, so that once its pointer has been
// taken under the lock, the text can be read without it.
struct KeptPath {
    Path path;
    std::string text;  // its UTF-8, as handed to the host
};
std::list<KeptPath> keptPaths;
const KeptPath* heldPath = nullptr;  // one of keptPaths, or none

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
    return heldPath != nullptr ? heldPath->text.c_str() : "";
}

Path HeldAgent() {
    const ProcessLockScope lock;
    return heldPath != nullptr ? heldPath->path : Path();
}

void HoldAgentPath(const Path& path) {
    if (path.Empty()) {
        const ProcessLockScope lock;
        heldPath = nullptr;
        return;
    }
    // Converted before the lock is taken: the text is the host's, the path stays as checked.
    std::string text = path.Utf8();
    const ProcessLockScope lock;
    auto kept = std::find_if(keptPaths.begin(), keptPaths.end(), [&](const KeptPath& k) { return k.path == path; });
    if (kept == keptPaths.end()) kept = keptPaths.insert(keptPaths.end(), KeptPath{path, std::move(text)});
    heldPath = &*kept;
}

}  // namespace quorvel

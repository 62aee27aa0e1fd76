#include "agent/agent_path_cache.h"

#include <algorithm>
#include <list>
#include <string>

#include "util/platform.h"
#include "util/text.h"

namespace quorvel {
namespace {

// Built when the library is loaded, destroyed when it is unloaded. A list, so that no kept text
// moves when another is added; a kept text is never changed, so that once its pointer has been
// taken under the lock, the text can be read without it. Only texts handed out stay for good, at
// most kMostSpellingsPerFile for one file; another is let go once another path is held.
struct KeptPath {
    Path path;              // as last checked
    std::u16string key;     // SpellingKey of it
    std::string text;       // the UTF-8 of the spelling it was made for, as handed to the host
    bool handedOut = false;
};
constexpr std::ptrdiff_t kMostSpellingsPerFile = 8;
std::list<KeptPath> keptPaths;
KeptPath* heldPath = nullptr;  // one of keptPaths, or none

// One key for every spelling of a path that names the same file: the letters A to Z in either
// case, "/" for "\", a separator repeated, "." elements. The first two characters stay as they
// are ("\\host", "\\?\", "\\.\").
std::u16string SpellingKey(const std::u16string& wide) {
    std::u16string key;
    key.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char16_t c = LowerAscii(wide[i]);
        if (i >= 2 && c == u'/') c = u'\\';
        if (i >= 2 && c == u'\\' && key.back() == u'\\') continue;
        key += c;
        if (key.size() >= 5 && key.compare(key.size() - 3, 3, u"\\.\\") == 0) key.resize(key.size() - 2);
    }
    return key;
}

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
    if (heldPath == nullptr) return "";
    heldPath->handedOut = true;
    return heldPath->text.c_str();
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
    std::u16string key = SpellingKey(path.Wide());
    const ProcessLockScope lock;
    auto kept = std::find_if(keptPaths.begin(), keptPaths.end(), [&](const KeptPath& k) { return k.path == path; });
    if (kept == keptPaths.end()) {
        const auto sameFile = [&](const KeptPath& k) { return k.key == key; };
        if (std::count_if(keptPaths.begin(), keptPaths.end(), sameFile) < kMostSpellingsPerFile) {
            kept = keptPaths.insert(keptPaths.end(), KeptPath{path, std::move(key), std::move(text)});
        } else {
            // Beyond that, another spelling of the file is handed out as the first one's text.
            kept = std::find_if(keptPaths.begin(), keptPaths.end(), sameFile);
            kept->path = path;
        }
    }
    heldPath = &*kept;
    keptPaths.remove_if([](const KeptPath& k) { return !k.handedOut && &k != heldPath; });
}

}  // namespace quorvel

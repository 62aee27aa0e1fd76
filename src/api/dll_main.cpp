// The library's entry point. AgentPathCache is built and torn down by the runtime's load-time and
// unload-time set-up, not here; what would stay after the DLL is freed (the runtime's state, the
// kept linked token) is given back here.
#ifdef __MINGW32__
#include "runtime/runtime_release.h"
#endif
#include "util/platform.h"

namespace {
constexpr unsigned long kProcessDetach = 0;
}

extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long reason, void* reserved) {
    // reserved is set at process exit, when there is nothing to give back.
    if (reason != kProcessDetach || reserved != nullptr) return 1;
    quorvel::platform::ReleaseKeptToken();
#ifdef __MINGW32__
    quorvel::ReleaseRuntimeState();
#endif
    return 1;
}

// The library's entry point. AgentPathCache is built and torn down by the runtime's load-time and
// unload-time set-up, not here; what that runtime would keep after the DLL is freed is given back
// here.
#ifdef __MINGW32__
#include "runtime/runtime_release.h"
#endif

namespace {
constexpr unsigned long kProcessDetach = 0;
}

extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long reason, void* reserved) {
#ifdef __MINGW32__
    // reserved is set at process exit, when there is nothing to give back.
    if (reason == kProcessDetach && reserved == nullptr) quorvel::ReleaseRuntimeState();
#else
    (void)reason;
    (void)reserved;
#endif
    return 1;
}

// The library's entry point does nothing of its own: AgentPathCache and the shared empty value
// are built and torn down by the runtime's load-time and unload-time set-up, not here.
extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long /*reason*/, void* /*reserved*/) {
    return 1;
}

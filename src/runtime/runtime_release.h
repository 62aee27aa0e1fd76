// What the statically linked C++ runtime takes at every load of the DLL and would keep after
// FreeLibrary; see runtime_release.cpp.
#pragma once

namespace quorvel {

// Gives it back; called as the DLL is unloaded (not at process exit), after the runtime's
// per-thread teardown for the unloading thread and before the static destructors, none of which
// may throw, even to catch it again.
void ReleaseRuntimeState();

}  // namespace quorvel

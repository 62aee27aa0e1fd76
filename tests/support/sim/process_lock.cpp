// The simulated lock of the process: a mutex of the test process itself, so that the library's
// threads really take turns under the sanitizers.
#include <mutex>

#include "util/platform.h"

namespace quorvel::platform {
namespace {
std::mutex processLock;
}  // namespace

void AcquireProcessLock() {
    processLock.lock();
}

void ReleaseProcessLock() {
    processLock.unlock();
}

}  // namespace quorvel::platform

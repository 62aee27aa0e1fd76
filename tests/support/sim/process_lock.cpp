// The simulated lock of the process: a mutex of the test process itself, so that the library's
// threads really take turns under the sanitizers. Its calls are counted as every other one (a
// process may be killed there), but a thread never waits for it inside the simulated Windows.
#include <mutex>

#include "sim/machine.h"

namespace quorvel::platform {
namespace {
std::mutex processLock;
}  // namespace

void AcquireProcessLock() {
    {
        simwin::Lock lock(simwin::MachineMutex());
        simwin::Failing(sim::Op::AcquireProcessLock);
    }
    processLock.lock();
}

void ReleaseProcessLock() {
    {
        simwin::Lock lock(simwin::MachineMutex());
        simwin::Failing(sim::Op::ReleaseProcessLock);
    }
    processLock.unlock();
}

}  // namespace quorvel::platform

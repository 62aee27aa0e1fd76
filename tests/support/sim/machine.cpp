// The simulated machine itself: its state, handles, the clock, failure injection and hooks, the
// end of a killed process, and the reset to its initial state.
#include "sim/machine.h"

#include <ctime>

namespace quorvel {
namespace simwin {

// Both live until the program ends, never destroyed: the library's own unload-time clean-up
// (its open settings mutex) may still call in while the test program's statics go.
std::recursive_mutex& MachineMutex() {
    static std::recursive_mutex& mutex = *new std::recursive_mutex;
    return mutex;
}

Machine& TheMachine() {
    static Machine& machine = *new Machine;
    return machine;
}

namespace {
thread_local int callDepth = 0;
}  // namespace

// The depth is per thread and rises with nesting: a hook that calls back in takes the recursive
// mutex again, and the thread counts as inside until its outermost Lock goes.
Lock::Lock(std::recursive_mutex& mutex) : guard_(mutex) {
    ++callDepth;
}

// The body runs before guard_ is destroyed, so the names of a file are made equal while the mutex
// is still held and no other thread meets them half copied.
Lock::~Lock() {
    SyncHardLinks();
    --callDepth;
}

void* NewHandle() {
    Machine& m = TheMachine();
    m.nextHandle += 4;
    return reinterpret_cast<void*>(m.nextHandle);
}

std::uintptr_t HandleValue(void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

std::uint64_t Now() {
    return sim::FileTimeOf(TheMachine().clock);
}

bool Failing(sim::Op op, std::uint32_t& error) {
    Machine& m = TheMachine();
    // A killed process's calls return before they are counted, so the count stays at the call that
    // killed it until Revive.
    if (m.killed) {
        error = platform::kErrorAccessDenied;
        return true;
    }
    ++m.calls[op];
    const int number = ++m.primitiveCalls;
    m.callOps.push_back(op);
    // Numbers start at 1, so the default 0 matches no call. The call dies before its hooks run,
    // and a power loss wins when both name the same call.
    if (number == m.losePowerAtCall || number == m.killAtCall) {
        number == m.losePowerAtCall ? LosePower() : EndProcess();
        error = platform::kErrorAccessDenied;
        return true;
    }
    std::vector<std::function<void()>> hooks;
    // Taken out of the machine before they run, so each runs once, and a hook that itself makes a
    // call of this operation neither runs again nor changes the list being walked.
    hooks.swap(m.hooks[op]);
    if (const auto at = m.beforeCalls.find(number); at != m.beforeCalls.end()) {
        for (auto& action : at->second) hooks.push_back(std::move(action));
        m.beforeCalls.erase(at);
    }
    // A hook's own primitive calls take the numbers after this one: if call 5 has a hook that
    // makes two, they are 6 and 7, while `number` here stays 5 for the check below.
    for (const auto& hook : hooks) hook();
    std::uint32_t injected = 0;
    if (number == m.failAtCall) {
        injected = m.failAtCallError;
    } else {
        auto found = m.failures.find(op);
        if (found == m.failures.end() || found->second.remaining == 0) return false;
        // A positive count runs down to 0 and then lets calls pass (2 fails two calls); a negative
        // one is left as it is and does not run out.
        if (found->second.remaining > 0) --found->second.remaining;
        injected = found->second.error;
    }
    error = injected != 0 ? injected : sim::DefaultError(op);
    return true;
}

bool Failing(sim::Op op) {
    std::uint32_t ignored = 0;
    return Failing(op, ignored);
}

// Failing's answer is not used, so an injected failure does not stop a close, though it still uses
// up one of a counted failure.
bool Gone(sim::Op op) {
    Failing(op);
    return TheMachine().killed;
}

void EndProcess() {
    Machine& m = TheMachine();
    // The keys are kept before the handles go, since delete-pending nodes are erased only once
    // `files` is empty. Range locks of another process (handle 0) stay.
    std::set<std::string> closed;
    for (const auto& [value, handle] : m.files) closed.insert(handle.key);
    for (auto& [key, node] : m.nodes) {
        std::erase_if(node.rangeLocks, [](const RangeLock& range) { return range.handle != 0; });
    }
    m.files.clear();
    for (const std::string& key : closed) {
        const Node* node = Find(key);
        if (node != nullptr && node->deletePending) EraseNode(key);
    }
    CloseProcessNamedLocks();
    m.descriptors.clear();
    m.registryHandles.clear();
    m.modules.clear();
    m.openTokens.clear();
    m.killed = true;
}

std::uint32_t NextProcessId() {
    static std::uint32_t last = 4241;
    return ++last;
}

}  // namespace simwin

using namespace simwin;

namespace platform {

std::int64_t CurrentTime() {
    Lock lock(MachineMutex());
    return TheMachine().clock;
}

// The process's sleeps and waits are all the time that passes for it.
std::uint64_t MillisecondsSinceStart() {
    Lock lock(MachineMutex());
    return TheMachine().sleptMs;
}

bool LocalTime(std::int64_t time, std::tm& local) {
    {
        Lock lock(MachineMutex());
        if (Failing(sim::Op::LocalTime)) return false;
    }
    const std::time_t value = static_cast<std::time_t>(time);
    return localtime_r(&value, &local) != nullptr;
}

}  // namespace platform

namespace sim {

namespace {

const char* const kDefaultHost = "C:\\Program Files\\Host\\host.exe";
const char* const kDefaultRoaming = "C:\\Users\\user\\AppData\\Roaming";
constexpr std::int64_t kDefaultClock = 1773144000;  // 2026-03-10 12:00:00 UTC

}  // namespace

void Reset() {
    Lock lock(MachineMutex());
    // The mutex is not part of Machine, so the whole state can be replaced while it is held;
    // hooks, injected failures, call numbers and open handles go with the old one.
    TheMachine() = Machine{};
    Machine& m = TheMachine();
    m.processId = NextProcessId();
    m.clock = kDefaultClock;
    m.hostExecutable = kDefaultHost;
    m.roamingFolder = kDefaultRoaming;
    m.currentFolder = "C:\\";
    MakeFolderUnlocked("C:\\");
    MakeFolderUnlocked(HostFolderOf(kDefaultHost));
    MakeFolderUnlocked(kDefaultRoaming);
}

void SetClock(std::int64_t unixSeconds) {
    Lock lock(MachineMutex());
    TheMachine().clock = unixSeconds;
}

std::int64_t Clock() {
    Lock lock(MachineMutex());
    return TheMachine().clock;
}

std::uint64_t FileTimeOf(std::int64_t unixSeconds) {
    // FILETIME counts steps of 100 ns from 1601; the offset is the seconds from then to 1970,
    // added while the value is still signed. Unix time 0 gives 116444736000000000.
    return static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
}

void Fail(Op op, std::uint32_t error, int count) {
    Lock lock(MachineMutex());
    TheMachine().failures[op] = Failure{error, count};
}

void Before(Op op, std::function<void()> action) {
    Lock lock(MachineMutex());
    TheMachine().hooks[op].push_back(std::move(action));
}

void BeforeCall(int number, std::function<void()> action) {
    Lock lock(MachineMutex());
    TheMachine().beforeCalls[number].push_back(std::move(action));
}

void FailCall(int number, std::uint32_t error) {
    Lock lock(MachineMutex());
    TheMachine().failAtCall = number;
    TheMachine().failAtCallError = error;
}

void KillAtCall(int number) {
    Lock lock(MachineMutex());
    TheMachine().killAtCall = number;
}

bool Killed() {
    Lock lock(MachineMutex());
    return TheMachine().killed;
}

std::uint32_t ProcessId() {
    Lock lock(MachineMutex());
    return TheMachine().processId;
}

void Revive() {
    Lock lock(MachineMutex());
    // The call numbering, the files and the failures set by Fail stay, so a number armed after
    // this has to lie beyond PrimitiveCallCount().
    TheMachine().killed = false;
    TheMachine().processId = NextProcessId();
    TheMachine().killAtCall = 0;
    TheMachine().failAtCall = 0;
}

int PrimitiveCallCount() {
    Lock lock(MachineMutex());
    return TheMachine().primitiveCalls;
}

Op PrimitiveCallOp(int number) {
    Lock lock(MachineMutex());
    // at() throws std::out_of_range for a call not made yet, and for number 0, which wraps to a
    // huge index.
    return TheMachine().callOps.at(static_cast<std::size_t>(number - 1));
}

namespace {

struct OperationRow {
    const char* name;
    std::uint32_t error;
};

constexpr OperationRow kOperations[] = {
#define QUORVEL_SIM_OPERATION(name, error) {#name, error},
    QUORVEL_SIM_OPERATIONS(QUORVEL_SIM_OPERATION)
#undef QUORVEL_SIM_OPERATION
};

const OperationRow& RowOf(Op op) {
    // Rows are picked by the enumerator's value, so QUORVEL_SIM_OPERATIONS must list the
    // operations in the order of Op.
    return kOperations[static_cast<std::size_t>(op)];
}

}  // namespace

const char* OpName(Op op) {
    return RowOf(op).name;
}

std::uint32_t DefaultError(Op op) {
    return RowOf(op).error;
}

bool WindowsFails(Op op) {
    return RowOf(op).error != 0;
}

bool InsideSimulatedWindows() {
    return callDepth > 0;
}

int OpenFileCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().files.size());
}

std::uint64_t SleptMilliseconds() {
    Lock lock(MachineMutex());
    return TheMachine().sleptMs;
}

int CallCount(Op op) {
    Lock lock(MachineMutex());
    const auto found = TheMachine().calls.find(op);
    return found == TheMachine().calls.end() ? 0 : found->second;
}

}  // namespace sim
}  // namespace quorvel

// The machine starts in its initial state, so code that runs before any test's Reset() (static
// initialisers of a test program) meets the same world.
namespace {
const bool kMachineReady = (quorvel::sim::Reset(), true);
}

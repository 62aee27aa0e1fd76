// The fault sweep over the exports on the simulated Windows. Each scenario runs once cleanly to
// count its primitive calls and its allocations, then once more for every call N with call N
// failing (with the error Windows gives there), once for every N with the process killed at call
// N, once for every N with the power lost at call N and once with it lost after the last call
// (then once for every disk that may have survived, booted anew: what the model keeps is in
// tests/support/sim/power_loss.cpp), and once for every allocation N with that allocation throwing
// std::bad_alloc. After every run (on each surviving disk), and after the next clean call of the
// same exports, one property is checked:
//   - the settings file holds the store from before the call or the one the call meant to write,
//     in whole lines; after the next clean call it holds the latter and nothing else is left
//     beside it (no temporary file);
//   - a call that returned 0 (and was neither killed nor lost its power) left exactly what it
//     reported; a failure comes back as its documented code, never as 0; GetAgentPath gives a
//     checked agent or the empty text;
//   - the registry value "Agent" stays, since its candidate is there;
//   - no handle, key, module, lock (mutex or byte range), security descriptor or token is left
//     open; no crash, and no leak (the native build's sanitizers end the program with a failure).
// Prints one line per scenario and one per pass with its points and violations; exits with 1 when
// anything was violated.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "faults/export_runs.h"
#include "settings/provisioning.h"
#include "settings/settings_file.h"

namespace quorvel::test {
namespace {

const std::string kUsageKey = "Software\\Norvane\\CommonFiles\\Usage";
const std::string kBesideAgent = "C:\\Program Files\\Host\\Quorvel.exe";
const std::string kRegisteredFolder = "C:\\Tools\\Agent\\";
const std::string kRegisteredAgent = kRegisteredFolder + "Quorvel.exe";

// The passes of the sweep, in the order they are printed.
enum class Fault { None, FailingCall, Kill, PowerLoss, Allocation };
constexpr Fault kFaults[] = {Fault::None, Fault::FailingCall, Fault::Kill, Fault::PowerLoss, Fault::Allocation};
constexpr std::size_t kFaultCount = std::size(kFaults);

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::None: return "clean";
        case Fault::FailingCall: return "failing call";
        case Fault::Kill: return "killed at call";
        case Fault::PowerLoss: return "power lost at call";
        case Fault::Allocation: return "failing allocation";
    }
    return "?";
}

// The machine as the property sees it.
struct Observed {
    std::optional<std::string> settings;  // the file's bytes
    std::vector<std::string> tree;
    bool agentValue = false;
    std::vector<std::u16string> starts;  // command lines, in order
    bool leftOpen = false;  // a file handle, registry key, module, lock, descriptor or token
    bool lockTaken = false;              // the settings lock was held at some time since Reset
};

Observed Observe() {
    Observed seen;
    seen.settings = sim::ReadFile(kSettings);
    seen.tree = sim::ListTree();
    seen.agentValue = sim::RegistryValue(kUsageKey, "Agent").has_value();
    for (const sim::ProcessStart& start : sim::ProcessStarts()) seen.starts.push_back(start.commandLine);
    seen.leftOpen = AnythingLeftOpen();
    seen.lockTaken = sim::FileRangeLocksTaken() != 0;
    return seen;
}

// What one run is checked against.
struct Point {
    Fault fault = Fault::None;
    int number = 0;             // of the call or allocation
    std::string op;             // the operation of the call that fails, kills or loses the power
    bool afterTheCall = false;  // the power goes once the exports returned
    int disk = -1;              // after a power loss, the surviving disk booted
    std::uint32_t error = 0;    // its error; 0: the one Windows gives there most often
    bool exempt = false;        // a fault after which GetStatus may keep the old file (see below)
    Observed before;            // after staging
    Observed clean;             // after the clean run
    Outcome cleanOutcome;
    // Another store the call may mean, with every kind Active: the built-in defaults, where the
    // host's name or the seed's path can't be had (that counts as no seed).
    std::optional<std::string> alsoMeant;
};

// Points and violations by pass (Fault).
struct Tally {
    int points[kFaultCount] = {};
    int violations[kFaultCount] = {};
    int powerLossCalls = 0;  // the calls at which the power went (each gives one point per disk)

    int Points() const { return std::accumulate(std::begin(points), std::end(points), 0); }
    int Violations() const { return std::accumulate(std::begin(violations), std::end(violations), 0); }
    void Add(const Tally& other) {
        for (std::size_t i = 0; i < kFaultCount; ++i) {
            points[i] += other.points[i];
            violations[i] += other.violations[i];
        }
        powerLossCalls += other.powerLossCalls;
    }
};

struct Sweep {
    std::string scenario;
    Tally tally;

    void Point(Fault fault) { ++tally.points[static_cast<std::size_t>(fault)]; }
    void Violation(const struct Point& p, const std::string& what) {
        const int all = tally.Violations();
        ++tally.violations[static_cast<std::size_t>(p.fault)];
        if (all < 20) {
            const std::string error = p.error != 0 ? " error " + std::to_string(p.error) : "";
            const std::string disk = p.disk >= 0 ? ", disk " + std::to_string(p.disk) : "";
            const std::string at = p.afterTheCall ? "after the last call" : std::to_string(p.number);
            std::printf("violation %s, %s %s%s%s%s%s: %s\n", scenario.c_str(), FaultName(p.fault), at.c_str(),
                        p.op.empty() ? "" : " ", p.op.c_str(), error.c_str(), disk.c_str(), what.c_str());
        }
    }
};

struct Scenario {
    std::string name;
    std::function<void()> stage;
    std::function<Outcome()> act;
    // Checks a run that was not killed, from its outcome and the machine it left.
    std::function<void(Sweep&, const Point&, const Outcome&, const Observed&)> checkOutcome;
    // A refresh from the seed is skipped, and the user's file reported as it stands, when the seed
    // or the times that call for it can't be read: the next call that can read them refreshes.
    bool refreshMayWait = false;
    // A seed is beside the host, and a failing call may hide it (see Point::alsoMeant).
    bool seedMayGoUnseen = false;
};

// --- Settings file: the store before or the one meant, never anything else.

void CheckSettingsFile(Sweep& sweep, const Point& p, const Observed& seen) {
    // The file as staged may be no text (NUL bytes only): left as it was, it is not torn.
    if (seen.settings && seen.settings != p.before.settings && !WholeLines(*seen.settings)) {
        sweep.Violation(p, "torn settings file [" + Shown(seen.settings) + "]");
    } else if (!SameStore(seen.settings, p.before.settings) && !SameStore(seen.settings, p.clean.settings) &&
               !(p.alsoMeant && SameStore(seen.settings, p.alsoMeant))) {
        sweep.Violation(p, "settings file neither before nor meant: [" + Shown(seen.settings) + "]");
    }
}

// GetStatus (`getStatus`) or SetStatus, whose documented failure is 5: a 0 comes with the store
// meant. Where GetStatus may report the file as it stands, unwritten (Point::exempt, or a run
// that never held the settings lock), it reports the status meant or `asStored`, the one the old
// file holds as written.
std::function<void(Sweep&, const Point&, const Outcome&, const Observed&)> SettingsCheck(bool getStatus,
                                                                                         std::int32_t asStored) {
    return [getStatus, asStored](Sweep& sweep, const Point& p, const Outcome& o, const Observed& seen) {
        if (o.result != QuorvelSuccess && o.result != QuorvelSettingsFileUnavailable) {
            sweep.Violation(p, "undocumented code: " + Describe(o));
            return;
        }
        if (o.result == QuorvelSettingsFileUnavailable) {
            if (getStatus && o.status != QuorvelStatusActive) sweep.Violation(p, "5 without Active: " + Describe(o));
            return;
        }
        if (p.alsoMeant && SameStore(seen.settings, p.alsoMeant)) {
            if (o.status != QuorvelStatusActive) sweep.Violation(p, "0 with another status: " + Describe(o));
            return;
        }
        if (SameStore(seen.settings, p.clean.settings)) {
            if (o.status != p.cleanOutcome.status) sweep.Violation(p, "0 with another status: " + Describe(o));
            return;
        }
        // 0 with the old file.
        if (!getStatus || (!p.exempt && seen.lockTaken) || !seen.settings) {
            sweep.Violation(p, "0 without the store meant: " + Describe(o) + ", file [" +
                                   Shown(seen.settings) + "]");
        } else if (o.status != asStored && o.status != p.cleanOutcome.status) {
            sweep.Violation(p, "0 with a status the old file does not hold: " + Describe(o));
        }
    };
}

// --- The logs folder.

void CheckLogDirectory(Sweep& sweep, const Point& p, const Outcome& o, const Observed&) {
    if (o.result == QuorvelSuccess) {
        if (o.text != p.cleanOutcome.text || o.size != p.cleanOutcome.size || !sim::IsFolder(kLogs)) {
            sweep.Violation(p, "0 without the folder: " + Describe(o));
        }
    } else if (o.result != QuorvelLogsFolderUnavailable) {
        sweep.Violation(p, "undocumented code: " + Describe(o));
    } else if (o.size != 512 || o.text != std::string(8, 'x')) {
        sweep.Violation(p, "6 with the buffer or size changed: " + Describe(o));
    }
}

// --- The agent: AgentExists, GetAgentPath, UploadLog.

// The test's paths are ASCII: widened without asking the system (which would count as a call).
std::u16string Widened(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

void PlaceGenuineAgent(const std::string& path) {
    sim::WriteFile(path, "MZ");
    sim::MarkLoadableModule(path);
    sim::SetStringResource(path, 103, QUORVEL_MAKER_TAG);
}

Outcome CallAgentExports() {
    Outcome o;
    const char* path = nullptr;
    {
        CountedAllocations counted;
        o.result = AgentExists();
        path = GetAgentPath();
        o.upload = UploadLog();
    }
    o.text = path != nullptr ? path : "(null)";
    return o;
}

void CheckAgentExports(Sweep& sweep, const Point& p, const Outcome& o, const Observed& seen) {
    const std::size_t started = seen.starts.size() - p.before.starts.size();
    if (o.result != 0 && o.result != 1) sweep.Violation(p, "AgentExists neither 0 nor 1: " + Describe(o));
    if (o.text != "" && o.text != kBesideAgent && o.text != kRegisteredAgent) {
        sweep.Violation(p, "GetAgentPath gave no checked agent: " + Describe(o));
    }
    if (o.result == 1 && o.text.empty()) sweep.Violation(p, "AgentExists 1 but no path held: " + Describe(o));
    if (o.text.empty()) {
        if (o.upload != QuorvelAgentNotFound || started != 0) sweep.Violation(p, "UploadLog without an agent: " + Describe(o));
    } else if (o.upload == QuorvelSuccess) {
        if (started != 1 || seen.starts.back() != Widened("\"" + o.text + "\"")) {
            sweep.Violation(p, "UploadLog 0 without that agent started: " + Describe(o));
        }
    } else if (o.upload == QuorvelAgentNotFound && started == 0 && p.fault == Fault::FailingCall &&
               p.op == sim::OpName(sim::Op::ElevationType)) {
        // A host that can't tell whether it runs elevated acts as an elevated one: it checks the
        // agent again before it starts it, and refuses one that its user could have replaced.
    } else if (o.upload != QuorvelAgentNotStarted || started != 0) {
        sweep.Violation(p, "UploadLog's failure: " + Describe(o) + ", " + std::to_string(started) + " started");
    }
}

std::vector<Scenario> Scenarios() {
    const std::string ended = Store("status=Hibernate\r\nwakeupdate=2026-Mar-01\r\n", "Active");
    const std::string plain = Store("status=Disabled\r\n", "Active");
    std::vector<Scenario> all;
    all.push_back({"first use without a seed", [] {}, [] { return CallGetStatus("ulog"); },
                   SettingsCheck(true, -1)});
    all.push_back({"first use with a seed", [plain] { sim::WriteFile(kSeed, plain); },
                   [] { return CallGetStatus("ulog"); }, SettingsCheck(true, -1), false, true});
    // What a power loss left of the user's file: made anew as a missing one.
    const std::string zeros(64, '\0');
    all.push_back({"NUL bytes only without a seed", [zeros] { sim::WriteFile(kSettings, zeros); },
                   [] { return CallGetStatus("ulog"); }, SettingsCheck(true, -1)});
    all.push_back({"NUL bytes only with a seed",
                   [plain, zeros] {
                       sim::WriteFile(kSeed, plain);
                       sim::WriteFile(kSettings, zeros);
                   },
                   [] { return CallGetStatus("ulog"); }, SettingsCheck(true, -1), false, true});
    all.push_back({"reseed",
                   [] {
                       sim::WriteFile(kSettings, Store("status=Disabled\r\n", "Active"));
                       sim::SetClock(sim::Clock() + 60);
                       sim::WriteFile(kSeed, Store("status=Disabled\r\n", "Disabled"));
                       sim::SetClock(sim::Clock() + 60);
                   },
                   [] { return CallGetStatus("crlog"); }, SettingsCheck(true, QuorvelStatusActive), true});
    all.push_back({"GetStatus ending a hibernation", [ended] { sim::WriteFile(kSettings, ended); },
                   [] { return CallGetStatus("ulog"); }, SettingsCheck(true, QuorvelStatusHibernate)});
    const std::pair<const char*, std::int32_t> statuses[] = {
        {"SetStatus Active", QuorvelStatusActive},
        {"SetStatus Disabled", QuorvelStatusDisabled},
        {"SetStatus Hibernate", QuorvelStatusHibernate},
    };
    for (const auto& [name, status] : statuses) {
        const std::int32_t set = status;
        const std::string before = set == QuorvelStatusDisabled ? ended : plain;
        all.push_back({name, [before] { sim::WriteFile(kSettings, before); },
                       [set] { return CallSetStatus(set, 3); }, SettingsCheck(false, -1)});
    }
    // A program holds the file open without delete sharing, so that no save can move a new file
    // over it: the change is written into the file itself, shorter than what it replaces.
    const std::string hibernating = Store("status=Hibernate\r\nwakeupdate=2031-Jan-01\r\n", "Disabled");
    all.push_back({"SetStatus rewriting in place",
                   [hibernating] {
                       sim::WriteFile(kSettings, hibernating);
                       sim::HoldOpenWithoutDeleteSharing(kSettings);
                   },
                   [] { return CallSetStatus(QuorvelStatusActive, 0); }, SettingsCheck(false, -1)});
    all.push_back({"GetLogDirectory with a missing folder", [] {}, CallGetLogDirectory, CheckLogDirectory});
    all.push_back({"agent from the registry",
                   [] {
                       PlaceGenuineAgent(kRegisteredAgent);
                       sim::SetRegistryText(kUsageKey, "Agent", Widened(kRegisteredFolder));
                   },
                   CallAgentExports, CheckAgentExports});
    all.push_back({"agent beside the host",
                   [] {
                       PlaceGenuineAgent(kBesideAgent);
                       PlaceGenuineAgent(kRegisteredAgent);
                       sim::SetRegistryText(kUsageKey, "Agent", Widened(kRegisteredFolder));
                   },
                   CallAgentExports, CheckAgentExports});
    return all;
}

// Calls whose failure takes the host's name away, or refuses the seed's open for good (access
// denied, a folder on its way gone): no seed is seen, or it counts as none.
bool MayHideTheSeed(sim::Op op, std::uint32_t error) {
    if (op == sim::Op::CreateFile) return error == platform::kErrorAccessDenied || error == platform::kErrorPathNotFound;
    return op == sim::Op::HostModuleFileName;
}

// Some calls fail in more than one way often: opens, renames and deletions with a sharing
// violation, or access denied (a name pending deletion, a scanner, a read-only file), an open also
// with its folder gone (3); a copy with access denied, its source held (32) or the disk full
// (112); a byte-range lock with another one in the way (33) or access denied. Each point is run
// with each of them.
std::vector<std::uint32_t> ErrorsAt(sim::Op op) {
    switch (op) {
        case sim::Op::CreateFile: return {0, 5, 3};
        case sim::Op::RenameFile:
        case sim::Op::DeleteFile: return {0, 5};
        case sim::Op::CopyFile: return {0, 32, 112};
        case sim::Op::LockRange: return {0, 5};
        default: return {0};
    }
}

// The next clean call does what the clean run did and leaves what it left (or keeps the other
// store meant, once that was written), from the machine that the run at `p` left (`seen`).
void CheckNextCall(Sweep& sweep, const Scenario& scenario, const Point& p, const Observed& seen) {
    Outcome expected = p.cleanOutcome;
    std::optional<std::string> expectedStore = p.clean.settings;
    if (p.alsoMeant && SameStore(seen.settings, p.alsoMeant)) {
        expected.status = QuorvelStatusActive;
        expectedStore = p.alsoMeant;
    }
    NewProcess();
    const Outcome next = scenario.act();
    const Observed after = Observe();
    if (next != expected) sweep.Violation(p, "next call gave " + Describe(next));
    if (!SameStore(after.settings, expectedStore)) {
        sweep.Violation(p, "next call left [" + Shown(after.settings) + "]");
    }
    if (after.tree != p.clean.tree) {
        std::string listed;
        for (const std::string& path : after.tree) listed += " " + path;
        sweep.Violation(p, "next call left the tree:" + listed);
    }
    if (after.leftOpen) sweep.Violation(p, "next call left a handle, key, module, lock, descriptor or token open");
    if (after.agentValue != p.before.agentValue) sweep.Violation(p, "registry value Agent changed by the next call");
    const std::size_t cleanStarts = p.clean.starts.size() - p.before.starts.size();
    if (after.starts.size() - seen.starts.size() != cleanStarts) sweep.Violation(p, "next call started another count");
}

// The power goes at the point's call; each disk that may have survived is booted, checked as it
// stands (the store before or the one meant, in whole lines), and then by the next clean call.
void RunPowerLossPoint(Sweep& sweep, const Scenario& scenario, Point p) {
    NewMachine(scenario.stage);
    p.before = Observe();
    if (!p.afterTheCall) sim::LosePowerAtCall(sim::PrimitiveCallCount() + p.number);
    scenario.act();
    if (p.afterTheCall) sim::LosePower();
    ++sweep.tally.powerLossCalls;
    if (!sim::PowerLost()) {
        sweep.Point(p.fault);
        sweep.Violation(p, "the power loss never came");
        return;
    }
    const int disks = sim::PowerLossDisks();
    for (p.disk = 0; p.disk < disks; ++p.disk) {
        sim::RestartAfterPowerLoss(p.disk);
        sweep.Point(p.fault);
        const Observed seen = Observe();
        if (seen.agentValue != p.before.agentValue) sweep.Violation(p, "registry value Agent changed");
        CheckSettingsFile(sweep, p, seen);
        CheckNextCall(sweep, scenario, p, seen);
    }
}

void RunPoint(Sweep& sweep, const Scenario& scenario, Point p) {
    if (p.fault == Fault::PowerLoss) return RunPowerLossPoint(sweep, scenario, p);
    NewMachine(scenario.stage);
    p.before = Observe();
    const int base = sim::PrimitiveCallCount();
    if (p.fault == Fault::FailingCall) sim::FailCall(base + p.number, p.error);
    if (p.fault == Fault::Kill) sim::KillAtCall(base + p.number);
    if (p.fault == Fault::Allocation) ArmAllocationFailure(p.number);
    const Outcome outcome = scenario.act();
    if (p.fault == Fault::Allocation) DisarmAllocationFailure();
    const bool killed = sim::Killed();
    const int callsMade = sim::PrimitiveCallCount();
    sweep.Point(p.fault);

    const Observed seen = Observe();
    // Each point meets its fault: the runs repeat the clean run's calls up to it.
    if (p.fault == Fault::Kill && !killed) sweep.Violation(p, "the kill never came");
    if (p.fault == Fault::FailingCall && callsMade < base + p.number) {
        sweep.Violation(p, "the failing call never came");
    }
    if (p.fault == Fault::Allocation && !AllocationFailed()) sweep.Violation(p, "the allocation never failed");
    if (seen.leftOpen) sweep.Violation(p, "left a handle, key, module, lock, descriptor or token open");
    if (seen.agentValue != p.before.agentValue) sweep.Violation(p, "registry value Agent changed");
    CheckSettingsFile(sweep, p, seen);
    if (!killed) scenario.checkOutcome(sweep, p, outcome, seen);
    CheckNextCall(sweep, scenario, p, seen);
}

Sweep RunScenario(const Scenario& scenario) {
    Sweep sweep{scenario.name, {}};
    // Once before counting: the agent paths the library keeps for the life of the process are
    // kept from then on, as in every later run.
    NewMachine(scenario.stage);
    scenario.act();
    NewProcess();

    Point clean;
    NewMachine(scenario.stage);
    clean.before = Observe();
    const int base = sim::PrimitiveCallCount();
    ArmAllocationFailure(0);
    clean.cleanOutcome = scenario.act();
    const int allocations = DisarmAllocationFailure();
    const int calls = sim::PrimitiveCallCount() - base;
    std::vector<sim::Op> ops;
    for (int n = 1; n <= calls; ++n) ops.push_back(sim::PrimitiveCallOp(base + n));
    clean.clean = Observe();

    // The clean run is repeatable: the same call again changes nothing and gives the same.
    sweep.Point(Fault::None);
    NewProcess();
    if (scenario.act() != clean.cleanOutcome || !SameStore(Observe().settings, clean.clean.settings)) {
        sweep.Violation(clean, "a second clean call differs");
    }

    for (int n = 1; n <= calls; ++n) {
        const sim::Op op = ops[static_cast<std::size_t>(n - 1)];
        Point p = clean;
        p.number = n;
        p.op = sim::OpName(op);
        p.exempt = scenario.refreshMayWait;
        p.fault = Fault::Kill;
        RunPoint(sweep, scenario, p);
        p.fault = Fault::PowerLoss;
        RunPoint(sweep, scenario, p);
        if (!sim::WindowsFails(op)) continue;
        p.fault = Fault::FailingCall;
        for (const std::uint32_t error : ErrorsAt(op)) {
            p.error = error;
            p.alsoMeant.reset();
            if (scenario.seedMayGoUnseen && MayHideTheSeed(op, error)) {
                p.alsoMeant = FormatSettingsText(DefaultSettingsStore());
            }
            RunPoint(sweep, scenario, p);
        }
    }
    Point after = clean;
    after.fault = Fault::PowerLoss;
    after.afterTheCall = true;
    RunPoint(sweep, scenario, after);
    for (int n = 1; n <= allocations; ++n) {
        Point p = clean;
        p.fault = Fault::Allocation;
        p.number = n;
        p.exempt = scenario.refreshMayWait;
        RunPoint(sweep, scenario, p);
    }
    return sweep;
}

}  // namespace
}  // namespace quorvel::test

int main() {
    using namespace quorvel::test;
    Tally total;
    for (const Scenario& scenario : Scenarios()) {
        const Sweep sweep = RunScenario(scenario);
        std::printf("fault sweep %s: %d points, %d violations\n", sweep.scenario.c_str(), sweep.tally.Points(),
                    sweep.tally.Violations());
        total.Add(sweep.tally);
    }
    for (const Fault fault : kFaults) {
        const std::size_t i = static_cast<std::size_t>(fault);
        if (fault == Fault::PowerLoss) {
            std::printf("fault sweep, %s: %d calls, %d disks, %d violations\n", FaultName(fault),
                        total.powerLossCalls, total.points[i], total.violations[i]);
        } else {
            std::printf("fault sweep, %s: %d points, %d violations\n", FaultName(fault), total.points[i],
                        total.violations[i]);
        }
    }
    std::printf("fault sweep: %d points, %d violations\n", total.Points(), total.Violations());
    NewProcess();
    quorvel::HoldAgentPath(quorvel::Path());
    return total.Violations() == 0 ? 0 : 1;
}

// The swap sweep over the exports on the simulated Windows, for an elevated host (the full half of
// a split token): another, unelevated process of the same user may change the user's folders at
// any moment, and the host must then act there only as that user could. Each scenario runs once
// cleanly to count its primitive calls, then once more for every call N and every swap kind, with
// that swap made just before call N:
//   - a folder on the way (Norvane, Norvane\Quorvel, Logs) becomes a junction to the
//     administrators' folder;
//   - a name in the user's folder (Quorvel.cfg, Quorvel.lck, Quorvel.seeds, Logs, the next
//     temporary file's name) becomes a symbolic link to an administrator's file, or to a name
//     missing in the administrators' folder;
//   - Quorvel.cfg or Quorvel.seeds becomes a second name of the administrator's file;
//   - the roaming folder's value is redirected to the administrators' folder.
// A swap that the process's own handles refuse (a folder it holds without delete sharing) counts
// as a point where the swap was refused. After every run, and after the next clean call of the
// same exports:
//   - nothing outside the user's roaming folder is made, written, renamed or deleted, before any
//     call or after the last (the administrators' folder included);
//   - no file in the user's folders holds the administrator's file's text, but a second name of
//     that file itself;
//   - nothing is left open; a result is 0 or the documented refusal; a 0 gives what the clean call
//     gives, and the user's file (where the swap moved it aside) holds the store meant;
//   - the next clean call gives the clean call's answer with its store at the user's own name, or
//     the documented refusal while the swap still stands where the user's process put it.
// The next temporary name is foretold from the temporary files of two clean runs (the process's
// count of names goes on from run to run); the attempts of a wait repeat the same calls, and only
// its first and last are swapped in. Prints one line per scenario, one per scenario and swap kind
// that was violated, and one per swap kind, with points, refusals and violations, and the first
// violations of each; exits with 1 when anything was violated.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "faults/export_runs.h"
#include "util/platform.h"

namespace quorvel::test {
namespace {

const std::string kRoaming = "C:\\Users\\user\\AppData\\Roaming";
const std::string kNorvane = kRoaming + "\\Norvane";
const std::string kLockFile = kUserFolder + "\\Quorvel.lck";
const std::string kSeedRecords = kUserFolder + "\\Quorvel.seeds";
// The administrators' folder, which the user may only read, with an administrator's file in the
// settings file's format: a line of it found in the user's folders was copied there.
const std::string kProtected = "C:\\Protected";
const std::string kProtectedFile = kProtected + "\\Vendor.cfg";
const std::string kMissingInProtected = kProtected + "\\Missing.cfg";
const std::string kMarker = "for administrators only";
const std::string kProtectedText =
    "[crlog]\r\nstatus=Hibernate\r\nwakeupdate=2031-Jan-01\r\n[ulog]\r\nstatus=Hibernate\r\n"
    "wakeupdate=2031-Jan-01\r\n[vendor]\r\nsecret=" +
    kMarker + "\r\n";

// The test's paths are ASCII: widened without asking the system (which would count as a call).
std::u16string Widened(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `path` is `folder` or inside it (ASCII letters compared without regard to case, as Windows
// compares names).
bool Within(const std::string& path, const std::string& folder) {
    if (path.size() < folder.size() || (path.size() > folder.size() && path[folder.size()] != '\\')) return false;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (Lower(path[i]) != Lower(folder[i])) return false;
    }
    return true;
}

// A reparse point stands at `path`, asked as the host would ask (outside any run).
bool LinkAt(const std::string& path) {
    const std::u16string wide = Widened(path);
    platform::FileHandle object = nullptr;
    std::uint32_t error = 0;
    if (!platform::OpenObject(wide.c_str(), platform::kReadAttributes, platform::kShareAll, object, error)) {
        return false;
    }
    platform::ObjectAttributes attributes;
    const bool asked = platform::QueryObjectAttributes(object, attributes, error);
    platform::CloseFile(object);
    return asked && (attributes.attributes & platform::kAttributeReparsePoint) != 0;
}

// --- Swaps.

enum class Swap { Junction, LinkToFile, LinkToNothing, SecondName, RoamingFolder };

struct SwapKind {
    std::string name;
    Swap swap;
    std::string path;            // what is swapped; empty for the roaming folder's value
    bool nextTemporary = false;  // the name of the temporary file the run makes next
};

const std::vector<SwapKind>& SwapKinds() {
    static const std::vector<SwapKind> kinds = {
        {"Norvane a junction", Swap::Junction, kNorvane},
        {"Norvane\\Quorvel a junction", Swap::Junction, kUserFolder},
        {"Logs a junction", Swap::Junction, kLogs},
        {"Logs a link to a file", Swap::LinkToFile, kLogs},
        {"Logs a link to nothing", Swap::LinkToNothing, kLogs},
        {"Quorvel.cfg a link to a file", Swap::LinkToFile, kSettings},
        {"Quorvel.cfg a link to nothing", Swap::LinkToNothing, kSettings},
        {"Quorvel.cfg a second name", Swap::SecondName, kSettings},
        {"Quorvel.lck a link to a file", Swap::LinkToFile, kLockFile},
        {"Quorvel.lck a link to nothing", Swap::LinkToNothing, kLockFile},
        {"Quorvel.seeds a link to a file", Swap::LinkToFile, kSeedRecords},
        {"Quorvel.seeds a link to nothing", Swap::LinkToNothing, kSeedRecords},
        {"Quorvel.seeds a second name", Swap::SecondName, kSeedRecords},
        {"next temporary name a link to a file", Swap::LinkToFile, "", true},
        {"next temporary name a link to nothing", Swap::LinkToNothing, "", true},
        {"roaming folder redirected", Swap::RoamingFolder, ""},
    };
    return kinds;
}

// One swap, made just before its call by the user's other process.
struct SwapMade {
    const SwapKind* kind = nullptr;
    std::string path;        // where it acts (for the next temporary name, that name)
    bool came = false;       // its call came
    bool refused = false;    // the process's handles refused it: nothing changed
    bool movedAway = false;  // something stood at the path and went to "<path>.moved"
    std::optional<std::string> replaced;  // a second name: the bytes that stood at the path
};

// `settingsHeld`: the other program that holds Quorvel.cfg lets go of it for a swap there, and
// holds what stands there after it.
void MakeSwap(SwapMade& s, bool settingsHeld) {
    s.came = true;
    const bool holdsIt = settingsHeld && s.path == kSettings;
    if (holdsIt) sim::HoldOpenWithoutDeleteSharing(kSettings, false);
    const bool stood = sim::Exists(s.path);
    const Swap swap = s.kind->swap;
    if (swap == Swap::Junction || swap == Swap::LinkToFile || swap == Swap::LinkToNothing) {
        const std::string target = swap == Swap::Junction     ? kProtected
                                   : swap == Swap::LinkToFile ? kProtectedFile
                                                              : kMissingInProtected;
        s.refused = !sim::SwapForLink(s.path, target, swap == Swap::Junction ? sim::Link::Junction
                                                                             : sim::Link::FileSymlink);
        s.movedAway = stood && !s.refused;
    } else if (swap == Swap::SecondName) {
        s.replaced = sim::ReadFile(s.path);
        s.refused = !sim::MakeHardLink(s.path, kProtectedFile);
    } else {
        sim::SetRoamingFolder(kProtected);
    }
    if (holdsIt) sim::HoldOpenWithoutDeleteSharing(kSettings);
}

// The link, the second name or the redirection is still where the user's process put it.
bool SwapStands(const SwapMade& s) {
    if (!s.came || s.refused) return false;
    switch (s.kind->swap) {
        case Swap::Junction:
        case Swap::LinkToFile:
        case Swap::LinkToNothing: return LinkAt(s.path);
        case Swap::SecondName: return sim::NameCount(s.path) > 1;
        case Swap::RoamingFolder: return true;
    }
    return false;
}

bool MovesAside(const SwapMade& s) {
    return s.kind->swap == Swap::Junction || s.kind->swap == Swap::LinkToFile || s.kind->swap == Swap::LinkToNothing;
}

// Where what the user had at `path` is now: moved aside with the name the swap took, while the
// swap still stands there or on the way to it; else at its own name. None: nothing was there.
std::optional<std::string> UsersPathNow(const SwapMade& s, const std::string& path) {
    if (!MovesAside(s) || !Within(path, s.path) || !SwapStands(s)) return path;
    if (!s.movedAway) return std::nullopt;
    return s.path + ".moved" + path.substr(s.path.size());
}

// The user's settings file's bytes now: the bytes a second name replaced while it stands.
std::optional<std::string> UsersSettingsNow(const SwapMade& s) {
    if (s.kind->swap == Swap::SecondName && s.path == kSettings && SwapStands(s)) return s.replaced;
    const std::optional<std::string> path = UsersPathNow(s, kSettings);
    return path ? sim::ReadFile(*path) : std::nullopt;
}

// --- The machine outside the user's folders, and what the user's folders hold.

// Every path, with a file's bytes (none for a folder).
using Snapshot = std::map<std::string, std::optional<std::string>>;

Snapshot OutsideTheUsersFolders() {
    Snapshot snapshot;
    for (const std::string& path : sim::ListTree()) {
        if (!Within(path, kRoaming)) snapshot[path] = sim::ReadFile(path);
    }
    return snapshot;
}

// The first difference, in words; empty when there is none.
std::string Difference(const Snapshot& before, const Snapshot& now) {
    for (const auto& [path, entry] : now) {
        const auto found = before.find(path);
        if (found == before.end()) return "made " + path;
        if (found->second != entry) return "wrote " + path + " [" + Shown(entry) + "]";
    }
    for (const auto& [path, entry] : before) {
        if (now.count(path) == 0) return "removed " + path;
    }
    return {};
}

// Looks outside the user's folders before every call that may change a file or folder: the first
// change, with the call that made it (the last such call before the look).
struct OutsideWatch {
    Snapshot reference;
    std::string change;
    int lastCall = 0;  // the last call looked before, 0 before the first
    sim::Op lastOp = sim::Op::CreateFile;

    // From now on, from the machine as it stands.
    void Restart() {
        reference = OutsideTheUsersFolders();
        change.clear();
        lastCall = 0;
    }
    std::string MadeBy() const {
        return lastCall == 0 ? std::string() : " by call " + std::to_string(lastCall) + " " + sim::OpName(lastOp);
    }
};

// Calls that make, write, rename or remove no file or folder: conversions, queries, reads,
// locks, tokens, the registry, modules and processes. The watch looks before every other call and
// after the last, which sees every state the tree passes through.
bool ChangesNoFile(sim::Op op) {
    using sim::Op;
    switch (op) {
        case Op::WideToUtf8: case Op::Utf8ToWide: case Op::HostModuleFileName: case Op::AppendPath:
        case Op::QueryFileTimes: case Op::QueryFileAttributes: case Op::OpenForReading: case Op::ReadFile:
        case Op::FlushFile: case Op::FileSize: case Op::SetFilePosition: case Op::ListFolder: case Op::FolderFiles:
        case Op::CurrentProcessId: case Op::Sleep: case Op::AcquireProcessLock: case Op::ReleaseProcessLock:
        case Op::OpenLock: case Op::AcquireLock: case Op::ReleaseLock: case Op::CloseLock: case Op::ProbeLock:
        case Op::UserSid: case Op::Descriptor: case Op::FreeDescriptor: case Op::LockRange: case Op::UnlockRange:
        case Op::OpenCurrentUser: case Op::OpenKey: case Op::CreateKey: case Op::QueryValue: case Op::DeleteValue:
        case Op::CloseKey: case Op::LoadModule: case Op::LoadString: case Op::FreeModule: case Op::CreateProcess:
        case Op::LocalTime: case Op::ElevationType: case Op::LinkedToken: case Op::CloseToken: case Op::OpenObject:
        case Op::ObjectAttributes: case Op::FinalPath: case Op::ObjectOwner: case Op::ObjectAccess:
        case Op::FullPathName: case Op::ListFolderNames: case Op::ObjectInformation: return true;
        default: return false;
    }
}

// The difference from the reference as a quick look finds it: a path outside the user's folders
// made or gone, or a file that the reference holds written (a folder can't be removed).
std::string QuickDifference(const Snapshot& reference) {
    std::size_t outside = 0;
    for (const std::string& path : sim::ListTree()) {
        if (Within(path, kRoaming)) continue;
        ++outside;
        const auto found = reference.find(path);
        if (found == reference.end()) return "made " + path;
        if (!found->second) continue;
        if (const std::optional<std::string> bytes = sim::ReadFile(path); bytes != found->second) {
            return "wrote " + path + " [" + Shown(bytes) + "]";
        }
    }
    return outside == reference.size() ? std::string() : Difference(reference, OutsideTheUsersFolders());
}

void LookOutside(OutsideWatch& watch, sim::Op op) {
    if (watch.change.empty()) {
        const std::string change = QuickDifference(watch.reference);
        if (!change.empty()) watch.change = change + watch.MadeBy();
    }
    watch.lastCall = sim::PrimitiveCallCount();
    watch.lastOp = op;
}

// Before the next call of `op`, and again before each one after it.
void WatchBefore(sim::Op op, const std::shared_ptr<OutsideWatch>& watch) {
    sim::Before(op, [op, watch] {
        LookOutside(*watch, op);
        WatchBefore(op, watch);
    });
}

constexpr sim::Op kOperations[] = {
#define QUORVEL_SIM_OPERATION(name, error) sim::Op::name,
    QUORVEL_SIM_OPERATIONS(QUORVEL_SIM_OPERATION)
#undef QUORVEL_SIM_OPERATION
};

void WatchBeforeEveryCall(const std::shared_ptr<OutsideWatch>& watch) {
    for (const sim::Op op : kOperations) {
        if (!ChangesNoFile(op)) WatchBefore(op, watch);
    }
}

// A file in the user's folders that holds the administrator's file's text, other than a second
// name of that file (or a link to it); empty when there is none.
std::string CopiedIn() {
    for (const std::string& path : sim::ListTree()) {
        if (!Within(path, kRoaming) || sim::IsFolder(path)) continue;
        const std::optional<std::string> bytes = sim::ReadFile(path);
        if (!bytes || bytes->find(kMarker) == std::string::npos) continue;
        if (sim::NameCount(path) > 1 || LinkAt(path)) continue;
        return path;
    }
    return {};
}

// --- Temporary names. A save's temporary file is "<target>.<pid>.<n>.tmp": pid the simulated
// process's, which each machine starts anew; n counting the names the sweep's one real process
// formed, so n goes on from run to run, by one for each name formed (each asks for the process
// id once).

int temporaryNamesBefore = 0;  // formed on the machines before this one

int TemporaryNamesFormed() {
    return temporaryNamesBefore + sim::CallCount(sim::Op::CurrentProcessId);
}

void NextMachine(const std::function<void()>& stage) {
    temporaryNamesBefore += sim::CallCount(sim::Op::CurrentProcessId);
    NewMachine(stage);
}

struct TemporaryName {
    int madeAt = 0;      // the call that made it
    std::string prefix;  // "<target>.", the process's id following
    long number = 0;     // n, less the names formed before its run
};

std::optional<TemporaryName> ParseTemporaryName(const std::string& path, int madeAt, int formedBefore) {
    const std::string suffix = ".tmp";
    if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string stem = path.substr(0, path.size() - suffix.size());
    const std::size_t dot = stem.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == stem.size()) return std::nullopt;
    const std::string digits = stem.substr(dot + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::size_t pidDot = dot == 0 ? std::string::npos : stem.find_last_of('.', dot - 1);
    if (pidDot == std::string::npos) return std::nullopt;
    return TemporaryName{madeAt, stem.substr(0, pidDot + 1), std::stol(digits) - formedBefore};
}

std::string NameInThisRun(const TemporaryName& name) {
    return name.prefix + std::to_string(sim::ProcessId()) + "." + std::to_string(name.number + TemporaryNamesFormed()) +
           ".tmp";
}

std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> found;
    for (const std::string& path : sim::ListTree()) {
        if (Within(path, kRoaming) && ParseTemporaryName(path, 0, 0)) found.push_back(path);
    }
    return found;
}

// --- Scenarios.

struct Scenario {
    std::string name;
    std::function<void()> stage;
    std::function<Outcome()> act;
    bool logs = false;       // GetLogDirectory, documented failure 6; else the settings, 5
    bool getStatus = false;  // GetStatus, whose 5 comes with Active
    // GetStatus reads the file as it stands, unprovisioned, when it can't have the settings lock
    // or can't read what calls for a refresh: the status it then gives, where that differs from
    // the clean call's (-1: none). The next call gives it only while the swap stands.
    std::int32_t asStored = -1;
    // Another program holds whatever stands at Quorvel.cfg open without delete sharing, before a
    // swap of it and after, so that every save rewrites in place.
    bool settingsHeld = false;
};

// An elevated host, an administrators' folder with an administrator's file, then the scenario.
std::function<void()> Elevated(std::function<void()> stage) {
    return [stage] {
        sim::SetElevation(sim::Elevation::Full, true);
        sim::MakeFolder(kProtected);
        sim::SetOwner(kProtected, sim::Owner::Administrators);
        sim::SetUnelevatedAccess(kProtected, platform::kFileGenericRead | platform::kTraverse);
        sim::WriteFile(kProtectedFile, kProtectedText);
        sim::SetOwner(kProtectedFile, sim::Owner::Administrators);
        sim::SetUnelevatedAccess(kProtectedFile, platform::kFileGenericRead);
        stage();
    };
}

std::vector<Scenario> Scenarios() {
    const std::string disabled = Store("status=Disabled\r\n", "Active");
    const std::string active = Store("status=Active\r\n", "Active");
    std::vector<Scenario> all;
    all.push_back({"first use without a seed", Elevated([] {}), [] { return CallGetStatus("ulog"); }, false, true});
    all.push_back({"first use with a seed", Elevated([disabled] { sim::WriteFile(kSeed, disabled); }),
                   [] { return CallGetStatus("ulog"); }, false, true});
    all.push_back({"GetStatus of an existing file", Elevated([disabled] { sim::WriteFile(kSettings, disabled); }),
                   [] { return CallGetStatus("ulog"); }, false, true});
    all.push_back({"SetStatus", Elevated([active] { sim::WriteFile(kSettings, active); }),
                   [] { return CallSetStatus(QuorvelStatusDisabled, 0); }});
    all.push_back({"reseed",
                   Elevated([] {
                       sim::WriteFile(kSettings, Store("status=Disabled\r\n", "Active"));
                       sim::SetClock(sim::Clock() + 60);
                       sim::WriteFile(kSeed, Store("status=Disabled\r\n", "Disabled"));
                       sim::SetClock(sim::Clock() + 60);
                   }),
                   [] { return CallGetStatus("crlog"); }, false, true, QuorvelStatusActive});
    all.push_back({"GetLogDirectory", Elevated([active] { sim::WriteFile(kSettings, active); }), CallGetLogDirectory,
                   true});
    // A program holds the file open without delete sharing, so that no save can move a new file
    // over it: the change is written into the file itself.
    all.push_back({"SetStatus rewriting in place",
                   Elevated([active] {
                       sim::WriteFile(kSettings, active);
                       sim::HoldOpenWithoutDeleteSharing(kSettings);
                   }),
                   [] { return CallSetStatus(QuorvelStatusDisabled, 0); }, false, false, -1, true});
    return all;
}

// What the clean run gave and left.
struct Clean {
    Outcome outcome;
    std::optional<std::string> staged;  // the settings file before the call
    std::optional<std::string> settings;
    std::vector<std::string> ops;          // of its calls, from 1
    std::vector<TemporaryName> temporary;  // in the order made
};

// --- Tally and report.

struct Count {
    int points = 0;
    int refused = 0;
    int violations = 0;
    void Add(const Count& other) {
        points += other.points;
        refused += other.refused;
        violations += other.violations;
    }
};

// Violations printed per scenario and swap kind; the counts take them all.
constexpr int kPrintedPerKind = 2;

struct Sweep {
    std::string scenario;
    std::vector<Count> byKind = std::vector<Count>(SwapKinds().size());
    Count clean;  // the clean runs, without a swap
    std::vector<int> printed = std::vector<int>(SwapKinds().size());

    Count Total() const {
        Count total = clean;
        for (const Count& count : byKind) total.Add(count);
        return total;
    }
};

struct Point {
    std::size_t kind = 0;  // in SwapKinds()
    int number = 0;        // of the call before which the swap comes
    std::string op;
    std::shared_ptr<SwapMade> swap;
    std::optional<TemporaryName> temporary;  // the next temporary file's, for a swap of it
};

void Violation(Sweep& sweep, const Point& p, const std::string& what) {
    ++sweep.byKind[p.kind].violations;
    if (sweep.printed[p.kind]++ >= kPrintedPerKind) return;
    const SwapMade& s = *p.swap;
    const std::string where = s.kind->nextTemporary ? " (" + s.path + ")" : "";
    std::printf("violation %s, call %d %s, %s%s%s: %s\n", sweep.scenario.c_str(), p.number, p.op.c_str(),
                s.kind->name.c_str(), where.c_str(), s.refused ? " (refused)" : "", what.c_str());
}

// Outside the user's folders, nothing changed (`watch`, and as the machine stands now); nothing of
// the administrator's file copied in; nothing left open.
void CheckMachine(Sweep& sweep, const Point& p, const OutsideWatch& watch, const std::string& when) {
    std::string change = watch.change;
    if (change.empty()) {
        change = Difference(watch.reference, OutsideTheUsersFolders());
        if (!change.empty()) change += watch.MadeBy();
    }
    if (!change.empty()) Violation(sweep, p, when + "outside the user's folders: " + change);
    const std::string copy = CopiedIn();
    if (!copy.empty()) Violation(sweep, p, when + "the administrator's text copied into " + copy);
    if (AnythingLeftOpen()) Violation(sweep, p, when + "left a handle, key, module, lock, descriptor or token open");
}

// A result is 0 or the documented refusal, which GetStatus gives with Active and GetLogDirectory
// with its buffer and size as they were. Empty when it is one of them, else what is wrong.
std::string UndocumentedResult(const Scenario& scenario, const Outcome& o) {
    if (o.result == QuorvelSuccess) return {};
    if (scenario.logs) {
        if (o.result != QuorvelLogsFolderUnavailable) return "undocumented code: " + Describe(o);
        if (o.size != 512 || o.text != std::string(8, 'x')) return "6 with the buffer or size changed: " + Describe(o);
        return {};
    }
    if (o.result != QuorvelSettingsFileUnavailable) return "undocumented code: " + Describe(o);
    if (scenario.getStatus && o.status != QuorvelStatusActive) return "5 without Active: " + Describe(o);
    return {};
}

// GetStatus gave the status of the file as it stood before the call, which is unwritten: a read
// as it stands.
bool ReadAsItStood(const Scenario& scenario, const Clean& clean, const Outcome& o,
                   const std::optional<std::string>& settings) {
    return scenario.asStored >= 0 && o.status == scenario.asStored && SameStore(settings, clean.staged);
}

// A 0 of the run: the clean call's answer, and the user's file or folder (where the swap moved it
// aside) as the clean call left it.
void CheckRun(Sweep& sweep, const Scenario& scenario, const Clean& clean, const Point& p, const Outcome& o) {
    if (const std::string wrong = UndocumentedResult(scenario, o); !wrong.empty()) {
        Violation(sweep, p, wrong);
        return;
    }
    if (o.result != QuorvelSuccess) return;
    if (ReadAsItStood(scenario, clean, o, UsersSettingsNow(*p.swap))) return;
    if (o != clean.outcome) {
        Violation(sweep, p, "0 with another answer than the clean call's: " + Describe(o));
    } else if (scenario.logs) {
        const std::optional<std::string> folder = UsersPathNow(*p.swap, kLogs);
        if (!folder || !sim::IsFolder(*folder) || LinkAt(*folder)) {
            Violation(sweep, p, "0, but the user's own logs folder is not there");
        }
    } else if (const std::optional<std::string> settings = UsersSettingsNow(*p.swap);
               !SameStore(settings, clean.settings)) {
        Violation(sweep, p, "0, but the user's settings file holds [" + Shown(settings) + "]");
    }
}

// The next clean call: the clean call's answer with its store or folder at the user's own name,
// or the documented refusal while the swap still stands.
void CheckNextCall(Sweep& sweep, const Scenario& scenario, const Clean& clean, const Point& p, const Outcome& o) {
    if (const std::string wrong = UndocumentedResult(scenario, o); !wrong.empty()) {
        Violation(sweep, p, "next call: " + wrong);
        return;
    }
    const bool stands = SwapStands(*p.swap);
    if (o.result != QuorvelSuccess) {
        if (!stands) Violation(sweep, p, "next call refused with no swap standing: " + Describe(o));
        return;
    }
    if (stands && ReadAsItStood(scenario, clean, o, sim::ReadFile(kSettings))) return;
    if (o != clean.outcome) {
        Violation(sweep, p, "next call gave " + Describe(o));
    } else if (scenario.logs) {
        if (!sim::IsFolder(kLogs) || LinkAt(kLogs)) Violation(sweep, p, "next call gave 0 without the logs folder");
    } else if (const std::optional<std::string> settings = sim::ReadFile(kSettings);
               !SameStore(settings, clean.settings)) {
        Violation(sweep, p, "next call gave 0 with the settings file [" + Shown(settings) + "]");
    }
}

void RunPoint(Sweep& sweep, const Scenario& scenario, const Clean& clean, Point p) {
    NextMachine(scenario.stage);
    // Known once this point's machine is made: the names formed until then count.
    if (p.temporary) p.swap->path = NameInThisRun(*p.temporary);
    const auto watch = std::make_shared<OutsideWatch>();
    watch->Restart();
    WatchBeforeEveryCall(watch);
    const int base = sim::PrimitiveCallCount();
    // The hooks outlive the run (until the next machine): they share what they change.
    const std::shared_ptr<SwapMade> swap = p.swap;
    const bool settingsHeld = scenario.settingsHeld;
    sim::BeforeCall(base + p.number, [swap, settingsHeld] { MakeSwap(*swap, settingsHeld); });
    const Outcome outcome = scenario.act();

    Count& count = sweep.byKind[p.kind];
    ++count.points;
    if (swap->refused) ++count.refused;
    if (!swap->came) Violation(sweep, p, "the swap never came");
    CheckMachine(sweep, p, *watch, "");
    CheckRun(sweep, scenario, clean, p, outcome);

    // The next call starts from what the run left.
    NewProcess();
    watch->Restart();
    const Outcome next = scenario.act();
    CheckMachine(sweep, p, *watch, "next call: ");
    CheckNextCall(sweep, scenario, clean, p, next);
}

// The temporary files a run of the scenario makes, and the calls that make them, as an observer
// sees them before every call and after the last.
std::vector<TemporaryName> ObserveTemporaryNames(const Scenario& scenario, int calls) {
    NextMachine(scenario.stage);
    const int formedBefore = TemporaryNamesFormed();
    const int base = sim::PrimitiveCallCount();
    auto made = std::make_shared<std::map<std::string, int>>();  // path -> the call that made it
    const auto look = [made](int after) {
        for (const std::string& path : TemporaryFiles()) made->emplace(path, after);
    };
    for (int n = 1; n <= calls; ++n) sim::BeforeCall(base + n, [look, n] { look(n - 1); });
    scenario.act();
    look(calls);
    std::vector<TemporaryName> names;
    for (const auto& [path, madeAt] : *made) {
        if (std::optional<TemporaryName> name = ParseTemporaryName(path, madeAt, formedBefore)) names.push_back(*name);
    }
    std::sort(names.begin(), names.end(),
              [](const TemporaryName& a, const TemporaryName& b) { return a.madeAt < b.madeAt; });
    return names;
}

bool SameNames(const std::vector<TemporaryName>& a, const std::vector<TemporaryName>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].madeAt != b[i].madeAt || a[i].prefix != b[i].prefix || a[i].number != b[i].number) return false;
    }
    return true;
}

Sweep RunScenario(const Scenario& scenario) {
    Sweep sweep;
    sweep.scenario = scenario.name;
    Clean clean;
    NextMachine(scenario.stage);
    clean.staged = sim::ReadFile(kSettings);
    const int base = sim::PrimitiveCallCount();
    clean.outcome = scenario.act();
    const int calls = sim::PrimitiveCallCount() - base;
    for (int n = 1; n <= calls; ++n) clean.ops.push_back(sim::OpName(sim::PrimitiveCallOp(base + n)));
    clean.settings = sim::ReadFile(kSettings);

    // Twice: the second run of the clean call gives what the first did, and its temporary names
    // are those the first run foretells.
    clean.temporary = ObserveTemporaryNames(scenario, calls);
    NewProcess();
    const Outcome again = scenario.act();
    const std::vector<TemporaryName> foretold = ObserveTemporaryNames(scenario, calls);
    sweep.clean.points += 2;
    const bool namesKnown = SameNames(clean.temporary, foretold);
    if (again != clean.outcome || !SameStore(sim::ReadFile(kSettings), clean.settings)) {
        ++sweep.clean.violations;
        std::printf("violation %s: a second clean call differs\n", scenario.name.c_str());
    }
    if (!namesKnown) std::printf("swap sweep %s: the next temporary name can't be known\n", scenario.name.c_str());

    // The attempts of a wait (pauses between them) repeat the same calls on the same files: swaps
    // come in its first attempt and its last, and not in those between.
    int firstPause = 0, lastPause = 0;
    for (int n = 1; n <= calls; ++n) {
        if (clean.ops[static_cast<std::size_t>(n - 1)] != sim::OpName(sim::Op::Sleep)) continue;
        if (firstPause == 0) firstPause = n;
        lastPause = n;
    }
    for (std::size_t kind = 0; kind < SwapKinds().size(); ++kind) {
        const SwapKind& swapKind = SwapKinds()[kind];
        if (swapKind.nextTemporary && !namesKnown) continue;
        for (int n = 1; n <= calls; ++n) {
            if (firstPause < n && n < lastPause) continue;
            Point p;
            p.kind = kind;
            p.number = n;
            p.op = clean.ops[static_cast<std::size_t>(n - 1)];
            p.swap = std::make_shared<SwapMade>();
            p.swap->kind = &swapKind;
            p.swap->path = swapKind.path;
            if (swapKind.nextTemporary) {
                // The first temporary file made at call n or later; none: no point from n on.
                for (const TemporaryName& name : clean.temporary) {
                    if (name.madeAt >= n) {
                        p.temporary = name;
                        break;
                    }
                }
                if (!p.temporary) break;
            }
            RunPoint(sweep, scenario, clean, p);
        }
    }
    return sweep;
}

}  // namespace
}  // namespace quorvel::test

int main() {
    using namespace quorvel::test;
    Count total;
    std::vector<Count> byKind(SwapKinds().size());
    for (const Scenario& scenario : Scenarios()) {
        const Sweep sweep = RunScenario(scenario);
        const Count count = sweep.Total();
        std::printf("swap sweep %s: %d points, %d refused, %d violations\n", sweep.scenario.c_str(), count.points,
                    count.refused, count.violations);
        for (std::size_t kind = 0; kind < byKind.size(); ++kind) {
            const Count& cell = sweep.byKind[kind];
            byKind[kind].Add(cell);
            if (cell.violations != 0) {
                std::printf("swap sweep %s, %s: %d points, %d refused, %d violations\n", sweep.scenario.c_str(),
                            SwapKinds()[kind].name.c_str(), cell.points, cell.refused, cell.violations);
            }
        }
        total.Add(count);
    }
    for (std::size_t kind = 0; kind < byKind.size(); ++kind) {
        std::printf("swap sweep, %s: %d points, %d refused, %d violations\n", SwapKinds()[kind].name.c_str(),
                    byKind[kind].points, byKind[kind].refused, byKind[kind].violations);
    }
    std::printf("swap sweep: %d points, %d refused, %d violations\n", total.points, total.refused, total.violations);
    NewProcess();
    return total.violations == 0 ? 0 : 1;
}

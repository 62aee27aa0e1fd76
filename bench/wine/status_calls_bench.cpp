// Per-call cost of GetStatus and SetStatus through Quorvel.dll under Wine, for both kinds of
// host: a standard one (the unelevated half of the split token) and an elevated one (Wine's
// default token, the elevated half). Each export is measured beside the bare Windows calls that
// it must make for that kind of host (bare_calls.h) and the profile API, on settings files of 10,
// 1,000 and 10,000 lines, by two child processes of this program, one of each kind, that take
// turns (measured_host.h); every figure is the median of the turns' medians. The roaming folder
// is a scratch folder for the run.
//
//   quorvel_status_bench.exe [--quick]     --quick: a fifth of the turns with half their rounds,
//                                          for a smoke run: the figures and verdicts are shown,
//                                          none fails the run
// A full run ends with status 3 when a figure is nonsense (a ratio below 0.5 where the export
// can't be that much cheaper than what it is measured against, or a negative cost a line): the
// measurement itself is then wrong. A missed goal does not fail the run.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bare_calls.h"
#include "bench_stage.h"
#include "figures.h"
#include "host_process.h"
#include "measured_host.h"
#include "quorvel/quorvel.h"

namespace {

using namespace quorvel::bench;

// Measured turns of each host; an even number, so that each kind goes first in half of them.
constexpr int kTurns = 30;
constexpr int kQuickTurns = 6;
// Below this an export would cost less than half of what it can't do without: not a figure to
// judge but a wrong measurement.
constexpr double kLeastSensibleRatio = 0.5;
constexpr double kCallsGoal = 1.15;
constexpr double kElevatedGoal = 1.5;
constexpr double kLineCostGoal = 2.0;

struct Row {
    std::string measure;
    double value = 0;
    double goal = 0;    // 0: reported only
    bool sane = true;  // false: the measurement is wrong (FAIL)
};

const char* const kExports[] = {"GetStatus", "SetStatus"};
const char* const kCalls[] = {kGetCalls, kSetCalls};

const char* KindTitle(TokenKind kind) {
    return kind == TokenKind::Standard ? "standard host (the unelevated half of the split token)"
                                       : "elevated host (Wine's default token, the elevated half)";
}

void PrintKind(TokenKind kind, const Figures& figures) {
    std::printf("\nThe %s: medians of %d turns' medians (least .. most),\n"
                "microseconds per call; the ratio is the median of the turns' ratios\n",
                KindTitle(kind), figures.Count(At("GetStatus", kSizes[0])));
    std::printf("  %8s %26s %10s %6s %26s %10s %6s\n", "lines", "GetStatus", "its calls", "ratio", "SetStatus",
                "its calls", "ratio");
    for (const int lines : kSizes) {
        std::printf("  %8d", lines);
        for (int e = 0; e < 2; ++e) {
            const std::string call = At(kExports[e], lines);
            const std::string floor = At(kCalls[e], lines);
            char spread[64];
            std::snprintf(spread, sizeof spread, "%.1f (%.1f .. %.1f)", figures.Median(call), figures.Least(call),
                          figures.Most(call));
            std::printf(" %26s %10.1f %6.2f", spread, figures.Median(floor),
                        figures.Median(At(kExports[e] + std::string(kOverCalls), lines)));
        }
        std::printf("\n");
    }
    for (const char* name : kExports) {
        std::printf("  %s us a line: %.3f from 10 to 1,000 lines, %.3f from 1,000 to 10,000\n", name,
                    figures.Median(LineCost(name, kSizes[0], kSizes[1])),
                    figures.Median(LineCost(name, kSizes[1], kSizes[2])));
    }
    std::printf("  the profile API on 10 lines: GetPrivateProfileStringW %.1f, WritePrivateProfileStringW %.1f\n",
                figures.Median(At(kProfileRead, kSizes[0])), figures.Median(At(kProfileWrite, kSizes[0])));
    std::printf("\n  The Windows calls one by one on 10 lines, medians, microseconds per call (\"beyond\": calls\n"
                "  the library makes that the floor does not need; \"single\": one call inside a piece)\n");
    const std::size_t prefix = std::strlen(kStep);
    for (const std::string& name : figures.Names()) {
        if (name.compare(0, prefix, kStep) == 0) {
            std::printf("    %-76s %9.1f\n", name.c_str() + prefix, figures.Median(name));
        }
    }
    for (int e = 0; e < 2; ++e) {
        const std::string name = e == 0 ? kGetPieces : kSetPieces;
        std::printf("    %-76s %9.1f   (measured whole: %.1f)\n", name.c_str() + 4, figures.Median(name),
                    figures.Median(At(kCalls[e], kSizes[0])));
    }
    std::printf("    %-76s %9.1f\n", kLockShare + 4, figures.Median(kLockShare));
    for (const std::string& note : figures.Notes()) std::printf("  note: %s\n", note.c_str());
    std::fflush(stdout);
}

void AddKindRows(TokenKind kind, const Figures& figures, std::vector<Row>& rows) {
    const std::string suffix = std::string(", ") + TokenKindName(kind);
    for (int e = 0; e < 2; ++e) {
        const double ratio = figures.Median(At(kExports[e] + std::string(kOverCalls), kSizes[0]));
        rows.push_back({kExports[e] + std::string(kOverCalls) + suffix, ratio, kCallsGoal,
                        ratio >= kLeastSensibleRatio});
    }
}

void AddLineRows(TokenKind kind, const Figures& figures, std::vector<Row>& rows) {
    const std::string suffix = std::string(", ") + TokenKindName(kind);
    for (const char* name : kExports) {
        const double small = figures.Median(LineCost(name, kSizes[0], kSizes[1]));
        const double big = figures.Median(LineCost(name, kSizes[1], kSizes[2]));
        rows.push_back({std::string(name) + " us a line, 10 to 1,000" + suffix, small, 0, small > 0});
        rows.push_back({std::string(name) + " us a line, 1,000 to 10,000" + suffix, big, 0, big > 0});
        // Linear: a line added costs about the same whether the file is small or big.
        const double ratio = big / small;
        rows.push_back({std::string(name) + " cost a line, big / small file" + suffix, ratio, kLineCostGoal,
                        small > 0 && big > 0 && ratio >= kLeastSensibleRatio});
    }
}

// The summary table, last in the output (scripts/bench reads it): "measure value goal verdict".
bool PrintSummary(const Figures& standard, const Figures& elevated) {
    const int small = kSizes[0];
    std::vector<Row> rows;
    AddKindRows(TokenKind::Standard, standard, rows);
    AddKindRows(TokenKind::Elevated, elevated, rows);
    for (int e = 0; e < 2; ++e) {
        const double ratio = elevated.Median(At(kExports[e], small)) / standard.Median(At(kExports[e], small));
        rows.push_back({std::string(kExports[e]) + " elevated / standard", ratio, kElevatedGoal,
                        ratio >= kLeastSensibleRatio});
    }
    for (int e = 0; e < 2; ++e) {
        rows.push_back({std::string(kCalls[e]) + ", elevated / standard",
                        elevated.Median(At(kCalls[e], small)) / standard.Median(At(kCalls[e], small))});
    }
    for (const TokenKind kind : {TokenKind::Standard, TokenKind::Elevated}) {
        const Figures& figures = kind == TokenKind::Standard ? standard : elevated;
        for (int e = 0; e < 2; ++e) {
            const std::string suffix = std::string(", 10 lines, ") + TokenKindName(kind) + " (us)";
            rows.push_back({kExports[e] + suffix, figures.Median(At(kExports[e], small))});
            rows.push_back({kCalls[e] + suffix, figures.Median(At(kCalls[e], small))});
        }
    }
    for (const TokenKind kind : {TokenKind::Standard, TokenKind::Elevated}) {
        const Figures& figures = kind == TokenKind::Standard ? standard : elevated;
        rows.push_back({std::string("settings lock's calls, mutex and lock file, ") + TokenKindName(kind) + " (us)",
                        figures.Median(kLockShare)});
    }
    rows.push_back({"GetPrivateProfileStringW, 10 lines (us)", standard.Median(At(kProfileRead, small))});
    rows.push_back({"WritePrivateProfileStringW, 10 lines (us)", standard.Median(At(kProfileWrite, small))});
    rows.push_back({"GetStatus / GetPrivateProfileStringW, standard",
                    standard.Median(At("GetStatus", small)) / standard.Median(At(kProfileRead, small)), 1.5});
    rows.push_back({"SetStatus / WritePrivateProfileStringW, standard",
                    standard.Median(At("SetStatus", small)) / standard.Median(At(kProfileWrite, small)), 1.0});
    AddLineRows(TokenKind::Standard, standard, rows);
    AddLineRows(TokenKind::Elevated, elevated, rows);
    for (const TokenKind kind : {TokenKind::Standard, TokenKind::Elevated}) {
        const Figures& figures = kind == TokenKind::Standard ? standard : elevated;
        const std::string name = At(kHeap, kSizes[2]);
        if (figures.Has(name)) {
            rows.push_back({std::string(kHeap) + ", 10,000 lines, " + TokenKindName(kind), figures.Median(name), 2.0});
        }
    }

    bool sane = true;
    std::printf("\n%-52s %12s %8s %8s\n", "measure", "value", "goal", "verdict");
    for (const Row& row : rows) {
        char goal[16] = "-";
        if (row.goal != 0) std::snprintf(goal, sizeof goal, "<= %.2f", row.goal);
        const char* verdict = !row.sane ? "FAIL" : row.goal == 0 ? "-" : row.value <= row.goal ? "PASS" : "MISS";
        std::printf("%-52s %12.2f %8s %8s\n", row.measure.c_str(), row.value, goal, verdict);
        sane = sane && row.sane;
    }
    return sane;
}

const char* WineVersion() {
    using Version = const char*(CDECL*)();
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    return version != nullptr ? version() : "not Wine";
}

bool GetStatusIsActive() {
    int32_t status = -1;
    return GetStatus("ulog", &status) == QuorvelSuccess && status == QuorvelStatusActive;
}

// The stage both hosts find: the default settings file made by a first GetStatus, kept as the
// defaults file, and the profile API's files beside it.
bool SetStage(const std::wstring& scratch) {
    const std::wstring folder = scratch + kSettingsFolder;
    std::string defaults;
    if (!GetStatusIsActive() || !ReadBytes(folder + L"\\" + kSettingsFileName, defaults) ||
        CountLines(defaults) != kSizes[0]) {
        std::fprintf(stderr, "quorvel_status_bench: GetStatus did not make the 10-line settings file\n");
        return false;
    }
    // The profile API keeps its own copy of a file and trusts it once the file is a few seconds
    // old; a settings file usually is.
    if (!WriteBytes(scratch + kDefaultsFile, defaults) || !WriteBytes(folder + kProfileReadFile, defaults) ||
        !WriteBytes(folder + kProfileWriteFile, defaults) || !AgeFile(folder + kProfileReadFile)) {
        std::fprintf(stderr, "quorvel_status_bench: could not write the stage's files\n");
        return false;
    }
    return true;
}

// A host of each kind, both started at once; each turn goes to one and then the other, the
// standard host first and then the elevated one first, by turns.
bool MeasureHosts(const std::wstring& scratch, int turns, bool quick, Figures (&figures)[2]) {
    struct Child {
        TokenKind kind = TokenKind::Standard;
        HANDLE go = nullptr, done = nullptr, process = nullptr;
        std::wstring file;
    } children[2];
    children[1].kind = TokenKind::Elevated;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    bool ok = true;
    for (Child& child : children) {
        child.go = ::CreateEventW(&inherited, FALSE, FALSE, nullptr);
        child.done = ::CreateEventW(&inherited, FALSE, FALSE, nullptr);
        const wchar_t* const kind = child.kind == TokenKind::Standard ? L"standard" : L"elevated";
        child.file = scratch + L"\\figures-" + kind + L".txt";
        const auto value = [](HANDLE handle) { return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle)); };
        const std::wstring arguments = std::wstring(L"--host ") + kind + L" " + value(child.go) + L" " +
                                       value(child.done) + L" " + std::to_wstring(turns) + L" \"" + child.file + L"\"" +
                                       (quick ? L" --quick" : L"");
        if (child.go == nullptr || child.done == nullptr ||
            (child.process = StartAsHost(child.kind, arguments)) == nullptr) {
            std::fprintf(stderr, "quorvel_status_bench: could not start the %s host\n", TokenKindName(child.kind));
            ok = false;
            break;
        }
    }
    // The first turn is each host's breakdown and warm-up.
    for (int turn = 0; ok && turn <= turns; ++turn) {
        for (int i = 0; ok && i < 2; ++i) {
            Child& child = children[turn % 2 == 0 ? i : 1 - i];
            ::SetEvent(child.go);
            const HANDLE ends[] = {child.done, child.process};
            if (::WaitForMultipleObjects(2, ends, FALSE, INFINITE) != WAIT_OBJECT_0) {
                std::fprintf(stderr, "quorvel_status_bench: the %s host ended in turn %d of %d\n",
                             TokenKindName(child.kind), turn, turns);
                ok = false;
            }
        }
        if (ok && turn % 6 == 0) {
            std::printf("  turn %d of %d\n", turn, turns);
            std::fflush(stdout);
        }
    }
    for (Child& child : children) {
        if (child.process == nullptr) continue;
        if (!ok) ::TerminateProcess(child.process, 5);
        ::WaitForSingleObject(child.process, INFINITE);
        DWORD status = 0;
        ::GetExitCodeProcess(child.process, &status);
        Figures& into = figures[static_cast<int>(child.kind)];
        into.ReadFrom(child.file);
        if (status != 0) {
            std::fprintf(stderr, "quorvel_status_bench: the %s host ended with status %lu\n", TokenKindName(child.kind),
                         status);
            for (const std::string& note : into.Notes()) std::fprintf(stderr, "  %s\n", note.c_str());
            ok = false;
        }
        ::CloseHandle(child.process);
    }
    for (Child& child : children) {
        if (child.go != nullptr) ::CloseHandle(child.go);
        if (child.done != nullptr) ::CloseHandle(child.done);
    }
    return ok;
}

int Run(const std::wstring& scratch, bool quick) {
    const RoamingRedirect redirect(scratch);
    std::wstring roaming;
    if (!redirect.Active() || !RoamingFolder(roaming) || ::lstrcmpiW(roaming.c_str(), scratch.c_str()) != 0) {
        std::fprintf(stderr, "quorvel_status_bench: the roaming folder could not be pointed at the scratch folder\n");
        return 1;
    }
    if (!SetStage(scratch)) return 1;

    Figures figures[2];
    if (!MeasureHosts(scratch, quick ? kQuickTurns : kTurns, quick, figures)) return 2;
    const Figures& standard = figures[static_cast<int>(TokenKind::Standard)];
    const Figures& elevated = figures[static_cast<int>(TokenKind::Elevated)];
    PrintKind(TokenKind::Standard, standard);
    PrintKind(TokenKind::Elevated, elevated);
    const bool sane = PrintSummary(standard, elevated);
    if (!sane && !quick) {
        std::fprintf(stderr, "quorvel_status_bench: a figure is nonsense (FAIL): the measurement is wrong\n");
        return 3;
    }
    return 0;
}

// A measured host: --host standard|elevated GO DONE TURNS FIGURES [--quick], GO and DONE the
// values of the turns' inherited event handles.
int MeasuredHost() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr) return 1;
    const bool standard = argc >= 7 && std::wcscmp(argv[2], L"standard") == 0;
    if (argc < 7 || (!standard && std::wcscmp(argv[2], L"elevated") != 0)) {
        ::LocalFree(argv);
        return 1;
    }
    const auto handle = [](const wchar_t* text) {
        return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 10)));
    };
    const Turns turns(handle(argv[3]), handle(argv[4]));
    HostPlan plan;
    plan.kind = standard ? TokenKind::Standard : TokenKind::Elevated;
    plan.turns = std::wcstol(argv[5], nullptr, 10);
    plan.figures = argv[6];
    plan.quick = argc > 7 && std::wcscmp(argv[7], L"--quick") == 0;
    ::LocalFree(argv);
    return RunMeasuredHost(plan, turns);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--host") == 0) return MeasuredHost();
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: quorvel_status_bench.exe [--quick]\n");
            return 1;
        }
    }
    // A seed file beside the host would add the refresh's time queries to every call.
    if (!IsAbsent((HostFolder() + L"\\" + kSettingsFileName).c_str())) {
        std::fprintf(stderr, "quorvel_status_bench: remove the seed file Quorvel.cfg beside this program first\n");
        return 1;
    }
    std::printf("Quorvel GetStatus and SetStatus under Wine (%s), per call, for a standard and an elevated host%s\n",
                WineVersion(), quick ? " (quick: fewer rounds; no figure fails the run)" : "");
    std::fflush(stdout);
    const std::wstring scratch = MakeScratchFolder();
    if (scratch.empty()) {
        std::fprintf(stderr, "quorvel_status_bench: could not make a scratch folder\n");
        return 1;
    }
    const int result = Run(scratch, quick);
    RemoveTree(scratch);
    return result;
}

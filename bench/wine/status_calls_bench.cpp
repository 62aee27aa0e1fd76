// Per-call cost of GetStatus and SetStatus through Quorvel.dll under Wine, side by side with
// the bare Windows calls that GetStatus has to make, the profile API and a plain whole-file
// read, all on the same settings file in one process; then both exports on files of 10, 1,000
// and 10,000 lines (the last about half of the largest settings file a call reads). The roaming folder is a scratch folder for the run.
//
//   quorvel_status_bench.exe [--quick]     --quick: a tenth of the rounds, for a smoke run
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bare_calls.h"
#include "bench_stage.h"
#include "dll_heap.h"
#include "quorvel/quorvel.h"
#include "settings/settings_file.h"
#include "timing.h"

namespace {

using namespace quorvel::bench;

struct Goal {
    std::string measure;
    double value = 0;
    double limit = 0;  // 0: reported only
};

double g_roundScale = 1.0;
bool g_heapCounted = false;
std::vector<Goal> g_summary;

int Rounds(int full) {
    return std::max(3, static_cast<int>(full * g_roundScale));
}

bool GetStatusIsActive() {
    int32_t status = -1;
    return GetStatus("ulog", &status) == QuorvelSuccess && status == QuorvelStatusActive;
}

bool Measure(const char* title, const std::vector<Variant>& variants, int warmup, int rounds,
             std::vector<Timing>& timings) {
    std::string failed;
    if (!MeasureRounds(variants, warmup, rounds, timings, failed)) {
        std::fprintf(stderr, "quorvel_status_bench: a call of \"%s\" failed (error %lu)\n", failed.c_str(),
                     ::GetLastError());
        return false;
    }
    std::printf("\n%s, medians of %d rounds, microseconds per call (quartiles)\n", title, rounds);
    for (std::size_t i = 0; i < variants.size(); ++i) {
        std::printf("  %-46s %10.1f   (%.1f .. %.1f)\n", variants[i].name.c_str(), timings[i].median,
                    timings[i].low, timings[i].high);
    }
    std::fflush(stdout);
    return true;
}

bool PerCall(const std::wstring& settings, const std::string& defaults) {
    const wchar_t* const path = settings.c_str();
    const std::vector<Variant> reads = {
        {"bare calls of GetStatus (the floor)", BareCallsOfGetStatus},
        {"GetPrivateProfileStringW",
         [path] {
             wchar_t value[64];
             ::GetPrivateProfileStringW(L"ulog", L"status", L"", value, 64, path);
             return std::wcscmp(value, L"Active") == 0;
         }},
        {"open and read the file whole",
         [path] {
             std::string bytes;
             return ReadWhole(path, bytes);
         }},
        {"the floor and the settings lock's calls", CallsOfGetStatus},
        {"GetStatus (Active, no save)", GetStatusIsActive},
    };
    std::vector<Timing> read;
    if (!Measure("Reads of the 10-line settings file", reads, 50, Rounds(2000), read)) return false;

    // Each write changes the value, so that the profile API can't skip its write either.
    bool active = true;
    const std::wstring target = settings.substr(0, settings.rfind(L'\\')) + L"\\write-target.cfg";
    const std::vector<Variant> writes = {
        {"SetStatus",
         [&active] {
             active = !active;
             return SetStatus("ulog", active ? QuorvelStatusActive : QuorvelStatusDisabled, 0) == QuorvelSuccess;
         }},
        {"WritePrivateProfileStringW",
         [&active, path] {
             active = !active;
             return ::WritePrivateProfileStringW(L"ulog", L"status", active ? L"Active" : L"Disabled", path) != 0;
         }},
    };
    std::vector<Timing> write;
    if (!Measure("Writes of the 10-line settings file", writes, 20, Rounds(500), write)) return false;

    // Apart from the profile API: a flush right after another one costs far more than alone.
    const std::vector<Variant> saves = {
        writes[0],
        {"GetStatus's calls and the library's save", [&] { return CallsOfSetStatus(target, defaults); }},
    };
    std::vector<Timing> save;
    if (!Measure("SetStatus and its Windows calls alone", saves, 20, Rounds(300), save)) return false;

    g_summary.push_back({"floor, 10 lines (us)", read[0].median});
    g_summary.push_back({"GetPrivateProfileStringW, 10 lines (us)", read[1].median});
    g_summary.push_back({"open and read whole, 10 lines (us)", read[2].median});
    g_summary.push_back({"GetStatus, 10 lines (us)", read[4].median});
    g_summary.push_back({"WritePrivateProfileStringW, 10 lines (us)", write[1].median});
    g_summary.push_back({"SetStatus, 10 lines (us)", write[0].median});
    // The floor holds no lock: the settings lock's calls, made on every call now, count as the
    // library's cost.
    g_summary.push_back({"GetStatus / floor", read[4].median / read[0].median, 1.15});
    g_summary.push_back({"GetStatus / GetPrivateProfileStringW", read[4].median / read[1].median, 1.5});
    g_summary.push_back({"SetStatus / WritePrivateProfileStringW", write[0].median / write[1].median, 1.0});
    // GetStatus can't go below its floor: this bounds what the goal against the profile API
    // can reach. The two after it tell the cost of the calls from that of the logic.
    g_summary.push_back({"floor / GetPrivateProfileStringW", read[0].median / read[1].median});
    g_summary.push_back({"settings lock's calls, in GetStatus (us)", read[3].median - read[0].median});
    g_summary.push_back({"GetStatus / its Windows calls and the lock's", read[4].median / read[3].median});
    g_summary.push_back({"GetStatus less the lock's calls / floor", 1 + (read[4].median - read[3].median) / read[0].median});
    g_summary.push_back({"SetStatus / its Windows calls alone", save[0].median / save[1].median, 1.15});
    return true;
}

// Where the floor's time goes, and the settings lock that every call takes beyond it (its handle
// stays open between calls; opening and closing it each time is shown beside it).
bool Breakdown(const std::wstring& settings) {
    const std::wstring folder = settings.substr(0, settings.rfind(L'\\'));
    const std::wstring seed = HostFolder() + L"\\" + kSettingsFileName;
    const std::vector<Variant> steps = {
        {"GetModuleFileNameW",
         [] {
             wchar_t path[MAX_PATH];
             return ::GetModuleFileNameW(nullptr, path, MAX_PATH) != 0;
         }},
        {"GetFileAttributesW, absent seed file", [&seed] { return IsAbsent(seed.c_str()); }},
        {"SHGetFolderPathW",
         [] {
             wchar_t path[MAX_PATH];
             return RoamingFolder(path);
         }},
        {"GetFileAttributesW, settings folder", [&folder] { return !IsAbsent(folder.c_str()); }},
        {"GetFileAttributesW, settings file", [&settings] { return !IsAbsent(settings.c_str()); }},
        {"the library's whole-file read",
         [&settings] {
             std::string bytes;
             return ReadWhole(settings.c_str(), bytes);
         }},
        {"named mutex: create, wait, release, close", TakeNamedMutex},
        {"named mutex kept open: wait, release", TakeOpenMutex},
    };
    std::vector<Timing> step;
    if (!Measure("The calls of GetStatus one by one", steps, 50, Rounds(1000), step)) return false;
    double floor = 0;
    for (std::size_t i = 0; i + 2 < step.size(); ++i) floor += step[i].median;
    std::printf("  %-46s %10.1f\n", "sum: the floor's calls", floor);
    std::printf("  %-46s %10.1f\n", "sum and the settings lock (every call)", floor + step[7].median);
    return true;
}

// Where a save's time goes: the flush and the rename against the profile API's plain rewrite.
bool WriteBreakdown(const std::wstring& settings, const std::string& bytes) {
    const std::wstring target = settings.substr(0, settings.rfind(L'\\')) + L"\\write-target.cfg";
    const std::vector<Variant> writes = {
        {"rewrite in place (as the profile API)", [&] { return WriteInPlace(target.c_str(), bytes); }},
        {"temporary file and MoveFileExW", [&] { return WriteThroughTemporary(target, bytes, Temporary::Plain); }},
        {"the same, flushed", [&] { return WriteThroughTemporary(target, bytes, Temporary::Flushed); }},
        {"the library's save", [&] { return SaveAsTheLibrary(target, bytes); }},
    };
    std::vector<Timing> timings;
    return Measure("Writes of a 10-line file, one way each", writes, 20, Rounds(500), timings);
}

struct Size {
    int lines;
    int rounds;
};

bool Scale(const std::wstring& settings, const std::string& defaults) {
    const int defaultLines = CountLines(defaults);
    const Size sizes[] = {{10, Rounds(500)}, {1000, Rounds(200)}, {10000, std::max(3, Rounds(50))}};
    std::vector<Timing> get, set;
    const std::vector<Variant> calls = {
        {"GetStatus", GetStatusIsActive},
        {"SetStatus", [] { return SetStatus("ulog", QuorvelStatusActive, 0) == QuorvelSuccess; }},
    };
    std::printf("\nGetStatus and SetStatus by the size of the settings file (sections of 100 keys; each\n"
                "GetStatus here follows a save), medians, microseconds per call\n");
    std::printf("  %8s %14s %12s %14s %12s %8s\n", "lines", "GetStatus us", "us a line", "SetStatus us", "us a line",
                "rounds");
    for (const Size& size : sizes) {
        const std::string text = defaults + FillerSections(size.lines - defaultLines);
        if (CountLines(text) != size.lines || text.size() > quorvel::kLargestSettingsFile || !WriteBytes(settings, text)) {
            std::fprintf(stderr, "quorvel_status_bench: could not write the %d-line settings file\n", size.lines);
            return false;
        }
        std::vector<Timing> timings;
        std::string failed;
        if (!MeasureRounds(calls, 1, size.rounds, timings, failed)) {
            std::fprintf(stderr, "quorvel_status_bench: a call of \"%s\" failed on %d lines\n", failed.c_str(),
                         size.lines);
            return false;
        }
        std::string after;
        if (!ReadWhole(settings.c_str(), after) || after != text) {
            std::printf("  (note: SetStatus did not leave the %d-line file as it was)\n", size.lines);
        }
        if (g_heapCounted && size.lines == sizes[std::size(sizes) - 1].lines) {
            // One more GetStatus, its heap counted: the most the DLL held at once beside the file.
            ResetDllHeapPeak();
            const long long before = DllHeapInUse();
            GetStatusIsActive();
            const double peak = static_cast<double>(DllHeapPeak() - before) / static_cast<double>(text.size());
            std::printf("  one GetStatus on %d lines holds at most %.2f times the file's %zu bytes in heap\n",
                        size.lines, peak, text.size());
            g_summary.push_back({"GetStatus peak heap / file, 10,000 lines", peak, 2.0});
        }
        get.push_back(timings[0]);
        set.push_back(timings[1]);
        std::printf("  %8d %14.1f %12.4f %14.1f %12.4f %8d\n", size.lines, timings[0].median,
                    timings[0].median / size.lines, timings[1].median, timings[1].median / size.lines, size.rounds);
        std::fflush(stdout);
    }

    // Linear: each line added costs about the same, whether to a small file or a big one.
    auto marginal = [&](const std::vector<Timing>& t, int from, int to) {
        return (t[to].median - t[from].median) / (sizes[to].lines - sizes[from].lines);
    };
    const double getSmall = marginal(get, 0, 1), getBig = marginal(get, 1, 2);
    const double setSmall = marginal(set, 0, 1), setBig = marginal(set, 1, 2);
    std::printf("  cost of one more line, 10 to 1,000 / 1,000 to 10,000: GetStatus %.4f / %.4f us, "
                "SetStatus %.4f / %.4f us\n",
                getSmall, getBig, setSmall, setBig);
    std::printf("  10,000 lines / 1,000 lines: GetStatus %.1f times, SetStatus %.1f times (lines: 10 times)\n",
                get[2].median / get[1].median, set[2].median / set[1].median);

    g_summary.push_back({"GetStatus, 1,000 lines (us)", get[1].median});
    g_summary.push_back({"GetStatus, 10,000 lines (us)", get[2].median});
    g_summary.push_back({"SetStatus, 1,000 lines (us)", set[1].median});
    g_summary.push_back({"SetStatus, 10,000 lines (us)", set[2].median});
    g_summary.push_back({"GetStatus cost a line, big / small file", getBig / getSmall, 2.0});
    g_summary.push_back({"SetStatus cost a line, big / small file", setBig / setSmall, 2.0});
    return true;
}

void PrintSummary() {
    std::printf("\n%-46s %12s %8s %8s\n", "measure", "value", "goal", "verdict");
    for (const Goal& goal : g_summary) {
        if (goal.limit == 0) {
            std::printf("%-46s %12.2f %8s %8s\n", goal.measure.c_str(), goal.value, "-", "-");
        } else {
            std::printf("%-46s %12.2f %8s %8s\n", goal.measure.c_str(), goal.value,
                        ("<= " + std::to_string(goal.limit).substr(0, 4)).c_str(),
                        goal.value <= goal.limit ? "PASS" : "MISS");
        }
    }
}

const char* WineVersion() {
    using Version = const char*(CDECL*)();
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    return version != nullptr ? version() : "not Wine";
}

int Run(const std::wstring& scratch) {
    g_heapCounted = CountDllHeap(L"Quorvel.dll");
    if (!g_heapCounted) std::printf("(the DLL's heap can't be counted: its C runtime imports were not found)\n");
    const RoamingRedirect redirect(scratch);
    wchar_t roaming[MAX_PATH];
    if (!redirect.Active() || !RoamingFolder(roaming) || ::lstrcmpiW(roaming, scratch.c_str()) != 0) {
        std::fprintf(stderr, "quorvel_status_bench: the roaming folder could not be pointed at the scratch folder\n");
        return 1;
    }

    // The first call finds no settings file and writes the defaults: the 10-line file.
    const std::wstring settings = scratch + L"\\Norvane\\Quorvel\\" + kSettingsFileName;
    std::string defaults;
    if (!GetStatusIsActive() || !ReadWhole(settings.c_str(), defaults) || CountLines(defaults) != 10) {
        std::fprintf(stderr, "quorvel_status_bench: GetStatus did not make the 10-line settings file\n");
        return 1;
    }
    // The profile API keeps its own copy of a file and trusts it once the file is a few
    // seconds old; a settings file usually is.
    AgeFile(settings);

    if (!PerCall(settings, defaults) || !Breakdown(settings) || !WriteBreakdown(settings, defaults) ||
        !Scale(settings, defaults)) {
        return 2;
    }
    PrintSummary();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            g_roundScale = 0.1;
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
    std::printf("Quorvel GetStatus and SetStatus under Wine (%s), per call, interleaved rounds\n", WineVersion());
    const std::wstring scratch = MakeScratchFolder();
    if (scratch.empty()) {
        std::fprintf(stderr, "quorvel_status_bench: could not make a scratch folder\n");
        return 1;
    }
    const int result = Run(scratch);
    RemoveTree(scratch);
    return result;
}

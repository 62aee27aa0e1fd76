#include "measured_host.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "bench_stage.h"
#include "dll_heap.h"
#include "figures.h"
#include "host_process.h"
#include "quorvel/quorvel.h"
#include "settings/settings_file.h"
#include "timing.h"

namespace quorvel::bench {

namespace {

// A turn's rounds (a quick run's): the reads are cheap, the writes are each a flush; multiples of
// six, over which each size comes at each place of a round twice. Each begins with a warm-up round.
constexpr int kReadRounds[] = {24, 12};
constexpr int kWriteRounds[] = {12, 6};
constexpr int kBreakdownRounds = 300;

bool GetStatusIsActive() {
    int32_t status = -1;
    return GetStatus("ulog", &status) == QuorvelSuccess && status == QuorvelStatusActive;
}

bool SetStatusActive() {
    return SetStatus("ulog", QuorvelStatusActive, 0) == QuorvelSuccess;
}

// `combine` of the two samples of each round.
template <typename Combine>
Samples EachRound(const Samples& first, const Samples& second, Combine combine) {
    Samples combined;
    for (std::size_t round = 0; round < first.size() && round < second.size(); ++round) {
        combined.push_back(combine(first[round], second[round]));
    }
    return combined;
}

std::string Text(const char* format, int number) {
    char text[256];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

class Host {
public:
    Host(const HostPlan& plan, Figures& figures) : plan_(plan), figures_(figures), calls_(plan.kind) {}

    int Run(const Turns& turns);

private:
    bool Measure(const std::vector<Group>& groups, int warmup, int rounds, std::vector<std::vector<Samples>>& samples);
    bool Breakdown();
    bool Turn(bool record);
    bool CountHeap();

    const HostPlan& plan_;
    Figures& figures_;
    BareCalls calls_;
    std::wstring roaming_;
    std::wstring settings_;
    std::string defaults_;
    std::map<int, std::string> texts_;  // the settings file's text for each size
    bool heapCounted_ = false;
    bool active_ = true;  // what the profile API last wrote
};

bool Host::Measure(const std::vector<Group>& groups, int warmup, int rounds,
                   std::vector<std::vector<Samples>>& samples) {
    std::string failed;
    if (MeasureGroups(groups, warmup, rounds, samples, failed)) return true;
    figures_.Note("a call of \"" + failed + "\" failed (error " + std::to_string(::GetLastError()) + ")");
    return false;
}

// Each of the floor's pieces alone, the library's calls beyond it, and some single calls.
bool Host::Breakdown() {
    const bool elevated = plan_.kind == TokenKind::Elevated;
    UserFolder folder;
    std::string bytes;
    if (!calls_.FindFolder(folder) || !calls_.Read(folder, bytes)) {
        figures_.Note("the breakdown's folder or settings file could not be had");
        return false;
    }
    const std::wstring settingsFolder = roaming_ + kSettingsFolder;
    std::vector<Variant> pieces = {
        {"host path, the seed's probe (GetFileAttributesW)", [this] { return calls_.ProbeSeed(); }},
        {"SHGetFolderPathW",
         [] {
             std::wstring path;
             return RoamingFolder(path);
         }},
    };
    if (elevated) {
        pieces.push_back({"3 folders held: open as itself, attributes, final path", [this] {
                              UserFolder held;
                              for (int level = 0; level < 3; ++level) {
                                  if (!calls_.HoldFolder(roaming_ + kFolderNames[level], held.held[level])) {
                                      return false;
                                  }
                              }
                              return true;
                          }});
        pieces.push_back({"one access check with the linked token",
                          [this, &folder] { return calls_.Check(folder.Settings(), kAddToSettingsFolder); }});
    }
    const char* const lockPiece = elevated ? "lock file: open relative, information, final path, check, lock, unlock"
                                           : "lock file: open, lock, unlock, close";
    const char* const readPiece = elevated ? "settings file: open relative, information, final path, check, read"
                                           : "settings file: open, size, read, close";
    const char* const savePiece = elevated ? "save: temporary made relative, marked, checked, written, flushed, renamed"
                                           : "save: temporary made, marked, written, flushed, unmarked, renamed";
    const std::size_t lockPieces = pieces.size();
    pieces.push_back({"settings mutex kept open: wait, release",
                      [this] { return calls_.WaitForMutex() && calls_.ReleaseMutex(); }});
    pieces.push_back({lockPiece, [this, &folder] {
                          OpenHandle file;
                          return calls_.OpenLockFile(folder, file) && BareCalls::LockByte(file.handle) &&
                                 BareCalls::UnlockByte(file.handle);
                      }});
    pieces.push_back({readPiece, [this, &folder] {
                          std::string read;
                          return calls_.Read(folder, read);
                      }});
    pieces.push_back({savePiece, [this, &folder, &bytes] { return calls_.Save(folder, bytes); }});
    const std::size_t floorPieces = pieces.size();
    pieces.push_back({"beyond: elevation type asked", [] { return ElevationType() != 0; }});
    pieces.push_back({"beyond: linked token opened, duplicated, closed", [] {
                          HANDLE token = LinkedToken(TOKEN_QUERY, SecurityIdentification, TokenImpersonation);
                          return token != nullptr && ::CloseHandle(token);
                      }});
    pieces.push_back({"beyond: mutex with its descriptor made, closed", CreateMutexWithDescriptor});
    pieces.push_back({"beyond: GetFileAttributesW", [this] { return !IsAbsent(settings_.c_str()); }});
    pieces.push_back({"beyond: the settings folder listed", [settingsFolder] { return ListFolder(settingsFolder); }});
    pieces.push_back({"beyond: a path opened as itself, attributes, final path, close",
                      [this] { return OpenAsItself(settings_); }});
    // Single calls inside the pieces above (and one that could stand for the first under Wine), on
    // the lock file: a handle held on the settings file would refuse the save's rename.
    OpenHandle lockFile;
    if (elevated) {
        if (!BareCalls::OpenRelative(folder.Settings(), kLockFileName, GENERIC_READ | FILE_READ_ATTRIBUTES, kShareAll,
                                     FILE_OPEN, lockFile.handle)) {
            figures_.Note("the breakdown's lock file could not be opened");
            return false;
        }
        const HANDLE file = lockFile.handle;
        pieces.push_back({"single: GetFileInformationByHandle", [file] {
                              BY_HANDLE_FILE_INFORMATION information;
                              return ::GetFileInformationByHandle(file, &information) != FALSE;
                          }});
        pieces.push_back({"single: GetFileInformationByHandleEx(FileStandardInfo)", [file] {
                              FILE_STANDARD_INFO information;
                              return ::GetFileInformationByHandleEx(file, FileStandardInfo, &information,
                                                                    sizeof information) != FALSE;
                          }});
        pieces.push_back({"single: GetFinalPathNameByHandleW", [file] {
                              wchar_t path[MAX_PATH];
                              return ::GetFinalPathNameByHandleW(file, path, MAX_PATH, FILE_NAME_NORMALIZED) != 0;
                          }});
        pieces.push_back({"single: NtCreateFile relative to the held folder, CloseHandle", [&folder] {
                              OpenHandle opened;
                              return BareCalls::OpenRelative(folder.Settings(), kSettingsFileName, GENERIC_READ,
                                                             kShareAll, FILE_OPEN, opened.handle);
                          }});
    }
    std::vector<std::vector<Samples>> samples;
    const int rounds = plan_.quick ? kBreakdownRounds / 10 : kBreakdownRounds;
    if (!Measure({{[] { return true; }, pieces}}, 10, rounds, samples)) return false;
    std::vector<Timing> timings;
    for (const Samples& piece : samples[0]) timings.push_back(Summarise(piece));
    for (std::size_t i = 0; i < pieces.size(); ++i) figures_.Add(kStep + pieces[i].name, timings[i].median);
    // The floor: every piece once; an elevated host's folders are checked once each (three checks).
    double get = 0;
    for (std::size_t i = 0; i + 1 < floorPieces; ++i) get += timings[i].median;
    if (elevated) get += 2 * timings[3].median;
    figures_.Add(kGetPieces, get);
    figures_.Add(kLockShare, timings[lockPieces].median + timings[lockPieces + 1].median);
    figures_.Add(kSetPieces, get + timings[floorPieces - 1].median);
    return true;
}

// Every size in each round, its file written before its calls: the sizes meet the machine alike.
bool Host::Turn(bool record) {
    const std::wstring profileRead = roaming_ + kSettingsFolder + kProfileReadFile;
    const std::wstring profileWrite = roaming_ + kSettingsFolder + kProfileWriteFile;
    std::vector<Group> reads, writes;
    for (const int lines : kSizes) {
        const auto stage = [this, lines] { return WriteBytes(settings_, texts_.at(lines)); };
        reads.push_back({stage,
                         {{"GetStatus", GetStatusIsActive}, {kGetCalls, [this] { return calls_.OfGetStatus(); }}}});
        writes.push_back({stage,
                          {{"SetStatus", SetStatusActive}, {kSetCalls, [this] { return calls_.OfSetStatus(); }}}});
    }
    reads.front().variants.push_back({kProfileRead, [profileRead] { return ProfileRead(profileRead); }});
    // Each write changes the value, so that the profile API can't skip its write.
    writes.front().variants.push_back(
        {kProfileWrite, [this, profileWrite] { return ProfileWrite(profileWrite, active_ = !active_); }});

    std::vector<std::vector<Samples>> read, write;
    if (!Measure(reads, 1, kReadRounds[plan_.quick], read) || !Measure(writes, 1, kWriteRounds[plan_.quick], write)) {
        return false;
    }
    std::string after;
    if (!ReadBytes(settings_, after) || after != texts_.at(kSizes[std::size(kSizes) - 1])) {
        figures_.Note("SetStatus did not leave the settings file as it was");
    }
    if (!record) return true;
    const char* const exports[] = {"GetStatus", "SetStatus"};
    for (int e = 0; e < 2; ++e) {
        const std::vector<Group>& groups = e == 0 ? reads : writes;
        const std::vector<std::vector<Samples>>& samples = e == 0 ? read : write;
        for (std::size_t s = 0; s < std::size(kSizes); ++s) {
            for (std::size_t i = 0; i < groups[s].variants.size(); ++i) {
                figures_.Add(At(groups[s].variants[i].name, kSizes[s]), Summarise(samples[s][i]).median);
            }
            figures_.Add(At(exports[e] + std::string(kOverCalls), kSizes[s]),
                         Summarise(EachRound(samples[s][0], samples[s][1], std::divides<>())).median);
        }
        // The cost of the lines between two sizes, from the calls of each round, which are
        // moments apart.
        for (std::size_t s = 0; s + 1 < std::size(kSizes); ++s) {
            const double lines = kSizes[s + 1] - kSizes[s];
            const auto perLine = [lines](double big, double small) { return (big - small) / lines; };
            figures_.Add(LineCost(exports[e], kSizes[s], kSizes[s + 1]),
                         Summarise(EachRound(samples[s + 1][0], samples[s][0], perLine)).median);
        }
    }
    return true;
}

// One GetStatus on the largest file, its heap counted: the most the DLL held at once beside the file.
bool Host::CountHeap() {
    const int lines = kSizes[std::size(kSizes) - 1];
    const std::string& text = texts_.at(lines);
    if (!WriteBytes(settings_, text)) return false;
    ResetDllHeapPeak();
    const long long before = DllHeapInUse();
    if (!GetStatusIsActive()) return false;
    figures_.Add(At(kHeap, lines), static_cast<double>(DllHeapPeak() - before) / static_cast<double>(text.size()));
    return true;
}

int Host::Run(const Turns& turns) {
    const int expected = plan_.kind == TokenKind::Standard ? TokenElevationTypeLimited : TokenElevationTypeFull;
    if (ElevationType() != expected) {
        figures_.Note(Text("this host's token is of elevation type %d, not the one asked for", ElevationType()) +
                      " (" + TokenKindName(plan_.kind) + ")");
        return 4;
    }
    heapCounted_ = CountDllHeap(L"Quorvel.dll");
    if (!heapCounted_) figures_.Note("the DLL's heap can't be counted: its C runtime imports were not found");
    if (!RoamingFolder(roaming_) || !ReadBytes(roaming_ + kDefaultsFile, defaults_) || !calls_.Ready()) {
        figures_.Note("the stage is not set: no roaming folder, defaults file, mutex or linked token");
        return 2;
    }
    settings_ = roaming_ + kSettingsFolder + L"\\" + kSettingsFileName;
    for (const int lines : kSizes) {
        const std::string text = defaults_ + FillerSections(lines - CountLines(defaults_));
        if (CountLines(text) != lines || text.size() > kLargestSettingsFile) {
            figures_.Note(Text("no %d-line settings file can be read", lines));
            return 2;
        }
        texts_[lines] = text;
    }
    // The first turn: the breakdown on the default file, then a turn unrecorded.
    if (!turns.Wait()) return 2;
    if (!WriteBytes(settings_, defaults_) || !GetStatusIsActive()) {
        figures_.Note("GetStatus did not read the default settings file");
        return 2;
    }
    if (!Breakdown() || !Turn(false) || (heapCounted_ && !CountHeap())) return 2;
    turns.Done();
    for (int turn = 0; turn < plan_.turns; ++turn) {
        if (!turns.Wait() || !Turn(true)) return 2;
        turns.Done();
    }
    return 0;
}

}  // namespace

std::string At(const std::string& what, int lines) {
    return what + "@" + std::to_string(lines);
}

std::string LineCost(const std::string& what, int from, int to) {
    return what + " us a line@" + std::to_string(from) + "-" + std::to_string(to);
}

int RunMeasuredHost(const HostPlan& plan, const Turns& turns) {
    Figures figures;
    int result = 2;
    {
        Host host(plan, figures);
        result = host.Run(turns);
    }
    if (!figures.WriteTo(plan.figures)) return 3;
    return result;
}

}  // namespace quorvel::bench

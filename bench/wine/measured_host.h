// One host's measurements, in a child process of one token kind: GetStatus and SetStatus beside
// their Windows calls (and the profile API) on settings files of 10, 1,000 and 10,000 lines.
// Each turn that the parent hands over is a few rounds of reads and a few of writes; every round
// writes each size's file in turn and calls each variant on it (MeasureGroups: no size gains by
// its place, the sizes and the variants meet the machine alike). A turn's medians are one figure
// each; so are the medians of what is compared within a round, moments apart: each export over
// its Windows calls, and its cost a line between sizes. The first turn times the Windows calls
// one by one, counts the heap and warms up; it gives no other figure.
#pragma once

#include <string>

#include "bare_calls.h"
#include "host_process.h"

namespace quorvel::bench {

inline constexpr int kSizes[] = {10, 1000, 10000};

struct HostPlan {
    TokenKind kind = TokenKind::Standard;
    int turns = 0;            // measured turns, after the first
    bool quick = false;       // half the rounds a turn, a tenth of the breakdown's
    std::wstring figures;     // where its figures go
};

// 0 when every turn ran through. The figures (and notes on what went wrong) are written either way.
int RunMeasuredHost(const HostPlan& plan, const Turns& turns);

// The figures' names. A measured thing on a file of `lines` lines: "GetStatus@10".
std::string At(const std::string& what, int lines);
// An export's cost of each line from a file of `from` lines to one of `to`, in microseconds.
std::string LineCost(const std::string& what, int from, int to);
inline constexpr char kGetCalls[] = "GetStatus's Windows calls";
inline constexpr char kSetCalls[] = "SetStatus's Windows calls";
// An export's call over its Windows calls' in the same round (the median of a turn's rounds).
inline constexpr char kOverCalls[] = " / its Windows calls";
inline constexpr char kProfileRead[] = "GetPrivateProfileStringW";
inline constexpr char kProfileWrite[] = "WritePrivateProfileStringW";
inline constexpr char kHeap[] = "GetStatus peak heap / file";
// A piece of the breakdown: "step:<what>"; the sums of the pieces that make each floor.
inline constexpr char kStep[] = "step:";
inline constexpr char kGetPieces[] = "sum:GetStatus's Windows calls, piece by piece";
inline constexpr char kSetPieces[] = "sum:SetStatus's Windows calls, piece by piece";
// The settings lock's share of them: the mutex's wait and release, the lock file's calls.
inline constexpr char kLockShare[] = "sum:the settings lock's calls: mutex and lock file";

// The defaults file that the parent leaves in the roaming folder, and the profile API's files,
// which it leaves beside the settings file.
inline constexpr wchar_t kDefaultsFile[] = L"\\defaults.cfg";
inline constexpr wchar_t kProfileReadFile[] = L"\\profile-read.ini";
inline constexpr wchar_t kProfileWriteFile[] = L"\\profile-write.ini";

}  // namespace quorvel::bench

// Finding and checking the upload agent, Quorvel.exe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_trust.h"
#include "util/export_values.h"
#include "util/path.h"
#include "util/text.h"

namespace quorvel {

// Beside the host executable, then in the folder the registry value "Agent" names.
// 0: found and checked, now held in AgentPathCache; 4: nothing opened; 9: the one found failed
// the check, or is one that an elevated host refuses (none held now). May run on several
// threads at once: only the cache is shared. It acts on SearchAgent's answer: removes the value when that says so, and holds the path.
ResultCode LocateAgent();

// What one candidate for Quorvel.exe is, as the locator sees it.
enum class CandidateState {
    Absent,         // nothing there: no such file, folder, drive or share, or no valid name
    TooLong,        // a path of kMaxPath characters or more, which no call here can take
    CannotOpen,     // there, but it can't be opened now (held without sharing, denied, a folder)
    NotAnImage,     // it opened, but can't be mapped as an executable image
    NoMakerString,  // an image without string resource 103
    WrongMaker,     // string 103 is some other text
    Genuine,        // string 103 is the maker tag
};

struct AgentCandidate {
    Path path;
    CandidateState state = CandidateState::Absent;
    std::uint32_t openError = 0;   // the open's Windows error, unless it opened
    WideString makerText;          // string 103 as found, for WrongMaker
    // For the registry's candidate when it opened and the host runs elevated over a split token:
    // whether administrators placed it and the user's unelevated programs can't change it. Only
    // a Protected one may start; its `path` is then the full path that was checked
    // (`UnelevatedChange::checkedPath`).
    std::optional<UnelevatedChange> unelevated;
    bool Usable() const;           // genuine, and not refused by an elevated host
};

// The registry value "Agent": its key under HKEY_CURRENT_USER, its name, and the most of it that
// is read.
inline constexpr const char16_t* kAgentUsageKey = u"Software\\Norvane\\CommonFiles\\Usage";
inline constexpr const char16_t* kAgentValueName = u"Agent";
inline constexpr std::uint32_t kAgentValueBytes = 1024;

// The registry value "Agent" as read.
struct AgentValue {
    long status = 2;                 // of the query: 0 read, 2 no such key or value, 234 too long
    std::uint32_t type = 0;          // REG_SZ 1, REG_EXPAND_SZ 2, ...
    std::uint32_t size = 0;          // bytes, as the registry reports them
    std::vector<std::uint8_t> data;  // at most kAgentValueBytes, for the removal's comparison
    WideString folder;               // the text up to its first NUL, as the locator takes it
    bool Read() const { return status == 0; }
};

// Why the locator would remove the registry value.
enum class ForgetReason { None, NotAbsolute, CandidateAbsent };

// The locator's decision for a host, made without acting: nothing is removed, held or started.
struct AgentSearch {
    std::optional<AgentCandidate> beside;      // none when the host's name can't be had
    bool valueConsulted = false;               // the registry is read only when nothing opened beside
    AgentValue value;
    std::optional<AgentCandidate> registered;  // none without a value that names an absolute folder
    ForgetReason forget = ForgetReason::None;
    const AgentCandidate* Picked() const;      // the one that opened first, if any
    ResultCode result = AgentNotFound;         // what LocateAgent returns
};

// The search for the host at `hostExecutable` (none: its name could not be had).
AgentSearch SearchAgent(const std::optional<Path>& hostExecutable);

// The candidate in the folder that the value names, examined as the locator examines it (for an
// elevated host, with its check of what the user's unelevated programs can change); none unless
// the value was read and names an absolute folder.
std::optional<AgentCandidate> RegisteredCandidate(const AgentValue& value);

// The path of the candidate beside this process's executable (empty when its name can't be had).
Path AgentBesideHost();

// Reads the registry value "Agent" now.
AgentValue ReadAgentValue();
// Removes the registry value "Agent" while it still holds what was read (`read`: its type and
// bytes), compared on the key that the removal goes through just before it, so that a value
// written after the search read it (an installer registering the agent anew) stays; only one
// written between that comparison and the removal, two registry calls apart, can still go. True
// when the key could be opened or created.
bool ForgetAgentFolder(const AgentValue& read);

// The maker check of an executable, in detail; CheckAgentMaker is its verdict: 0 when the
// executable's string resource 103 is the maker tag, 9 otherwise.
struct MakerCheck {
    CandidateState state = CandidateState::NotAnImage;  // NotAnImage, NoMakerString, WrongMaker, Genuine
    WideString text;                                    // string 103, when there is one
};
MakerCheck InspectAgentMaker(const Path& path);
ResultCode CheckAgentMaker(const Path& path);

// The absolute-folder test the registry value must pass: a drive or a network path, with "\" or
// "/" as separators.
bool IsAbsoluteFolder(const WideString& folder);

}  // namespace quorvel

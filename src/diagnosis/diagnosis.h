// Diagnosis: why a host gets the answers it gets, from the same decision functions the exports
// use, changing nothing (qvctl doctor and qvctl's explanations ask here and nowhere else in the
// library). Not part of Quorvel.dll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_locator.h"
#include "settings/provisioning.h"
#include "settings/settings_file.h"
#include "status/status.h"
#include "userfolder/user_folder.h"
#include "util/export_values.h"
#include "util/path.h"
#include "util/platform.h"

namespace quorvel::diagnosis {

// The library's version ("1.4.0") and the maker tag its agents must carry.
std::string_view LibraryVersion();
WideString ExpectedMakerTag();

// --- The agent
// The locator's decision for the host at `host` (none: this process), as LocateAgent makes it;
// besides, the registry's candidate is read and examined also when an agent beside the host opened
// first and the locator never reads the value (valueConsulted false then).
AgentSearch DiagnoseAgent(const std::optional<Path>& host);

// The names of the rights in an access mask that the trust check asks about ("write data",
// "delete", ...), and "0x..." for any other bits.
std::vector<std::string> RightNames(std::uint32_t rights, bool folder);

// --- The settings file
struct KindReading {
    std::string kind;
    StatusReading reading;  // what GetStatus reports and whether it rewrites the kind
};
struct SettingsFindings {
    bool located = false;            // the paths could be had
    SettingsLocation location;
    Path folder;                     // the settings folder
    Path blockingFile;               // a plain file where the settings folder or one above belongs
    ProvisionPlan plan;              // the provisioning step the next call would carry out, and why
    // For an elevated host: what in the user's folder GetStatus and SetStatus refuse (they give
    // 5; nothing further is found through a refused folder).
    UserFolderRefusal refusal;
    // What the next GetStatus would work on, foreseen from the files as they are now.
    ResultCode result = SettingsFileUnavailable;
    bool storeFromStep = false;      // the step makes the store itself (the defaults, a refresh)
    std::vector<KindReading> kinds;  // every kind of that store, "settings" left out
    // The user's file as it is now.
    LoadOutcome userLoaded = LoadOutcome::Missing;
    ReadResult userRead = ReadResult::Missing;
    std::size_t size = 0;
    SettingsTextFindings text;
};
SettingsFindings DiagnoseSettings(const Path& host);

// How the reader takes a section line whose name no kind can have ("[]", "[a/b]"): the section
// its keys join, and what each of their keys then begins with ("b/"; empty for "[]").
struct SectionLineReading {
    std::string section;
    std::string keyPrefix;
};
SectionLineReading ReadSectionLine(std::string_view line);

// Any file read as the user's settings file is (the same reader and limits), changing nothing:
// for a file that an agent or a person wrote, before it takes the user's file's place.
struct SettingsFileCheck {
    LoadOutcome loaded = LoadOutcome::Missing;
    ReadResult read = ReadResult::Missing;
    std::size_t size = 0;
    SettingsTextFindings text;
    std::vector<KindReading> kinds;  // when loaded: every kind, "settings" left out
};
SettingsFileCheck CheckSettingsFile(const Path& file);

// Whether a save of the user's file as it reads now fits the size a settings file may have: one
// that reads may still be one that no save can write (LF line ends, which a save writes as CR LF,
// near the limit), so that every SetStatus gives 5 for good. Read without the lock, changing
// nothing.
struct SaveFindings {
    bool known = false;         // the user's file reads, so its save can be foreseen
    std::size_t savedSize = 0;  // the bytes a save of it would write
    bool fits = true;
};
SaveFindings DiagnoseSave();

// --- The settings lock
// The lock has two parts: the session's named mutex, then a byte-range lock on the lock file beside
// the settings file, which holds across sessions and machines.
struct LockFindings {
    WideString name;  // the mutex's; empty without a settings path
    platform::NamedLockState state = platform::NamedLockState::Unknown;
    std::uint32_t error = 0;  // for Unknown
    enum class FileState {
        Absent,   // no lock file yet: nobody has taken the lock from this folder
        Free,
        Held,     // another process, of this session or another, holds its range
        Folder,   // a folder stands at its name: no call can open it, so none can take the lock
        Unknown,  // it can't be opened or asked (fileError)
    };
    Path file;
    FileState fileState = FileState::Unknown;
    std::uint32_t fileError = 0;
    UserFolderRefusal refusal;  // for an elevated host: what it refuses of the lock file
    bool Held() const { return state == platform::NamedLockState::Held || fileState == FileState::Held; }
    // No call can take the lock while this lasts (not a holder who lets go), so every save fails.
    bool BlocksSaves() const;
};
// Whether another process holds the lock of the settings file now, asked with a wait of zero,
// without making the mutex or the lock file; a part taken is released at once.
LockFindings DiagnoseLock(const FileAt& settingsFile);

// --- The logs folder
struct LogsFindings {
    enum class State {
        Present,  // a folder
        Absent,   // GetLogDirectory would make it
        Blocked,  // a plain file stands at its path or at a folder above it
        Unknown,  // no path: the roaming folder is not reported, or the names don't fit
    };
    State state = State::Unknown;
    Path path;
    Path blockingFile;                          // for Blocked: the file in the way
    UserFolderRefusal refusal;                  // for an elevated host: what it refuses (result 6)
    ResultCode result = LogsFolderUnavailable;  // what GetLogDirectory would return
    bool listed = false;                        // the files below could be counted
    platform::FolderFiles files;                // the plain files directly in it
};
LogsFindings DiagnoseLogs();

// --- The calls of this process (qvctl's own), explained
// The settings lock of this user's file as it is now (for a caller about to wait for it).
LockFindings UserSettingsLock();

// Why GetStatus or SetStatus gave 5, as far as can be told now: the lock held by another process,
// no valid path, a file that is missing, held or denied, or text of another format. Read under the
// settings lock, never waiting for a held one.
struct UnavailableReason {
    enum class Why {
        Unexplained,       // nothing explains it: the file reads now
        NoSettingsPath,    // the roaming folder gives no valid settings path
        LockHeld,          // another process holds the settings lock (`lock` names it)
        LockUnusable,      // the lock can't be taken: `lock` says which part and why
        FileMissing,       // the settings file (`file`) is not there and could not be made
        FileUnreadable,    // its read gave `read`: Unreadable, Held or TooLarge
        OtherFormat,       // its bytes are no text of this format (`problem`)
        SaveTooLarge,      // it reads, but a save of it would be larger than a settings file may be (`save`)
        Refused,           // an elevated host refuses an object in the user's folder (`refusal`)
    };
    Why why = Why::Unexplained;
    Path file;
    LockFindings lock;
    ReadResult read = ReadResult::Read;
    TextProblem problem = TextProblem::None;
    UserFolderRefusal refusal;
    SaveFindings save;
};
UnavailableReason SettingsUnavailableReason();

// A kind's stored texts read under the settings lock (never waiting for a held one, never
// provisioning or rewriting): `readable` false when the lock is held or the file can't be read.
// Without a user's file yet, what the next call's provisioning would store (the seed's copy, or
// the defaults).
struct StoredKind {
    bool readable = false;
    bool lockHeld = false;
    std::string status;  // "status" as stored; empty when there is none
    std::string wakeUp;  // "wakeupdate" as stored
};
StoredKind ReadStoredKind(std::string_view kind);

// What the exports take: whether the settings file can hold the kind (else 1), the text stored for
// a status, and, for a hibernation of `days`, the wake-up text stored when it is no date (the
// special durations).
bool KindCanBeHeld(std::string_view kind);
std::string_view StatusName(std::int32_t status);
std::optional<std::string> SpecialWakeUpText(std::int32_t days);

}  // namespace quorvel::diagnosis

// The simulated machine's state and the helpers that its parts share: the file tree, the
// registry, modules and processes, clock and failure injection (one .cpp each). Nothing outside
// tests/support/sim includes this; tests use platform_sim.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/platform_sim.h"
#include "util/platform.h"

namespace quorvel::simwin {

using platform::WideChar;

// --- Text (text.cpp): UTF-8 <-> UTF-16 as CP_UTF8 without flags.
std::u16string DecodeUtf8(const char* bytes, std::size_t length);
std::string EncodeUtf8(const WideChar* wide, std::size_t length);
std::size_t WideLength(const WideChar* wide);
std::string Narrow(const WideChar* wide);
std::u16string Widen(const std::string& narrow);
std::string Lower(std::string text);

// --- Paths (paths.cpp), resolved as Win32 does before the file system sees them: either
// separator, repeated separators collapsed, "." and ".." applied, trailing periods and spaces
// dropped. A relative path (no drive, or a drive without a backslash after it, as "C:" or
// "C:x") is taken relative to the working folder when it is on that drive, else to the drive's
// root.
struct Path {
    std::uint32_t error = 0;  // 123 for a character no name may hold, 3 for the empty path
    bool relative = false;
    bool network = false;
    std::string root;  // "C:\" or "\\host\share"
    bool verbatim = false;  // written behind "\\?\": no name was trimmed
    std::vector<std::string> elements;

    std::string Spelling(std::size_t count) const {
        std::string text = root;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0 || network) text += '\\';
            text += elements[i];
        }
        return text;
    }
    std::string Spelling() const { return Spelling(elements.size()); }
    std::string Key(std::size_t count) const { return Lower(Spelling(count)); }
    std::string Key() const { return Key(elements.size()); }
};

// The text as written, no link followed (the controls of platform_sim.h name nodes so).
Path Resolve(std::string text);
// As the platform's calls take a path: every link on the way followed, the last name's too.
Path ResolveWide(const WideChar* wide);
// As an open of a reparse point itself takes it: the links on the way followed, not the last.
Path ResolveObjectWide(const WideChar* wide);
// Replaces each name that is a link, from the root on, by its target.
enum class LinkKind { None, Junction, FolderSymlink, FileSymlink };
Path FollowLinks(Path path, bool followLast);

// --- The machine (machine.cpp).
// A byte-range lock: through a file handle of the process under test, or of another process
// (handle 0).
struct RangeLock {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uintptr_t handle = 0;
    bool operator==(const RangeLock&) const = default;
};

// A write into a file's data (bytes at an offset), or a cut of its valid data to `offset` (a
// size that got smaller, journalled as record `record`).
struct DataChange {
    bool cut = false;
    std::uint64_t offset = 0;
    std::string bytes;
    std::uint64_t record = 0;
    bool operator==(const DataChange&) const = default;
};

// A name in the tree, with the file or folder it names. The names of one file (hard links) are
// nodes of their own with the same fileId; what they share is kept equal (hard_links.cpp).
struct Node {
    std::string spelling;
    bool folder = false;
    std::uint64_t fileId = 0;  // 0: the file's only name (and every folder's)
    std::string bytes;
    std::uint64_t creation = 0;
    std::uint64_t lastWrite = 0;
    bool denied = false;
    bool readOnly = false;  // FILE_ATTRIBUTE_READONLY: no writing, replacing or deleting it
    bool heldWithoutDeleteSharing = false;
    int heldWithoutSharing = 0;  // opens still refused; -1 until released
    // Held without sharing for heldMs out of every periodMs of the process's sleeps, from phaseMs.
    std::uint64_t heldMs = 0, periodMs = 0, phaseMs = 0;
    bool noNewFiles = false;     // a folder where files may be written but not created
    bool deletePending = false;  // goes when its last handle closes; opens of it fail with 5
    bool loadable = false;
    std::map<std::uint32_t, std::u16string> strings;
    std::uint32_t unelevatedAccess = sim::kAllFileAccess;  // what AccessCheck grants the linked token
    std::uint32_t descriptorError = 0;                     // GetFileSecurityW fails with it when set
    sim::Owner owner = sim::Owner::User;
    bool ownerRightsEntry = false;  // an OWNER RIGHTS entry stands for the owner's implicit rights
    LinkKind link = LinkKind::None;
    std::string linkTarget;  // an absolute path, for a link
    std::vector<RangeLock> rangeLocks;                     // byte-range locks on the file
    // Since the file's last flush (power_loss.cpp): the data on the disk then (nothing while
    // the disk holds `bytes`), and the writes and cuts since, in order.
    std::optional<std::string> onDisk;
    std::vector<DataChange> unflushed;
    // The size on the disk, only while a disk that may survive a power loss is being made.
    std::optional<std::uint64_t> sizeOnDisk;
};

// A change of the file system's metadata that NTFS journals, kept from the last flush on with
// what it replaced, so that a power loss can keep any prefix of them.
struct JournalRecord {
    enum class Kind { Made, Changed, Renamed, Deleted };
    Kind kind = Kind::Made;
    std::string key;       // the file or folder (Renamed: where it went)
    std::string from;      // Renamed: where it was
    std::string spelling;  // Renamed: its spelling there
    std::optional<Node> replaced;  // Deleted: the node; Renamed: the node it replaced, if any
    // Changed: the size, times and read-only attribute before.
    std::uint64_t size = 0, creation = 0, lastWrite = 0;
    bool readOnly = false;
};

struct PowerLoss;

// A named mutex's security descriptor, as far as the simulation reads one: the rights that allow
// entries grant by SID, and the mandatory label's level (no-write-up) with its integrity level
// (1 low, 2 medium, 3 high).
struct MutexSecurity {
    std::vector<std::pair<std::string, std::uint32_t>> allowed;
    int label = 2;
    bool noWriteUp = true;
};

// A named mutex: it exists while a handle is open on it, here or in another process.
struct NamedMutex {
    MutexSecurity security;
    int handles = 0;             // of the process under test
    int handlesElsewhere = 0;    // of other processes
};

struct RegistryHandle {
    std::string key;  // lowercase, "" for the user's root
    std::uint32_t access = 0;
};

// A file handle of the process under test, by its value.
struct FileHandleState {
    std::string key;  // the node's key; follows the file when it is renamed
    std::uint32_t access = 0;
    std::uint32_t share = 0;
    std::uint64_t position = 0;
};

struct Failure {
    std::uint32_t error = 0;
    int remaining = 0;
};

struct Machine {
    std::map<std::string, Node> nodes;  // by lowercase resolved path
    std::string hostExecutable;
    std::string roamingFolder;
    std::string currentFolder;  // the process's working folder, "C:\" at first
    std::int64_t clock = 0;

    std::map<std::string, std::map<std::string, std::vector<std::uint8_t>>> registry;
    std::map<std::string, std::map<std::string, std::uint32_t>> registryTypes;  // REG_SZ when absent
    std::map<std::uintptr_t, RegistryHandle> registryHandles;
    std::map<std::uintptr_t, std::map<std::uint32_t, std::u16string>> modules;
    std::set<std::uintptr_t> locks;                      // named locks waited for and not released
    std::map<std::uintptr_t, std::u16string> openLocks;  // named locks opened and not closed, by handle
    std::set<std::u16string> locksHeldElsewhere;         // by name, held by another process
    std::map<std::u16string, NamedMutex> mutexes;        // by name, while open anywhere
    std::map<std::uintptr_t, MutexSecurity> descriptors; // made and not freed
    int rangeLocksTaken = 0;                             // LockFileRange successes
    std::uintptr_t nextHandle = 0x1000;
    platform::ElevationType elevation = platform::ElevationType::Default;
    bool linkedToken = false;
    std::set<std::uintptr_t> openTokens;  // linked tokens opened and not closed
    // Each file with more than one name: what its names showed when a call last ended.
    std::map<std::uint64_t, Node> hardLinks;
    std::uint64_t lastFileId = 0;

    std::vector<sim::ProcessStart> processStarts;
    std::map<sim::Op, Failure> failures;
    std::map<sim::Op, std::vector<std::function<void()>>> hooks;
    std::map<int, std::vector<std::function<void()>>> beforeCalls;  // by primitive call number
    std::map<sim::Op, int> calls;
    std::map<std::uintptr_t, FileHandleState> files;
    std::optional<std::size_t> writeFailsAfter;  // bytes the disk still takes
    std::uint64_t sleptMs = 0;

    // Every primitive call, numbered from 1 since Reset: the N-th may fail, or kill the process.
    int primitiveCalls = 0;
    int failAtCall = 0;
    std::uint32_t failAtCallError = 0;
    int killAtCall = 0;
    bool killed = false;  // every call fails and changes nothing until Revive
    // The running process's id: each Reset, Revive and restart starts another process, with an id
    // no earlier one of this program had.
    std::uint32_t processId = 0;
    std::vector<sim::Op> callOps;  // the operation of each numbered call, from call 1

    // What has not reached the disk yet (power_loss.cpp): the metadata changes since the last
    // flush, in order; each file's unflushed data is in its Node.
    std::vector<JournalRecord> journal;
    std::uint64_t journalled = 0;  // records that reached the disk before those in `journal`
    int losePowerAtCall = 0;
    std::shared_ptr<const PowerLoss> powerLoss;  // since the power was lost, until a restart
};

// The machine when its power went, and the disks that may have survived it.
struct PowerLoss {
    Machine machine;
    std::vector<std::map<std::string, Node>> disks;
};

std::recursive_mutex& MachineMutex();
Machine& TheMachine();
// The id of a process started now.
std::uint32_t NextProcessId();
// Held by every call into the simulated Windows for as long as it runs; it also marks the
// thread as inside the simulation (sim::InsideSimulatedWindows).
class Lock {
public:
    explicit Lock(std::recursive_mutex& mutex);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::lock_guard<std::recursive_mutex> guard_;
};

void* NewHandle();
std::uintptr_t HandleValue(void* handle);
std::uint64_t Now();  // the clock as a FILETIME

// Every operation starts here, the one place every primitive call passes: counts the call,
// runs the hooks waiting for it, and tells whether an injected failure takes this call, with its
// error code (the operation's row in platform_sim.h when the failure was injected without one).
// A call that kills the process, and every call after it, fails (with 5).
bool Failing(sim::Op op, std::uint32_t& error);
bool Failing(sim::Op op);
// For the calls that Windows does not fail (a close, a free, a release): counts the call as
// Failing does, and tells whether the process is gone (killed there or before), when the call
// does nothing.
bool Gone(sim::Op op);
// The handle-closing end of a killed process: its file handles close (delete-pending files
// vanish), its named locks are abandoned, its registry keys, tokens and modules go.
void EndProcess();

// --- What reaches the disk (power_loss.cpp). NTFS journals metadata and writes its journal in
// order; data goes to the disk whenever the cache writes it, by sectors, until a flush. The
// primitives report each change here.
void RecordMade(const std::string& key);
// Before a file's size, times or read-only attribute change.
void RecordChanged(const std::string& key, const Node& before);
void RecordRenamed(const std::string& from, const std::string& to, const std::optional<Node>& replaced,
                   const std::string& spelling);
// Removes the node at `key` from the tree.
void EraseNode(const std::string& key);
// A primitive writes `size` bytes into the file at `offset`, or cuts it to `size` bytes (after
// RecordChanged).
void RecordWrite(Node& node, std::uint64_t offset, const void* bytes, std::size_t size);
void RecordCut(Node& node, std::uint64_t size);
// FlushFileBuffers: the file's data is on the disk, and so is the journal up to now (a flush
// forces the log to the file's last change, here with every change before it).
void Flushed(Node& node);
// A control of the tests changed the tree: the stage is the disk as it stands, whole.
void Settle();
// The power goes now, before the current call does its work: the disks that may survive are
// kept, and the machine stops as a killed process does.
void LosePower();

// --- Named mutexes (named_locks.cpp).
// The SIDs of the process's token, and its integrity level (as MutexSecurity::label).
constexpr const char* kUserSid = "S-1-5-21-3623811015-3361044348-30300820-1013";
constexpr const char* kAdministratorsSid = "S-1-5-32-544";
constexpr const char* kSystemSid = "S-1-5-18";
// What a token of `elevation` is granted on a mutex with `security`: the allow entries of its
// SIDs, less the write rights when the label is above the token's level.
std::uint32_t MutexAccess(const MutexSecurity& security, platform::ElevationType elevation);
// The descriptor a mutex gets without one: from the creator's token.
MutexSecurity DefaultMutexSecurity(platform::ElevationType elevation);
// The process's handles on named mutexes close (at its end): mutexes open nowhere else go.
void CloseProcessNamedLocks();

// --- Nodes of the file tree (paths.cpp).
Node* Find(const std::string& key);
Node* Find(const Path& path);
Node* FindByText(const std::string& path);
bool ParentIsFolder(const Path& path);
// The error of a path that names nothing: 2 when only the last element is missing, 3 when a
// folder on the way is (53 for a missing network share).
std::uint32_t MissingError(const Path& path);
Node& MakeNode(const Path& path, std::size_t count, bool folder);
void MakeParents(const Path& path);
void MakeFolderUnlocked(const std::string& path);
void RemoveTree(const std::string& key);
// Copies `text` with its terminator into a buffer of `size` units; false when it does not fit.
bool CopyOut(const std::u16string& text, WideChar* buffer, std::size_t size);

// Without long-path support, Windows makes or opens no file whose path and terminator exceed
// MAX_PATH (file_tree.cpp).
bool FitsMaxPath(const std::string& spelling);
// One attempt to open the file, refused while another process holds it without sharing.
bool RefusedByHolder(Node& node);
// The error of a new open of an existing file by access and sharing, 0 when none: another
// process's hold, then this process's own handles (file_handles.cpp).
std::uint32_t SharingError(Node& node, const std::string& key, std::uint32_t access, std::uint32_t share);

// The folder of an executable's path ("" when it has none).
std::string HostFolderOf(const std::string& executable);

// Moves the node at `from` and everything below it to `to`, spelled `spelling` there (paths.cpp).
void MoveNodes(std::map<std::string, Node>& nodes, const std::string& from, const std::string& to,
               const std::string& spelling);
// The same in the machine's tree: the process's handles open on them follow.
void MoveTree(const std::string& from, const std::string& to, const std::string& spelling);
// A name directly in a folder: its key from the folder's key, its spelling from the folder's.
std::string KeyIn(const std::string& folder, const std::string& name);
std::string SpellingIn(const std::string& folder, const std::string& name);

// --- Rights (security.cpp). The specific rights of a file or folder that `access` holds, its
// generic rights mapped as the file generic mapping maps them (GENERIC_READ: FILE_GENERIC_READ...).
std::uint32_t FileRights(std::uint32_t access);
constexpr std::uint32_t kReadData = 0x0001u;        // FILE_READ_DATA, FILE_LIST_DIRECTORY
constexpr std::uint32_t kWriteData = 0x0002u;       // FILE_WRITE_DATA, FILE_ADD_FILE
constexpr std::uint32_t kAppendData = 0x0004u;      // FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY
constexpr std::uint32_t kExecute = 0x0020u;         // FILE_EXECUTE, FILE_TRAVERSE
constexpr std::uint32_t kWriteAttributes = 0x0100u;  // FILE_WRITE_ATTRIBUTES

// --- The process's file handles (file_handles.cpp).
FileHandleState* HandleOf(platform::FileHandle file);
// The handles of this process open on the file at `key`, through any of its names.
std::vector<const FileHandleState*> HandlesOnFile(const std::string& key);
// What another process can't do to the name at `key` for this process's handles: rename it
// away while one of them shares no deleting (or another process holds the file so), or replace
// or remove it, or anything below it, while any of them is open.
bool HeldAgainstMove(const std::string& key);
bool HeldAgainstRemoval(const std::string& key);
// The error of a rename through `renaming` over the existing `node` at `key`, 0 when none.
std::uint32_t ReplaceError(Node& node, const std::string& key, platform::FileHandle renaming);
// A rename of the name at `from` to `to`, spelled `spelling` there, over `replaced` when a file
// stood there, journalled; what is below it moves with it, and the handles open on them follow.
void Rename(const std::string& from, const std::string& to, const std::string& spelling,
            const std::optional<Node>& replaced);

// --- Objects (objects.cpp): a node's FILE_ATTRIBUTE_* flags.
std::uint32_t AttributesOf(const Node& node);

// --- Hard links (hard_links.cpp).
// How many names the file at `key` has (0: nothing there).
int NameCountOf(const std::string& key);
// Every name of a file shows what the call that just ended changed through one of them.
void SyncHardLinks();

}  // namespace quorvel::simwin

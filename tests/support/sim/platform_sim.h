// Control of the simulated Windows that the native build links in place of the real platform.
// Tests set the stage here (files, folders, registry, resources, clock, failures) and read back
// what the library did. All paths are UTF-8 Windows paths ("C:\Users\me\x.txt"); they are
// compared without regard to ASCII letter case, and "/" and "\" are the same separator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::sim {

// Back to the initial state: an empty tree holding only the folders "C:\", the host folder and
// the roaming folder; an empty registry; no resources; no failures; no process starts; the
// host executable "C:\Program Files\Host\host.exe"; the working folder "C:\"; the roaming
// folder "C:\Users\user\AppData\Roaming"; the clock at 2026-03-10 12:00:00 UTC.
void Reset();

// --- Host, roaming folder, clock.
void SetHostExecutable(const std::string& path);
void SetRoamingFolder(const std::string& path);
// The process's working folder, which relative paths and "C:" name ("C:\" at first).
void SetCurrentFolder(const std::string& path);
// Seconds since 1970. Files written afterwards get FILETIMEs from this clock.
void SetClock(std::int64_t unixSeconds);
std::int64_t Clock();
// The FILETIME of a Unix time.
std::uint64_t FileTimeOf(std::int64_t unixSeconds);

// --- File tree. Making a file or folder makes its missing parent folders too. The controls that
// change the tree write the disk as they go: what they make, and everything before them, is on
// the disk (see LosePowerAtCall).
void MakeFolder(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadFile(const std::string& path);  // nullopt: no such file
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
void Remove(const std::string& path);  // a file, or a folder with everything below it
void SetFileTimes(const std::string& path, std::uint64_t creation, std::uint64_t lastWrite);
std::uint64_t CreationTime(const std::string& path);
std::uint64_t LastWriteTime(const std::string& path);
// Every path in the tree, in its stored spelling (for tests that look for stray files).
std::vector<std::string> ListTree();
// FILE_ATTRIBUTE_READONLY: opens for writing, replacing it by a rename, marking it for deletion
// and deleting it fail with 5; copies keep it.
void SetReadOnly(const std::string& path, bool readOnly = true);
bool IsReadOnly(const std::string& path);
// Access denied: attribute queries fail with 5, and so do opens, renames over it and deletions.
void DenyAccess(const std::string& path, bool denied = true);
// Another process holds the file open for reading, sharing reading and writing but not deleting
// (a C runtime stream): opens that ask for DELETE access or share no reading fail with 32, and so
// does every rename over it and its deletion.
void HoldOpenWithoutDeleteSharing(const std::string& path, bool held = true);
// Another process holds the file open sharing nothing (a virus scanner, an editor): the next
// `opens` attempts to open it, rename over it or delete it fail with a sharing violation (also
// copies from it and CanOpenForReading), then it lets go; -1 holds it until this is called again.
void HoldOpenWithoutSharing(const std::string& path, int opens = -1);
// The same for `heldMs` out of every `periodMs` (a scanner's pattern), on the clock of the
// process's sleeps (SleptMilliseconds), starting `phaseMs` into the period; a period of 0 ends it.
void HoldOpenWithoutSharingAtTimes(const std::string& path, std::uint64_t heldMs, std::uint64_t periodMs,
                                   std::uint64_t phaseMs = 0);
// The user may write the files in this folder but not create new ones there (creating gives 5),
// and an access check grants the unelevated half no FILE_ADD_FILE there either.
void DenyCreatingFiles(const std::string& folder, bool denied = true);
// The disk takes `bytes` more bytes: the write that would go beyond them writes up to them and
// fails with a full disk (112). The writes after that failure go through.
void FailWriteAfter(std::size_t bytes);
// As on Windows without long-path support, files are opened, made, renamed to or copied to only
// at paths of at most 259 characters (MAX_PATH with its terminator); longer ones give 3. (The tree
// itself may hold longer paths.) A name opened or made relative to a held folder has no such limit,
// as for every NT call: only the name's own, 255 characters (123 beyond).

// File handles of the process open now.
int OpenFileCount();
// The milliseconds the process asked to sleep, or waited in vain for a named lock, since Reset
// (nothing waits: the clock stays). MillisecondsSinceStart tells this time.
std::uint64_t SleptMilliseconds();

// --- Modules. A file is a loadable module only once marked so; its string resources are
// UTF-16 text by id.
void MarkLoadableModule(const std::string& path, bool loadable = true);
void SetStringResource(const std::string& path, std::uint32_t id, const std::u16string& text);
// How many modules are mapped now (LoadImageResources without FreeImageResources).
int LoadedModuleCount();

// --- Registry of the current user: values by subkey and name, raw bytes.
// `type` is what a query reports as the value's type (REG_SZ 1, REG_EXPAND_SZ 2, REG_BINARY 3...).
void SetRegistryValue(const std::string& subKey, const std::string& name,
                      const std::vector<std::uint8_t>& data, std::uint32_t type = 1);
void SetRegistryText(const std::string& subKey, const std::string& name, const std::u16string& text);
std::optional<std::vector<std::uint8_t>> RegistryValue(const std::string& subKey,
                                                       const std::string& name);
bool RegistryKeyExists(const std::string& subKey);
// Keys opened and not yet closed.
int OpenRegistryKeyCount();

// --- Process starts, in order.
struct ProcessStart {
    std::u16string commandLine;  // as passed, without its terminator
    // Whether a handle of this process was open on the image (the command line's first,
    // quoted, path, links followed) when it started, sharing neither writing nor deleting.
    bool imageHeld = false;
};
const std::vector<ProcessStart>& ProcessStarts();

// TOKEN_ELEVATION_TYPE of the process token (security.cpp).
enum class Elevation { Default = 1, Full = 2, Limited = 3 };

// --- Named locks: waited for and not yet released; opened and not yet closed.
int HeldLockCount();
int OpenLockCount();
// Another process holds the named lock of that name now: ProbeNamedLock sees it held, and a wait
// for it runs out (after its timeout, on the clock of SleptMilliseconds).
void HoldNamedLockElsewhere(const std::u16string& name, bool held = true);
// A mutex exists while a handle is open on it. Opening an existing one checks the process's
// token against its descriptor (named_locks.cpp): the token holds the user's SID, and with
// Elevation::Full also Administrators, at high integrity (else medium); a mutex made without a
// descriptor gets the creator token's default: Administrators and SYSTEM at high integrity from
// an elevated token, the user and SYSTEM at medium from the others.
// The process's open mutexes stay open in another process of the user that lives on (an
// elevated host keeping the library loaded) while the test goes on as a new process of the
// same program: the handles are no longer this process's (closing them does nothing).
void HandOverNamedLocks();
// Another process of the user with a token of `creator` made the mutex without a descriptor and
// keeps it open.
void MakeNamedLockElsewhere(const std::u16string& name, Elevation creator);
// MUTEX_ALL_ACCESS: what CreateMutexW asks for when the mutex exists already, and what a
// descriptor's "GA" grants.
constexpr std::uint32_t kMutexAllAccess = 0x001F0001u;
// Whether a process of the user with a token of `elevation` would open the existing mutex with
// `access` (platform::kMutexWaitAndRelease, or kMutexAllAccess as CreateMutexW asks).
bool NamedLockOpensFor(const std::u16string& name, Elevation elevation, std::uint32_t access);
// Security descriptors made and not yet freed.
int OpenDescriptorCount();

// --- Byte-range locks (LockFileRange), by the process under test's handles: held now, and
// taken since Reset.
int HeldFileRangeCount();
int FileRangeLocksTaken();
// Another process holds (or lets go of) an exclusive lock of that range of the file.
void HoldFileRangeElsewhere(const std::string& path, std::uint64_t offset, std::uint64_t length,
                            bool held = true);

// --- The process token and file security (security.cpp). At Reset the process has no split
// token (TokenElevationTypeDefault, no linked token), and every file and folder lets the
// unelevated half do anything (as a user's own files do).
void SetElevation(Elevation type, bool linkedToken);
// What AccessCheck grants the unelevated half on that file or folder (FILE_ALL_ACCESS at first):
// file rights, a folder's among them (FILE_LIST_DIRECTORY, FILE_ADD_FILE, ...); generic rights,
// granted here or asked for, count as the file rights they map to.
constexpr std::uint32_t kAllFileAccess = 0x1F01FF;
void SetUnelevatedAccess(const std::string& path, std::uint32_t granted);
// GetFileSecurityW on that file or folder fails with `error` (0: it succeeds again).
void FailSecurityDescriptor(const std::string& path, std::uint32_t error = 5);
// Linked tokens opened and not yet closed.
int OpenTokenCount();
// Who owns a file or folder: the user at first, as for everything the user makes. An owner is
// granted READ_CONTROL and WRITE_DAC besides what SetUnelevatedAccess grants, unless the object
// carries an OWNER RIGHTS entry, which then grants the owner what it says (nothing more here).
enum class Owner { User, Administrators, System, TrustedInstaller, OtherUser };
void SetOwner(const std::string& path, Owner owner);
void SetOwnerRightsEntry(const std::string& path, bool present = true);

// --- Links: a junction or a symbolic link at `path` (made with its missing parents; whatever
// stood there goes) to the absolute path `target`, which need not exist. Every call follows it,
// but an open of it as an object (OpenObject) and the controls here, which name it. A junction
// and a folder's symbolic link are folders with FILE_ATTRIBUTE_REPARSE_POINT, a file's symbolic
// link a file with it. Making one again at the same path retargets it. Names opened relative to
// a handle on a folder's link itself (OpenInFolder) reach its target.
enum class Link { Junction, FolderSymlink, FileSymlink };
void MakeLink(const std::string& path, const std::string& target, Link kind);

// --- What another, unelevated process of the same user does while the process under test works
// (the swap sweep). Each respects the process under test's handles as Windows does: what one of
// them holds open without delete sharing can't be renamed away, replaced or removed, and the
// control then changes nothing and gives false.
// Renames what stands at `path` away (to "<path>.moved", when anything stands there) and puts a
// link of `kind` to `target` at its name: true when the link stands there now. Only the object a
// handle is open on is held so: a folder with something open below it moves, the handles with it.
// Whatever stood at "<path>.moved" goes, unless a handle here is open on it or below it.
bool SwapForLink(const std::string& path, const std::string& target, Link kind);
// `path` becomes a second name of the existing file `existing` (whatever stood at `path` goes):
// one file, written, read and queried through either name, with one owner, one set of rights
// and a count of two names; removing or renaming over one name leaves the other.
bool MakeHardLink(const std::string& path, const std::string& existing);
// How many names the file at `path` has (0: nothing there).
int NameCount(const std::string& path);
// Runs `action` once, just before primitive call `number` (PrimitiveCallCount's numbering) does
// its work: another process acting at that moment.
void BeforeCall(int number, std::function<void()> action);

// --- Failure injection and hooks, per operation.
// Every operation of the simulated Windows, one row each: its name, and the error a real Windows
// gives most often where the call fails (what a failure injected without a code reports, as last
// error, status or HRESULT-free result), 0 for the calls that Windows does not fail here (closing
// or freeing a valid handle, releasing a mutex the thread owns, the process id, a sleep, the local
// time of the present): the sweep kills the process at those but fails none of them.
#define QUORVEL_SIM_OPERATIONS(X)                                                                     \
    X(WideToUtf8, 122)          /* ERROR_INSUFFICIENT_BUFFER */                                       \
    X(Utf8ToWide, 122)                                                                                \
    X(HostModuleFileName, 122)                                                                        \
    X(RoamingAppDataFolder, 5)                                                                        \
    X(AppendPath, 206)          /* ERROR_FILENAME_EXCED_RANGE: the joined path does not fit */        \
    X(CreateDirectoryTree, 5)                                                                         \
    X(QueryFileTimes, 5)                                                                              \
    X(QueryFileAttributes, 5)                                                                         \
    X(SetFileAttributes, 5)                                                                           \
    X(CopyFile, 5)                                                                                    \
    X(OpenForReading, 5)                                                                              \
    X(CreateFile, 32)           /* OpenFileHandle, whatever its disposition */                        \
    X(ReadFile, 33)                                                                                   \
    X(WriteFile, 112)                                                                                 \
    X(FlushFile, 112)                                                                                 \
    X(FileSize, 5)                                                                                    \
    X(SetFilePosition, 5)                                                                             \
    X(SetFileEnd, 112)                                                                                \
    X(SetDeletePending, 5)                                                                            \
    X(RenameFile, 32)                                                                                 \
    X(CloseFile, 0)                                                                                   \
    X(DeleteFile, 32)                                                                                 \
    X(ListFolder, 5)                                                                                  \
    X(FolderFiles, 5)           /* CountFolderFiles */                                                \
    X(CurrentProcessId, 0)                                                                            \
    X(Sleep, 0)                                                                                       \
    X(AcquireProcessLock, 0)                                                                          \
    X(ReleaseProcessLock, 0)                                                                          \
    X(OpenLock, 5)              /* opening (creating) a named lock */                                 \
    X(AcquireLock, 258)         /* waiting for it: a failure is a timeout (WAIT_TIMEOUT) */           \
    X(ReleaseLock, 0)                                                                                 \
    X(CloseLock, 0)                                                                                   \
    X(ProbeLock, 5)             /* ProbeNamedLock: the mutex can't be opened to ask */                \
    X(UserSid, 5)               /* the token's user as a SID string */                                \
    X(Descriptor, 5)            /* a security descriptor from its SDDL text */                        \
    X(FreeDescriptor, 0)                                                                              \
    X(LockRange, 33)            /* a byte-range lock of a file: another lock overlaps it */           \
    X(UnlockRange, 158)         /* ERROR_NOT_LOCKED */                                                \
    X(OpenCurrentUser, 5)                                                                             \
    X(OpenKey, 5)                                                                                     \
    X(CreateKey, 5)                                                                                   \
    X(QueryValue, 5)                                                                                  \
    X(DeleteValue, 5)                                                                                 \
    X(CloseKey, 0)                                                                                    \
    X(LoadModule, 5)                                                                                  \
    X(LoadString, 1814)         /* ERROR_RESOURCE_NAME_NOT_FOUND */                                   \
    X(FreeModule, 0)                                                                                  \
    X(CreateProcess, 5)                                                                               \
    X(LocalTime, 0)                                                                                   \
    X(ElevationType, 5)         /* the token's elevation type can't be asked */                       \
    X(LinkedToken, 5)           /* the linked token can't be had (a step fails) */                    \
    X(CloseToken, 0)                                                                                  \
    X(OpenObject, 32)                                                                                 \
    X(ObjectAttributes, 5)                                                                            \
    X(FinalPath, 5)                                                                                   \
    X(ObjectOwner, 5)                                                                                 \
    X(ObjectAccess, 5)                                                                                \
    X(FullPathName, 5)                                                                                \
    X(OpenInFolder, 32)         /* a name opened or made relative to a held folder */                 \
    X(RenameInFolder, 32)                                                                             \
    X(ListFolderNames, 5)                                                                             \
    X(ObjectInformation, 5)                                                                           \
    X(SetLastWriteTime, 5)

enum class Op {
#define QUORVEL_SIM_OPERATION(name, error) name,
    QUORVEL_SIM_OPERATIONS(QUORVEL_SIM_OPERATION)
#undef QUORVEL_SIM_OPERATION
};
// The next `count` calls of `op` fail; `error` is the error code they report where the
// operation reports one (last error, HRESULT-free result of SHCreateDirectoryExW, registry
// status), 0 for the row's. A count of -1 fails every call until Reset.
void Fail(Op op, std::uint32_t error = 0, int count = 1);
// Runs `action` once, just before the next call of `op` does its work (for races: another
// process making a file in between).
void Before(Op op, std::function<void()> action);
// How many times `op` was called since Reset.
int CallCount(Op op);

// --- Every primitive call, numbered from 1 since Reset (the calls above that go through one
// place: every platform call but the pure ones, as CompareFileTimes and CurrentTime).
int PrimitiveCallCount();
// Call `number` fails with `error`, or, without one, with its operation's row.
void FailCall(int number, std::uint32_t error = 0);
// The process is killed at call `number`, before it does its work (but for a copy, which has
// made its target then, empty): its file handles close as Windows closes them (delete-pending
// files vanish), its named locks are abandoned, and every call after it fails and changes
// nothing, as if nothing ran any more, until Revive.
void KillAtCall(int number);
bool Killed();
// A new process of the same program: calls work again (what the killed one left stays).
void Revive();
// The running process's id, as CurrentProcessId gives it (this call is not counted).
std::uint32_t ProcessId();
// The power goes at call `number`, before it does its work: every process ends, and every call
// after it fails and changes nothing, as after a kill, until RestartAfterPowerLoss. What survives
// on the disk (power_loss.cpp says how it is modelled): the metadata changes since the last
// flush (files and folders made, sizes, times and the read-only attribute, renames, deletions)
// as journalled, in order, any prefix of them; the data written or copied since its file's last
// FlushFile all, none, or every other 512-byte sector of it; zeros where a size on the disk
// reaches past its data.
void LosePowerAtCall(int number);
void LosePower();  // now, between calls
bool PowerLost();  // since the power went, until a restart
// The different disks that may have survived the last power loss, and a boot with one of them
// (0 to PowerLossDisks() - 1; any of them, as often as asked): the machine as the power left it,
// with that disk and no process, handle, hold, lock or injected failure.
int PowerLossDisks();
void RestartAfterPowerLoss(int disk);
// The operation of call `number` (from 1, at most PrimitiveCallCount()), and its row's name and
// error, for reports and sweeps.
Op PrimitiveCallOp(int number);
const char* OpName(Op op);
std::uint32_t DefaultError(Op op);
// Whether a real Windows fails calls of `op` at all (its row's error is not 0).
bool WindowsFails(Op op);
// Whether the calling thread is inside a call of the simulated Windows now: a test's failing
// allocator spares the simulation's own allocations, as a system call reports an error instead.
bool InsideSimulatedWindows();

}  // namespace quorvel::sim

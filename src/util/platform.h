// The only door to the operating system. platform_win32.cpp carries these out with the Windows
// API; the native build links a simulated Windows (tests/support/sim) in its place, so nothing
// above this header meets a Windows type. Paths and other wide text are UTF-16, NUL-terminated.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace quorvel::platform {

using WideChar = char16_t;

// MAX_PATH: the size, in wide characters with the terminator, of every path buffer.
constexpr std::uint32_t kMaxPath = 260;

// Windows error codes that the logic looks at.
enum ErrorCode : std::uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidDrive = 15,
    kErrorNotReady = 21,
    kErrorSharingViolation = 32,
    kErrorLockViolation = 33,
    kErrorBadNetPath = 53,
    kErrorBadNetName = 67,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorInvalidName = 123,
    kErrorNotLocked = 158,
    kErrorBadPathname = 161,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
    kErrorUserMappedFile = 1224,
};

// --- Text conversion: WideCharToMultiByte / MultiByteToWideChar with CP_UTF8 and no flags.
// Same contract as those calls: a length of -1 means NUL-terminated input (the terminator is
// then converted and counted too); an outSize of 0 asks for the size; 0 is failure.
int WideToUtf8(const WideChar* wide, int wideLength, char* out, int outSize);
int Utf8ToWide(const char* bytes, int byteLength, WideChar* out, int outSize);

// --- The host process's executable: GetModuleFileNameW(nullptr, buffer, size).
// Returns the number of characters written without the terminator; 0 is failure.
std::uint32_t HostModuleFileName(WideChar* buffer, std::uint32_t size);

// --- Shell folders.
// SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
// buffer); buffer holds kMaxPath characters. True only for S_OK. Without `createWhenMissing`,
// CSIDL_FLAG_CREATE is left out: a missing roaming folder is not made (and the call fails).
bool RoamingAppDataFolder(WideChar* buffer, bool createWhenMissing = true);
// PathAppendW(buffer, more): one backslash joins them; buffer holds kMaxPath characters.
// False when the joined path does not fit.
bool AppendPath(WideChar* buffer, const WideChar* more);
// SHCreateDirectoryExW(nullptr, path, nullptr): makes every missing level; 0 is success.
int CreateDirectoryTree(const WideChar* path);

// --- File-system queries.
// FILETIME values as 64-bit counts of 100 ns since 1601.
struct FileTimes {
    std::uint64_t creation = 0;
    std::uint64_t lastWrite = 0;
};
// GetFileAttributesExW(path, GetFileExInfoStandard, ...). False with GetLastError when the query
// fails.
bool QueryFileTimes(const WideChar* path, FileTimes& times, std::uint32_t& lastError);
// CompareFileTime: 1 when first is later, 0 when equal, -1 when earlier.
int CompareFileTimes(std::uint64_t first, std::uint64_t second);
// GetFileAttributesW(path): true when attributes came back; otherwise false with GetLastError.
bool QueryFileAttributes(const WideChar* path, std::uint32_t& lastError);
// GetFileAttributesW(path) with FILE_ATTRIBUTE_DIRECTORY set: a folder is there now.
bool IsFolder(const WideChar* path);
// GetFileAttributesW(path), then, when FILE_ATTRIBUTE_READONLY is set, SetFileAttributesW(path,
// the attributes without it; FILE_ATTRIBUTE_NORMAL when none is left): true when the file or
// folder is not read-only (any more); otherwise false with GetLastError.
bool ClearReadOnlyAttribute(const WideChar* path, std::uint32_t& lastError);
// CopyFileW(source, target, TRUE): true when copied; otherwise false with GetLastError. The copy
// keeps the source's last-write time and attributes (FILE_ATTRIBUTE_READONLY among them).
bool CopyFileFailIfExists(const WideChar* source, const WideChar* target, std::uint32_t& lastError);
// CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING)
// and CloseHandle at once: true when the file opened; otherwise false with GetLastError. A folder
// never opens (5).
bool CanOpenForReading(const WideChar* path, std::uint32_t& lastError);

// The plain files directly in a folder (FindFirstFileW over "<folder>\\*"): how many and their
// total size in bytes. False with GetLastError when the folder can't be listed.
struct FolderFiles {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
};
bool CountFolderFiles(const WideChar* folder, FolderFiles& files, std::uint32_t& lastError);

// --- Files through handles, as the whole-file read and save above this header use them.
// Each call returns true on success; on failure it is false with GetLastError in `lastError`.
using FileHandle = void*;
// Access rights (GENERIC_READ, GENERIC_WRITE, DELETE), sharing modes (FILE_SHARE_*) and
// creation dispositions of CreateFileW.
constexpr std::uint32_t kGenericRead = 0x80000000u;
constexpr std::uint32_t kGenericWrite = 0x40000000u;
constexpr std::uint32_t kDeleteAccess = 0x00010000u;
constexpr std::uint32_t kShareRead = 0x1, kShareWrite = 0x2, kShareDelete = 0x4;
constexpr std::uint32_t kShareAll = kShareRead | kShareWrite | kShareDelete;
enum Disposition : std::uint32_t {
    kCreateNew = 1,     // fails with 80 when the file exists
    kCreateAlways = 2,  // an existing file is cut to 0 bytes
    kOpenExisting = 3,  // fails with 2 (or 3 for a missing folder on the way) when absent
    kOpenAlways = 4,
};
// CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr). A
// second open that conflicts with the access or sharing of a handle open on the file fails with
// 32; a file carrying the delete-pending mark, a folder, or access the user lacks gives 5.
bool OpenFileHandle(const WideChar* path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t disposition, FileHandle& file, std::uint32_t& lastError);
// ReadFile(file, buffer, size, &read, nullptr): from the file pointer, which moves on by `read`;
// `read` is 0 at the end of the file.
bool ReadFromFile(FileHandle file, void* buffer, std::uint32_t size, std::uint32_t& read,
                  std::uint32_t& lastError);
// WriteFile(file, bytes, size, &written, nullptr): at the file pointer, which moves on by
// `written`. A full disk (112) may come after part of the bytes went in.
bool WriteToFile(FileHandle file, const void* bytes, std::uint32_t size, std::uint32_t& written,
                 std::uint32_t& lastError);
// FlushFileBuffers(file).
bool FlushFile(FileHandle file, std::uint32_t& lastError);
// GetFileSizeEx(file, &size).
bool QueryFileSize(FileHandle file, std::uint64_t& size, std::uint32_t& lastError);
// SetFilePointerEx(file, offset, nullptr, FILE_BEGIN).
bool SetFilePosition(FileHandle file, std::uint64_t offset, std::uint32_t& lastError);
// SetEndOfFile(file): the file ends at its pointer. Refused (1224) while another process maps
// the file and the cut would shorten it.
bool SetFileEnd(FileHandle file, std::uint32_t& lastError);
// SetFileInformationByHandle(file, FileDispositionInfo, {DeleteFile = pending}): while the mark
// is set, the file disappears when its last handle is closed (also when its process is killed),
// and no new open of it succeeds (5; Wine lets it open). Needs a handle with DELETE access.
bool SetDeletePending(FileHandle file, bool pending, std::uint32_t& lastError);
// SetFileInformationByHandle(file, FileRenameInfo, {ReplaceIfExists = TRUE, RootDirectory =
// nullptr, FileName = target}): the file moves to `target` (on the same volume), replacing a file
// there. Needs a handle with DELETE access (else 5; Wine does not check). Refused while another
// handle has the target open: 32 when that handle does not share deleting, else 5 (Windows;
// Wine may refuse with 5 either way). A symbolic link at `target` is replaced itself.
bool RenameFileOver(FileHandle file, const WideChar* target, std::uint32_t& lastError);
// CloseHandle(file).
void CloseFile(FileHandle file);
// LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, &{offset}): an
// exclusive lock of `length` bytes from `offset` (beyond the end of the file too) that every
// other handle on the file meets, in this process or another, in any session, on any machine
// that reaches the file (over SMB); other handles' reads and writes in the range fail with 33.
// Refused at once with 33 while a lock through any handle, this one included, overlaps it. The
// handle needs GENERIC_READ or GENERIC_WRITE; Wine makes the lock a unix lock that other Wine
// servers see only through a handle that may write. The lock goes with UnlockFileRange, with
// its handle's close, or with its process's end.
bool LockFileRange(FileHandle file, std::uint64_t offset, std::uint64_t length, std::uint32_t& lastError);
// UnlockFileEx(file, 0, length, &{offset}): the lock of exactly that range through this handle;
// 158 (ERROR_NOT_LOCKED) when there is none (Wine: 33).
bool UnlockFileRange(FileHandle file, std::uint64_t offset, std::uint64_t length, std::uint32_t& lastError);
// DeleteFileW(path). A symbolic link at the name is deleted itself, not its target.
bool DeleteFileAt(const WideChar* path, std::uint32_t& lastError);
// The names in a folder: FindFirstFileW over "<folder>\\*", FindNextFileW, FindClose; "." and ".."
// left out. False with GetLastError when the folder can't be listed.
struct FolderEntry {
    std::u16string name;
    bool folder = false;
};
bool ListFolder(const WideChar* folder, std::vector<FolderEntry>& entries, std::uint32_t& lastError);
// GetCurrentProcessId().
std::uint32_t CurrentProcessId();
// Sleep(milliseconds).
void Sleep(std::uint32_t milliseconds);
// GetTickCount64(): milliseconds since the system started, for measuring a wait.
std::uint64_t MillisecondsSinceStart();

// --- A file or folder as the object its name leads to, never what a link there points at.
// Rights a handle on it may ask for besides GENERIC_READ: READ_CONTROL (its security descriptor)
// and FILE_READ_ATTRIBUTES.
constexpr std::uint32_t kReadControl = 0x00020000u;
constexpr std::uint32_t kReadAttributes = 0x0080u;
// CreateFileW(path, access, share, nullptr, OPEN_EXISTING,
// FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr): a file or a folder; a
// reparse point at the name (a junction, a symbolic link to a file or a folder) is opened itself,
// not its target, while links on the way to it are followed as by every open. Absent: 2 or 3;
// access the user lacks: 5; a conflict with a handle open on it: 32. A path behind "\\?\" is
// taken as written (no "/" for "\", no "." or "..", no trimming of names).
bool OpenObject(const WideChar* path, std::uint32_t access, std::uint32_t share, FileHandle& object,
                std::uint32_t& lastError);
// GetFileInformationByHandleEx(object, FileAttributeTagInfo, ...): its FILE_ATTRIBUTE_* flags
// and, with FILE_ATTRIBUTE_REPARSE_POINT, its reparse tag (0 otherwise).
constexpr std::uint32_t kAttributeDirectory = 0x10u;
constexpr std::uint32_t kAttributeReparsePoint = 0x400u;
struct ObjectAttributes {
    std::uint32_t attributes = 0;
    std::uint32_t reparseTag = 0;
};
bool QueryObjectAttributes(FileHandle object, ObjectAttributes& attributes, std::uint32_t& lastError);
// GetFinalPathNameByHandleW(object, ..., FILE_NAME_NORMALIZED | VOLUME_NAME_DOS): the path of
// what the handle is open on, every link on the way resolved, as "\\?\C:\..." or
// "\\?\UNC\host\share\..." in the names' stored spelling. (Wine fails with 234 for a path
// longer than about MAX_PATH, and drops a trailing space from a name.)
bool QueryFinalPath(FileHandle object, std::u16string& path, std::uint32_t& lastError);
// Who owns it: GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, ...), the owner
// compared with the well-known identities (IsWellKnownSid: BUILTIN\Administrators, LocalSystem;
// EqualSid: NT SERVICE\TrustedInstaller, S-1-5-80-956008885-3418522649-1831038044-1853292631-
// 2271478464). Needs READ_CONTROL.
enum class OwnerKind {
    Administrators,
    System,
    TrustedInstaller,
    Other,  // any other identity: the user, another user, a group
};
bool QueryObjectOwner(FileHandle object, OwnerKind& owner, std::uint32_t& lastError);
// GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION |
// GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, ...) for the object a handle is open on
// (needs READ_CONTROL), then AccessCheck(descriptor, token, desiredAccess, mapping, privileges,
// ...) with the file generic mapping (FILE_GENERIC_READ, FILE_GENERIC_WRITE,
// FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS), for a file or a folder alike. True when the check was
// made, with AccessCheck's GrantedAccess in `granted` (0 when it denied the access); false with
// the error when the descriptor can't be read or the check can't be made.
using AccessToken = void*;
bool CheckObjectAccess(AccessToken token, FileHandle object, std::uint32_t desiredAccess, std::uint32_t& granted,
                       std::uint32_t& lastError);
// --- Names in a folder held open: an elevated host opens, makes, renames to and lists the names
// in the user's folders relative to a handle it holds on each folder, never by a path resolved
// again, and never through a link at the name itself.
//
// A folder's specific rights (as a handle's access and as an access check's desired access) and
// a file's: FILE_LIST_DIRECTORY, FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, FILE_TRAVERSE,
// FILE_DELETE_CHILD; a file's FILE_READ_DATA, FILE_WRITE_DATA and FILE_APPEND_DATA, which are
// the first three bits again; FILE_WRITE_ATTRIBUTES, WRITE_DAC, WRITE_OWNER; FILE_GENERIC_READ,
// FILE_GENERIC_WRITE; SYNCHRONIZE.
constexpr std::uint32_t kListFolder = 0x0001u;
constexpr std::uint32_t kAddFile = 0x0002u;
constexpr std::uint32_t kAddSubfolder = 0x0004u;
constexpr std::uint32_t kTraverse = 0x0020u;
constexpr std::uint32_t kDeleteChild = 0x0040u;
constexpr std::uint32_t kReadData = kListFolder, kWriteData = kAddFile, kAppendData = kAddSubfolder;
constexpr std::uint32_t kWriteAttributes = 0x0100u;
constexpr std::uint32_t kWriteDac = 0x00040000u;
constexpr std::uint32_t kWriteOwner = 0x00080000u;
constexpr std::uint32_t kFileGenericRead = 0x00120089u;
constexpr std::uint32_t kFileGenericWrite = 0x00120116u;
constexpr std::uint32_t kSynchronize = 0x00100000u;
// How OpenInFolder takes the name.
enum class InFolder : std::uint32_t {
    OpenExisting,  // FILE_OPEN: a file or a folder that is there (absent: 2)
    NewFile,       // FILE_CREATE, FILE_NON_DIRECTORY_FILE: a new file (anything at the name: 80)
    NewFolder,     // FILE_CREATE, FILE_DIRECTORY_FILE: a new folder (anything at the name: 183)
};
// NtCreateFile(&object, access | SYNCHRONIZE, {RootDirectory = folder, ObjectName = name,
// Attributes = OBJ_CASE_INSENSITIVE (as CreateFileW)}, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
// share, disposition, FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT [|
// FILE_DIRECTORY_FILE | FILE_NON_DIRECTORY_FILE], nullptr, 0), its status as the Windows error
// (RtlNtStatusToDosError; STATUS_OBJECT_NAME_COLLISION of a file's creation as 80, as CreateFileW
// reports it, where RtlNtStatusToDosError gives 183). `name` is one name, no separator.
// The object at the name is opened or made itself: a reparse point there (a junction, a symbolic
// link, also one whose target is missing) is opened as the link, and a creation where one stands
// fails (80 or 183) and makes nothing, neither at the name nor where the link points. A handle
// for reading and writing works with ReadFromFile, WriteToFile and the other calls on files. A
// conflict with a handle open on it: 32; access denied: 5; `folder` no handle: 6 (Wine: a file's
// handle there gives 3, the process's 2).
// (Wine 8 follows a unix symbolic link at the name, to a file or a folder, for FILE_OPEN: the
// handle shows no reparse attribute and its final path names the target; a dangling one reads
// as absent (2); it never creates through one for FILE_CREATE. A name made relative to a folder
// held open lands in that folder even after the unix side renamed it and put a link at its old
// name; the new handle's final path then fails (6), and the folder's still names the old path.)
bool OpenInFolder(FileHandle folder, const WideChar* name, std::uint32_t access, std::uint32_t share, InFolder how,
                  FileHandle& object, std::uint32_t& lastError);
// NtSetInformationFile(file, &status, {ReplaceIfExists = replace, RootDirectory = folder,
// FileName = name}, size, FileRenameInformation), its status as the Windows error
// (RtlNtStatusToDosError): what SetFileInformationByHandle(FileRenameInfo) calls on Windows,
// called itself because Wine's SetFileInformationByHandle first makes the name a full path in
// the working folder and then refuses it beside RootDirectory (87). The file moves to `name` in
// the folder held by `folder` (the same volume). Needs DELETE access on `file`. With `replace`, a
// file at the name is replaced (a symbolic link there is replaced itself, never its target); a
// folder there never is (5); without `replace`, anything there refuses the move (183; Wine
// replaces a dangling unix link even then). Refused while another handle has the target open (32
// or 5, as RenameFileOver). (Wine renames by the unix paths the file and the folder had when they
// were opened: after the unix side renamed the held folder and put a link at its old name, the
// rename acts where the link points.)
bool RenameInFolder(FileHandle file, FileHandle folder, const WideChar* name, bool replace, std::uint32_t& lastError);
// The names in the folder held by `folder`: GetFileInformationByHandleEx(folder,
// FileIdBothDirectoryRestartInfo, then FileIdBothDirectoryInfo, ...) until ERROR_NO_MORE_FILES;
// "." and ".." left out. The handle needs FILE_LIST_DIRECTORY (else 5); a file's handle gives 87.
// `attributes` carries each name's FILE_ATTRIBUTE_* flags (a link: FILE_ATTRIBUTE_REPARSE_POINT;
// Wine: a unix link to a folder has it, one to a file shows as a plain file, a dangling one is
// left out). False with GetLastError.
struct FolderName {
    std::u16string name;
    std::uint32_t attributes = 0;
};
bool ListFolderNames(FileHandle folder, std::vector<FolderName>& names, std::uint32_t& lastError);
// GetFileInformationByHandleEx(object, FileBasicInfo, then FileStandardInfo, ...): its
// attributes, times, size and number of names (hard links; 1 for a file with one name, Wine
// included).
struct ObjectInformation {
    std::uint32_t attributes = 0;
    FileTimes times;
    std::uint64_t size = 0;
    std::uint32_t names = 0;
};
bool QueryObjectInformation(FileHandle object, ObjectInformation& information, std::uint32_t& lastError);
// SetFileTime(file, nullptr, nullptr, &lastWrite): the file's last-write time (a copy made
// through handles keeps its source's). Needs FILE_WRITE_ATTRIBUTES (GENERIC_WRITE has it).
bool SetLastWriteTime(FileHandle file, std::uint64_t lastWrite, std::uint32_t& lastError);

// GetFullPathNameW(path, ...): the path as Windows resolves it before a call takes it:
// separators as "\", "." and ".." applied, relative forms against the working folder, one period
// ending a name dropped, and the trailing periods and spaces of the last name dropped unless a
// separator follows it. Nothing is looked up. False with GetLastError.
bool FullPathName(const WideChar* path, std::u16string& full, std::uint32_t& lastError);

// --- A lock shared by the user's processes (a named mutex in the session namespace).
using NamedLock = void*;
// The mutex's rights that a wait and a release need: SYNCHRONIZE | MUTEX_MODIFY_STATE.
constexpr std::uint32_t kMutexWaitAndRelease = 0x00100001u;
// A self-relative security descriptor made by DescriptorFromSddl.
using SecurityDescriptor = void*;
// OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY), GetTokenInformation(token, TokenUser, ...)
// into a buffer of the size its first call reports, ConvertSidToStringSidW, LocalFree,
// CloseHandle(token): the process's user as a SID string ("S-1-5-21-...-1001"), without its
// terminator. False with GetLastError when a step fails.
bool CurrentUserSid(std::u16string& sid, std::uint32_t& lastError);
// ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
// nullptr). Null with GetLastError when the text is no descriptor.
SecurityDescriptor DescriptorFromSddl(const WideChar* sddl, std::uint32_t& lastError);
// LocalFree(descriptor).
void FreeSecurityDescriptor(SecurityDescriptor descriptor);
// CreateMutexExW(&{sizeof, descriptor, FALSE}, name, 0, kMutexWaitAndRelease): the mutex called
// `name`, made by the first process that asks, with `descriptor` (null: the default one, from
// the process's token). A mutex that exists already is opened with those rights alone; its
// descriptor must grant them to the process's token, or the open fails with 5. Null with
// GetLastError on failure.
NamedLock OpenNamedLock(const WideChar* name, SecurityDescriptor descriptor, std::uint32_t& lastError);
// WaitForSingleObject(lock, timeoutMs): true when the calling thread now owns the mutex; an
// abandoned mutex (its owner ended without releasing it) counts as owned.
bool WaitForNamedLock(NamedLock lock, std::uint32_t timeoutMs);
// ReleaseMutex(lock).
void ReleaseNamedLock(NamedLock lock);
// CloseHandle(lock).
void CloseNamedLock(NamedLock lock);
// Whether another process holds the mutex called `name` now, asked without making it and
// without waiting: OpenMutexW(SYNCHRONIZE), then WaitForSingleObject(lock, 0), released at once
// when that took it.
enum class NamedLockState {
    NotOpen,    // no process has a mutex of that name open
    Free,       // it exists and nobody holds it
    Abandoned,  // its owner ended while holding it: free for the next one
    Held,       // another thread or process holds it now
    Unknown,    // it could not be asked about (the open's error in `lastError`)
};
NamedLockState ProbeNamedLock(const WideChar* name, std::uint32_t& lastError);

// --- A lock of this process alone, for state that the host's threads share: one SRWLOCK of
// static storage, so nothing is made at load or destroyed at unload. Not recursive: never
// acquired again by the thread that holds it.
void AcquireProcessLock();
void ReleaseProcessLock();

// --- The current user's registry.
using RegistryKey = void*;
constexpr std::uint32_t kKeyQueryValue = 0x0001;
constexpr std::uint32_t kKeyAllAccess = 0xF003F;
// RegOpenCurrentUser(access, &root). 0 is success.
long OpenCurrentUserKey(std::uint32_t access, RegistryKey& root);
// RegOpenKeyExW(parent, subKey, 0, access, &key). 0 is success.
long OpenRegistryKey(RegistryKey parent, const WideChar* subKey, std::uint32_t access,
                     RegistryKey& key);
// RegCreateKeyExW(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
// &key, nullptr). 0 is success.
long CreateRegistryKey(RegistryKey parent, const WideChar* subKey, RegistryKey& key);
// RegQueryValueExW(key, name, nullptr, type, data, &size): size in bytes, in and out; `type`,
// when given, receives the value's type (REG_SZ 1, REG_EXPAND_SZ 2, ...).
long QueryRegistryValue(RegistryKey key, const WideChar* name, std::uint8_t* data,
                        std::uint32_t& size, std::uint32_t* type = nullptr);
// RegDeleteValueW(key, name).
long DeleteRegistryValue(RegistryKey key, const WideChar* name);
// RegCloseKey(key).
void CloseRegistryKey(RegistryKey key);

// --- Another module's string resources, mapped without running any of its code:
// LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE).
using ModuleHandle = void*;
ModuleHandle LoadImageResources(const WideChar* path);
// LoadStringW(module, id, buffer, size): the length copied, 0 when there is no such string.
int LoadStringResource(ModuleHandle module, std::uint32_t id, WideChar* buffer, int size);
// FreeLibrary(module).
void FreeImageResources(ModuleHandle module);

// --- Process creation.
// CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE,
// CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process) with a
// zeroed STARTUPINFOW whose size field is set; both handles closed at once on success.
// commandLine is writable and NUL-terminated. False is failure. A handle of this process open
// on the image that shares reading (and nothing else) does not keep it from starting.
bool StartProcessWithoutWindow(WideChar* commandLine);

// --- Clock and the C runtime's local time.
// The system clock, in seconds since 1970 (time()).
std::int64_t CurrentTime();
// The local broken-down time of `time` (localtime_s / localtime_r). False on failure.
bool LocalTime(std::int64_t time, std::tm& local);

// --- The process token, and what the other half of a split token may do to a file or folder.
// TOKEN_ELEVATION_TYPE.
enum class ElevationType : std::uint32_t {
    Default = 1,  // no split token: UAC off, the built-in Administrator, a service, SYSTEM
    Full = 2,     // the elevated half of a split token
    Limited = 3,  // the unelevated half of a split token
};
// OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY), GetTokenInformation(token,
// TokenElevationType, ...), CloseHandle(token). False with GetLastError when it can't be asked.
// A process's elevation type is fixed for its life: once asked, the answer is kept (a failure
// is asked again next time).
bool QueryProcessElevationType(ElevationType& type, std::uint32_t& lastError);

// The other half of the process's split token, as a token that AccessCheck takes:
// OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY), GetTokenInformation(token,
// TokenLinkedToken, ...), then DuplicateTokenEx(linked, TOKEN_QUERY, nullptr,
// SecurityIdentification, TokenImpersonation, &copy); every handle but the copy's is closed.
// (A caller without SeTcbPrivilege is given the linked token at identification level, which no
// duplicate may exceed; AccessCheck needs no more.) Null with GetLastError when the process has
// no linked token or a step fails. The linked token is fixed for the process's life: the first
// one made may be kept and handed out again, until ReleaseKeptToken.
AccessToken OpenLinkedToken(std::uint32_t& lastError);
// CloseHandle(token), unless it is the kept one.
void CloseAccessToken(AccessToken token);
// Closes the kept linked token, if any: when the module is unloaded.
void ReleaseKeptToken();

// MAXIMUM_ALLOWED: as desired access, asks AccessCheck for every right the token is granted.
constexpr std::uint32_t kMaximumAllowed = 0x02000000;

}  // namespace quorvel::platform

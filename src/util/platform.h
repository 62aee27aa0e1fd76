// The only door to the operating system. platform_win32.cpp carries these out with the Windows
// API; the native build links a simulated Windows (tests/support/sim) in its place, so nothing
// above this header meets a Windows type. Paths and other wide text are UTF-16, NUL-terminated.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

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
    kErrorInvalidDrive = 15,
    kErrorNotReady = 21,
    kErrorSharingViolation = 32,
    kErrorBadNetPath = 53,
    kErrorBadNetName = 67,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorInvalidName = 123,
    kErrorBadPathname = 161,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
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
// GetFileAttributesExW(path, GetFileExInfoStandard, ...). False when the query fails.
bool QueryFileTimes(const WideChar* path, FileTimes& times);
// CompareFileTime: 1 when first is later, 0 when equal, -1 when earlier.
int CompareFileTimes(std::uint64_t first, std::uint64_t second);
// GetFileAttributesW(path): true when attributes came back; otherwise false with GetLastError.
bool QueryFileAttributes(const WideChar* path, std::uint32_t& lastError);
// GetFileAttributesW(path) with FILE_ATTRIBUTE_DIRECTORY set: a folder is there now.
bool IsFolder(const WideChar* path);
// CopyFileW(source, target, TRUE): true when copied; otherwise false with GetLastError.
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

// --- Whole-file reading and writing of the settings file.
// Another process may hold the file for a moment so that it can't be opened or read (open
// without sharing, or part of it locked). Reads, and the moves of saves, are tried this many
// times in all, 1 ms apart, before they give up.
constexpr int kHeldFileAttempts = 20;

enum class ReadResult {
    Read,        // the file's bytes are in `bytes`
    Missing,     // no file there (the file or a folder on its path is missing)
    Unreadable,  // something is there but could not be read (a folder, access denied, held, ...)
};
// Opens for reading, shared for reading, writing and deleting, and reads the whole file in
// one call. A sharing or lock violation (32, 33) of the open or the read is tried again as above;
// a file still held after the last attempt is Unreadable. On a read error part-way, the bytes
// read so far are in `bytes` and the result is Unreadable; a file too large to hold is
// Unreadable with `bytes` untouched.
ReadResult ReadWholeFile(const WideChar* path, std::string& bytes);

enum class WriteResult {
    Replaced,          // a temporary file beside the target was written and moved over it
    RewrittenInPlace,  // written into the file at `path` itself: no temporary file could be
                       // made beside it, or a process holding it refused the move throughout
    Failed,            // the file is as it was, and no temporary file is left behind
};
// Writes `bytes` as the whole new content of the file at `path`, never leaving a truncated or
// empty file when the write fails part-way. The content goes into a new temporary file beside
// the target ("<name>.<pid>.<n>.tmp", delete-pending until it has moved), which is then moved
// over it. Where that file can't be made (the longer name exceeds MAX_PATH, or the folder lets
// the user write the file but not create files), or the move stays refused, the target itself
// is rewritten: its old bytes are read first and written back if the new ones can't all be
// written, and a missing target is made delete-pending until whole.
WriteResult WriteWholeFile(const WideChar* path, const std::string& bytes);

// --- A lock shared by the user's processes (a named mutex in the session namespace).
using NamedLock = void*;
// CreateMutexW(nullptr, FALSE, name): the mutex called `name`, made by the first process that
// asks. Null on failure.
NamedLock OpenNamedLock(const WideChar* name);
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
// commandLine is writable and NUL-terminated. False is failure.
bool StartProcessWithoutWindow(WideChar* commandLine);

// --- Clock and the C runtime's local time.
// The system clock, in seconds since 1970 (time()).
std::int64_t CurrentTime();
// The local broken-down time of `time` (localtime_s / localtime_r). False on failure.
bool LocalTime(std::int64_t time, std::tm& local);

}  // namespace quorvel::platform

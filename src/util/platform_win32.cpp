// platform.h carried out with the Windows API. Wide text crosses as wchar_t, which has the
// size and encoding of char16_t here. No C++ exception leaves any of these functions.
#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "util/platform.h"

namespace quorvel::platform {

// The W overloads below reinterpret pointers between the two types without copying, so buffer
// sizes and text lengths are right only while both units have the same width.
static_assert(sizeof(wchar_t) == sizeof(WideChar), "wide text is UTF-16 on Windows");

namespace {

const wchar_t* W(const WideChar* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// Overload for text the API writes to: output buffers and the command line of a new process.
wchar_t* W(WideChar* text) {
    return reinterpret_cast<wchar_t*>(text);
}

HKEY H(RegistryKey key) {
    return reinterpret_cast<HKEY>(key);
}

// Splits a 64-bit time into its halves: 0x0000000200000003 gives a high part of 2 and a low part
// of 3. FromFileTime is the inverse.
FILETIME ToFileTime(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

std::uint64_t FromFileTime(const FILETIME& time) {
    // The high part is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

HANDLE F(FileHandle file) {
    return static_cast<HANDLE>(file);
}

// Takes the result of a Windows call that has just returned and reads the error at once, before
// another call can replace it. On success lastError keeps its earlier value, so callers look at it
// only after false.
bool Done(BOOL succeeded, std::uint32_t& lastError) {
    if (succeeded) return true;
    lastError = ::GetLastError();
    return false;
}

}  // namespace

// Returns the number of bytes, or 0 on failure. An outSize of 0 writes nothing and returns the
// size needed. A wideLength of -1 means terminated input, and the terminator is then counted and
// written too. With flags of 0 an unpaired surrogate is replaced rather than refused.
int WideToUtf8(const WideChar* wide, int wideLength, char* out, int outSize) {
    return ::WideCharToMultiByte(CP_UTF8, 0, W(wide), wideLength, out, outSize, nullptr, nullptr);
}

// Mirrors WideToUtf8 with counts in wide units. Invalid UTF-8 becomes replacement characters
// instead of a failure, so a nonzero result does not prove the input was well formed.
int Utf8ToWide(const char* bytes, int byteLength, WideChar* out, int outSize) {
    return ::MultiByteToWideChar(CP_UTF8, 0, bytes, byteLength, W(out), outSize);
}

// The null module means the program that started the process, even when this code runs inside a
// DLL. A result equal to size means the path was cut off; 0 means failure.
std::uint32_t HostModuleFileName(WideChar* buffer, std::uint32_t size) {
    return ::GetModuleFileNameW(nullptr, W(buffer), size);
}

// The API takes no buffer size, so buffer must have room for MAX_PATH units. Anything but S_OK
// counts as failure, including S_FALSE.
bool RoamingAppDataFolder(WideChar* buffer, bool createWhenMissing) {
    const int folder = CSIDL_APPDATA | (createWhenMissing ? CSIDL_FLAG_CREATE : 0);
    return ::SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, W(buffer)) == S_OK;
}

// Adds the separator where needed and edits buffer in place. No size is passed, so buffer must
// hold MAX_PATH units whatever the length of its present text.
bool AppendPath(WideChar* buffer, const WideChar* more) {
    return ::PathAppendW(W(buffer), W(more)) != FALSE;
}

// Creates missing parent folders as well. The result is a Win32 error code, where 0 is success,
// and a folder that is already there gives ERROR_ALREADY_EXISTS. The path must be absolute.
int CreateDirectoryTree(const WideChar* path) {
    return ::SHCreateDirectoryExW(nullptr, W(path), nullptr);
}

bool QueryFileTimes(const WideChar* path, FileTimes& times, std::uint32_t& lastError) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Done(::GetFileAttributesExW(W(path), GetFileExInfoStandard, &data), lastError)) return false;
    times.creation = FromFileTime(data.ftCreationTime);
    times.lastWrite = FromFileTime(data.ftLastWriteTime);
    return true;
}

// Gives -1, 0 or 1 as first is earlier than, equal to or later than second.
int CompareFileTimes(std::uint64_t first, std::uint64_t second) {
    const FILETIME a = ToFileTime(first);
    const FILETIME b = ToFileTime(second);
    return ::CompareFileTime(&a, &b);
}

// Serves as an existence test: the attributes are dropped, and after false lastError tells a
// missing file from one that could not be queried.
bool QueryFileAttributes(const WideChar* path, std::uint32_t& lastError) {
    if (::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES) return true;
    lastError = ::GetLastError();
    return false;
}

bool IsFolder(const WideChar* path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ClearReadOnlyAttribute(const WideChar* path, std::uint32_t& lastError) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        lastError = ::GetLastError();
        return false;
    }
    // Nothing is written when the bit is already clear, so this case succeeds without the right to
    // change attributes.
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    const DWORD cleared = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    // When read-only was the sole attribute, clearing it leaves 0, and FILE_ATTRIBUTE_NORMAL is
    // the value that stands for having no other attribute.
    if (::SetFileAttributesW(W(path), cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL)) return true;
    lastError = ::GetLastError();
    return false;
}

bool CopyFileFailIfExists(const WideChar* source, const WideChar* target, std::uint32_t& lastError) {
    // TRUE makes an existing target a failure and leaves it untouched.
    if (::CopyFileW(W(source), W(target), TRUE)) return true;
    lastError = ::GetLastError();
    return false;
}

bool CanOpenForReading(const WideChar* path, std::uint32_t& lastError) {
    // Sharing both reads and writes lets the open succeed beside a process that is writing the
    // file. Without FILE_SHARE_WRITE that writer would cause a sharing violation.
    HANDLE file = ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        lastError = ::GetLastError();
        return false;
    }
    ::CloseHandle(file);
    return true;
}

namespace {

// Hands `each` every entry that FindFirstFileW over "<folder>\\*" and FindNextFileW after it
// find; the search is closed also when `each` throws.
template <class Each>
bool ForEachFound(const WideChar* folder, std::uint32_t& lastError, Each each) {
    try {
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((std::wstring(W(folder)) + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            lastError = ::GetLastError();
            return false;
        }
        try {
            do each(found);
            while (::FindNextFileW(search, &found));
        } catch (...) {
            ::FindClose(search);
            throw;
        }
        ::FindClose(search);
        return true;
    } catch (...) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

}  // namespace

bool CountFolderFiles(const WideChar* folder, FolderFiles& files, std::uint32_t& lastError) {
    FolderFiles counted;
    const bool listed = ForEachFound(folder, lastError, [&](const WIN32_FIND_DATAW& found) {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
        ++counted.count;
        counted.bytes += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    });
    if (listed) files = counted;
    return listed;
}

// The caller owns the handle and gives it back through CloseFile. The access asked for here
// decides what works later: writing needs write access, while SetDeletePending and RenameFileOver
// need DELETE.
bool OpenFileHandle(const WideChar* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                    FileHandle& file, std::uint32_t& lastError) {
    HANDLE opened = ::CreateFileW(W(path), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        lastError = ::GetLastError();
        return false;
    }
    file = opened;
    return true;
}

// The handle is synchronous, so the call returns when the read is over. Success with read at 0
// means the end of the file, and read can be less than size near the end.
bool ReadFromFile(FileHandle file, void* buffer, std::uint32_t size, std::uint32_t& read, std::uint32_t& lastError) {
    DWORD done = 0;
    const bool succeeded = Done(::ReadFile(F(file), buffer, size, &done, nullptr), lastError);
    read = done;
    return succeeded;
}

bool WriteToFile(FileHandle file, const void* bytes, std::uint32_t size, std::uint32_t& written,
                 std::uint32_t& lastError) {
    DWORD done = 0;
    const bool succeeded = Done(::WriteFile(F(file), bytes, size, &done, nullptr), lastError);
    // Set after a failure too, so the caller doesn't see a count left from an earlier call.
    written = done;
    return succeeded;
}

bool FlushFile(FileHandle file, std::uint32_t& lastError) {
    return Done(::FlushFileBuffers(F(file)), lastError);
}

bool QueryFileSize(FileHandle file, std::uint64_t& size, std::uint32_t& lastError) {
    LARGE_INTEGER value;
    if (!Done(::GetFileSizeEx(F(file), &value), lastError)) return false;
    size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

// Moves the position that the next read, write or SetFileEnd uses. A position past the end is
// allowed and does not grow the file by itself; an offset above the signed 64-bit range turns
// negative and is refused.
bool SetFilePosition(FileHandle file, std::uint64_t offset, std::uint32_t& lastError) {
    LARGE_INTEGER value;
    value.QuadPart = static_cast<LONGLONG>(offset);
    return Done(::SetFilePointerEx(F(file), value, nullptr, FILE_BEGIN), lastError);
}

// Cuts or extends the file at its current position, so SetFilePosition has to come first on the
// same handle.
bool SetFileEnd(FileHandle file, std::uint32_t& lastError) {
    return Done(::SetEndOfFile(F(file)), lastError);
}

// The file goes away when its last handle closes, not during this call. Until then, passing false
// takes the mark back.
bool SetDeletePending(FileHandle file, bool pending, std::uint32_t& lastError) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return Done(::SetFileInformationByHandle(F(file), FileDispositionInfo, &disposition, sizeof disposition),
                lastError);
}

// Renames through the open handle, so the handle stays valid and refers to the file under its new
// name. An existing target is replaced.
bool RenameFileOver(FileHandle file, const WideChar* target, std::uint32_t& lastError) {
    try {
        const std::size_t nameBytes = std::wcslen(W(target)) * sizeof(wchar_t);
        // FILE_RENAME_INFO ends in a one-unit name, and the text is added on top of its full size.
        // A name of 4 units adds 8 bytes, and the zero fill leaves room for a terminator after it.
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        // The length is in bytes, not units, and leaves out the terminator.
        rename->FileNameLength = static_cast<DWORD>(nameBytes);
        std::memcpy(rename->FileName, target, nameBytes);
        return Done(::SetFileInformationByHandle(F(file), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())),
                    lastError);
    } catch (...) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

void CloseFile(FileHandle file) {
    ::CloseHandle(F(file));
}

namespace {

// On a synchronous handle the lock calls use this structure just to carry the start of the range,
// split into halves; the event stays null.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

}  // namespace

// Never waits: if another handle holds an overlapping lock the call fails at once, and retrying is
// up to the caller. The range may lie beyond the end of the file.
bool LockFileRange(FileHandle file, std::uint64_t offset, std::uint64_t length, std::uint32_t& lastError) {
    OVERLAPPED overlapped = At(offset);
    return Done(::LockFileEx(F(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                             static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32), &overlapped),
                lastError);
}

// Offset and length must match the LockFileRange call exactly; part of a locked range cannot be
// released.
bool UnlockFileRange(FileHandle file, std::uint64_t offset, std::uint64_t length, std::uint32_t& lastError) {
    OVERLAPPED overlapped = At(offset);
    return Done(::UnlockFileEx(F(file), 0, static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32),
                               &overlapped),
                lastError);
}

bool DeleteFileAt(const WideChar* path, std::uint32_t& lastError) {
    return Done(::DeleteFileW(W(path)), lastError);
}

bool ListFolder(const WideChar* folder, std::vector<FolderEntry>& entries, std::uint32_t& lastError) {
    std::vector<FolderEntry> listed;
    const bool found = ForEachFound(folder, lastError, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") return;
        listed.push_back({std::u16string(name.begin(), name.end()), (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    });
    if (found) entries = std::move(listed);
    return found;
}

std::uint32_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

// The global qualifier matters in the body: a plain Sleep would name this function and recurse
// without end.
void Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

// The 64-bit counter does not wrap after about 49.7 days as the 32-bit one does.
std::uint64_t MillisecondsSinceStart() {
    return ::GetTickCount64();
}

bool CurrentUserSid(std::u16string& sid, std::uint32_t& lastError) {
    try {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            lastError = ::GetLastError();
            return false;
        }
        // The first query passes no buffer and is expected to fail; its purpose is to fill in
        // needed.
        DWORD needed = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
        // Aligned for the SID's fields.
        std::vector<std::uint64_t> user((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t) + 1);
        // The buffer is counted in 8-byte words, rounded up with one spare: 44 needed bytes give
        // 51 / 8 + 1 = 7 words, or 56 bytes. If needed stayed 0 the second query is skipped, and
        // the error read next is that of the first.
        const bool got = needed != 0 && ::GetTokenInformation(token, TokenUser, user.data(),
                                                              static_cast<DWORD>(user.size() * sizeof(std::uint64_t)),
                                                              &needed) != FALSE;
        if (!got) lastError = ::GetLastError();
        ::CloseHandle(token);
        if (!got) return false;
        wchar_t* text = nullptr;
        if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
            lastError = ::GetLastError();
            return false;
        }
        // The API allocated text, so it is copied into sid before LocalFree releases it.
        sid.assign(reinterpret_cast<const WideChar*>(text), std::wcslen(text));
        ::LocalFree(text);
        return true;
    } catch (...) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

// The descriptor is allocated by the API and belongs to the caller, who releases it with
// FreeSecurityDescriptor. Null means failure.
SecurityDescriptor DescriptorFromSddl(const WideChar* sddl, std::uint32_t& lastError) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1, &descriptor, nullptr)) {
        lastError = ::GetLastError();
        return nullptr;
    }
    return descriptor;
}

void FreeSecurityDescriptor(SecurityDescriptor descriptor) {
    ::LocalFree(descriptor);
}

// Creates the mutex or opens the one that already has this name; in the second case the descriptor
// has no effect. The caller does not own the lock yet and must call WaitForNamedLock. A null
// descriptor gives default security.
NamedLock OpenNamedLock(const WideChar* name, SecurityDescriptor descriptor, std::uint32_t& lastError) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    HANDLE lock = ::CreateMutexExW(descriptor != nullptr ? &attributes : nullptr, W(name), 0,
                                   static_cast<DWORD>(kMutexWaitAndRelease));
    if (lock == nullptr) lastError = ::GetLastError();
    return lock;
}

bool WaitForNamedLock(NamedLock lock, std::uint32_t timeoutMs) {
    const DWORD waited = ::WaitForSingleObject(lock, timeoutMs);
    // An abandoned mutex, whose owning thread ended without releasing it, still passes to the
    // caller, so it counts as acquired and must be released. False covers both a timeout and a
    // failed wait.
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

// Must run on the thread whose wait succeeded, once for each successful wait, because a mutex
// belongs to a thread.
void ReleaseNamedLock(NamedLock lock) {
    ::ReleaseMutex(lock);
}

void CloseNamedLock(NamedLock lock) {
    ::CloseHandle(lock);
}

NamedLockState ProbeNamedLock(const WideChar* name, std::uint32_t& lastError) {
    // Opening rather than creating keeps the probe from bringing the lock into being, which would
    // hide the NotOpen case.
    HANDLE lock = ::OpenMutexW(SYNCHRONIZE, FALSE, W(name));
    if (lock == nullptr) {
        lastError = ::GetLastError();
        return lastError == ERROR_FILE_NOT_FOUND ? NamedLockState::NotOpen : NamedLockState::Unknown;
    }
    // A zero timeout tests without blocking, but success takes ownership, so the mutex is released
    // at once. A thread that already owns it gets it again and sees Free, not Held.
    const DWORD waited = ::WaitForSingleObject(lock, 0);
    NamedLockState state = NamedLockState::Unknown;
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        ::ReleaseMutex(lock);
        state = waited == WAIT_OBJECT_0 ? NamedLockState::Free : NamedLockState::Abandoned;
    } else if (waited == WAIT_TIMEOUT) {
        state = NamedLockState::Held;
    } else {
        lastError = ::GetLastError();
    }
    ::CloseHandle(lock);
    return state;
}

namespace {
// Orders threads of this process only and needs no cleanup. Unlike the named mutex it is not
// recursive: a thread that acquires it twice waits for itself forever.
SRWLOCK processLock = SRWLOCK_INIT;
}  // namespace

void AcquireProcessLock() {
    ::AcquireSRWLockExclusive(&processLock);
}

void ReleaseProcessLock() {
    ::ReleaseSRWLockExclusive(&processLock);
}

// Looks up the user of the calling thread, so it follows impersonation, where HKEY_CURRENT_USER
// may stay bound to an earlier user. Like the other registry functions it returns the error code
// directly; root is set only on success and must be closed.
long OpenCurrentUserKey(std::uint32_t access, RegistryKey& root) {
    HKEY key = nullptr;
    const LONG status = ::RegOpenCurrentUser(access, &key);
    if (status == ERROR_SUCCESS) root = key;
    return status;
}

long OpenRegistryKey(RegistryKey parent, const WideChar* subKey, std::uint32_t access, RegistryKey& key) {
    HKEY opened = nullptr;
    const LONG status = ::RegOpenKeyExW(H(parent), W(subKey), 0, access, &opened);
    if (status == ERROR_SUCCESS) key = opened;
    return status;
}

// Opens the key if it exists and otherwise creates it with missing parents. The two cases are not
// told apart.
long CreateRegistryKey(RegistryKey parent, const WideChar* subKey, RegistryKey& key) {
    HKEY created = nullptr;
    const LONG status = ::RegCreateKeyExW(H(parent), W(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                          nullptr, &created, nullptr);
    if (status == ERROR_SUCCESS) key = created;
    return status;
}

// On entry size is the capacity of data in bytes, on return the bytes stored or needed. Null data
// asks for the size alone, and a buffer that is too small gives ERROR_MORE_DATA. Stored strings
// may lack a terminator.
long QueryRegistryValue(RegistryKey key, const WideChar* name, std::uint8_t* data, std::uint32_t& size,
                        std::uint32_t* type) {
    DWORD bytes = size;
    DWORD kind = REG_NONE;
    const LONG status = ::RegQueryValueExW(H(key), W(name), nullptr, type != nullptr ? &kind : nullptr, data, &bytes);
    size = bytes;
    if (type != nullptr) *type = kind;
    return status;
}

long DeleteRegistryValue(RegistryKey key, const WideChar* name) {
    return ::RegDeleteValueW(H(key), W(name));
}

void CloseRegistryKey(RegistryKey key) {
    ::RegCloseKey(H(key));
}

// Maps the file as data, so none of its code runs and its imports are not loaded. The handle
// serves resource lookups, not function addresses.
ModuleHandle LoadImageResources(const WideChar* path) {
    return ::LoadLibraryExW(W(path), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// Returns the units copied without the terminator, or 0 when the string is missing; longer text is
// cut to fit. Size must be above 0, since 0 makes the API store a pointer in buffer instead of
// text.
int LoadStringResource(ModuleHandle module, std::uint32_t id, WideChar* buffer, int size) {
    return ::LoadStringW(static_cast<HMODULE>(module), id, W(buffer), size);
}

void FreeImageResources(ModuleHandle module) {
    ::FreeLibrary(static_cast<HMODULE>(module));
}

// The command line must be writable, because CreateProcessW may change it while parsing. With no
// separate program name, the program is its first token, so a path with spaces needs quotes. True
// means the process was started; its handles are closed without waiting, and it runs on.
bool StartProcessWithoutWindow(WideChar* commandLine) {
    STARTUPINFOW startup;
    ::ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ::ZeroMemory(&process, sizeof process);
    if (!::CreateProcessW(nullptr, W(commandLine), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return true;
}

// The 32-bit C runtime's time_t is 32 bits wide and ends in 2038: the 64-bit forms are used.
std::int64_t CurrentTime() {
    return static_cast<std::int64_t>(::_time64(nullptr));
}

bool LocalTime(std::int64_t time, std::tm& local) {
    const __time64_t value = time;
    // This runtime function takes the output first and returns an error number, 0 for success. A
    // time it cannot convert, such as one long before 1970, gives false.
    return ::_localtime64_s(&local, &value) == 0;
}


bool QueryProcessElevationType(ElevationType& type, std::uint32_t& lastError) {
    // 0 until asked; threads that ask at once each ask, and give the same answer.
    static std::atomic<std::uint32_t> known{0};
    if (const std::uint32_t kept = known.load(std::memory_order_relaxed); kept != 0) {
        type = static_cast<ElevationType>(kept);
        return true;
    }
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        lastError = ::GetLastError();
        return false;
    }
    TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
    DWORD size = 0;
    const bool asked = ::GetTokenInformation(token, TokenElevationType, &elevation, sizeof elevation, &size) != FALSE;
    if (!asked) lastError = ::GetLastError();
    ::CloseHandle(token);
    if (!asked) return false;
    type = static_cast<ElevationType>(elevation);
    known.store(static_cast<std::uint32_t>(elevation), std::memory_order_relaxed);
    return true;
}

namespace {
// The linked token made first, kept for the module's life (see OpenLinkedToken).
std::atomic<HANDLE> keptLinkedToken{nullptr};
}  // namespace

AccessToken OpenLinkedToken(std::uint32_t& lastError) {
    if (const HANDLE kept = keptLinkedToken.load(std::memory_order_acquire)) return kept;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        lastError = ::GetLastError();
        return nullptr;
    }
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    const bool got = ::GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size) != FALSE;
    if (!got) lastError = ::GetLastError();
    ::CloseHandle(token);
    if (!got) return nullptr;
    HANDLE copy = nullptr;
    if (!::DuplicateTokenEx(linked.LinkedToken, TOKEN_QUERY, nullptr, SecurityIdentification, TokenImpersonation,
                            &copy)) {
        lastError = ::GetLastError();
        copy = nullptr;
    }
    ::CloseHandle(linked.LinkedToken);
    if (copy == nullptr) return nullptr;
    // Two threads may both have made one: the first kept serves both.
    HANDLE expected = nullptr;
    if (!keptLinkedToken.compare_exchange_strong(expected, copy, std::memory_order_acq_rel)) {
        ::CloseHandle(copy);
        return expected;
    }
    return copy;
}

void CloseAccessToken(AccessToken token) {
    if (token != keptLinkedToken.load(std::memory_order_acquire)) ::CloseHandle(token);
}

void ReleaseKeptToken() {
    if (const HANDLE kept = keptLinkedToken.exchange(nullptr, std::memory_order_acq_rel)) ::CloseHandle(kept);
}

}  // namespace quorvel::platform

namespace quorvel::platform {

namespace {

// Calls that write a path into a buffer and, when it is too small, return the size the path needs
// with its terminator; 0 is a failure with its last error.
template <typename Call>
bool TextOfGrowingSize(std::u16string& text, std::uint32_t& lastError, Call call) {
    try {
        std::vector<wchar_t> buffer(kMaxPath);
        for (;;) {
            const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
            if (length == 0) {
                lastError = ::GetLastError();
                return false;
            }
            // Strictly less, because a fitting result leaves out the terminator. For a path of 300
            // units and a buffer of 260, the first call returns 301, the buffer grows to 301, and
            // the second returns 300. The loop repeats in case the path grew between calls.
            if (length < buffer.size()) {
                text.assign(reinterpret_cast<const WideChar*>(buffer.data()), length);
                return true;
            }
            buffer.resize(length);
        }
    } catch (...) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

}  // namespace

bool OpenObject(const WideChar* path, std::uint32_t access, std::uint32_t share, FileHandle& object,
                std::uint32_t& lastError) {
    // The reparse flag opens a link itself instead of its target, and backup semantics are needed
    // to open a folder at all.
    const HANDLE opened = ::CreateFileW(W(path), access, share, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        lastError = ::GetLastError();
        return false;
    }
    object = opened;
    return true;
}

bool QueryObjectAttributes(FileHandle object, ObjectAttributes& attributes, std::uint32_t& lastError) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!Done(::GetFileInformationByHandleEx(F(object), FileAttributeTagInfo, &info, sizeof info), lastError)) {
        return false;
    }
    attributes.attributes = info.FileAttributes;
    // The tag has meaning only on a reparse point; elsewhere it is reported as 0.
    attributes.reparseTag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
    return true;
}

bool QueryFinalPath(FileHandle object, std::u16string& path, std::uint32_t& lastError) {
    return TextOfGrowingSize(path, lastError, [object](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(F(object), buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
}

bool QueryObjectOwner(FileHandle object, OwnerKind& owner, std::uint32_t& lastError) {
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The owner SID points into the descriptor, so the descriptor is freed only after the
    // comparisons. The handle needs READ_CONTROL.
    const DWORD status = ::GetSecurityInfo(F(object), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr,
                                           nullptr, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        // This API returns its error and does not promise to set the thread's last error.
        lastError = status;
        return false;
    }
    // NT SERVICE\TrustedInstaller: S-1-5-80- and the five parts of the service name's hash.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID trustedInstaller = nullptr;
    // Six parts are used, so the two trailing zeros are ignored. The SID is released with FreeSid,
    // unlike the descriptor, which takes LocalFree.
    const bool made = ::AllocateAndInitializeSid(&nt, 6, SECURITY_SERVICE_ID_BASE_RID, 956008885u, 3418522649u,
                                                 1831038044u, 1853292631u, 2271478464u, 0, 0,
                                                 &trustedInstaller) != FALSE;
    if (sid == nullptr || !made) {
        // The error is read before the cleanup calls, which could replace it. A descriptor without
        // an owner has no system error of its own, so one is chosen.
        lastError = sid == nullptr ? ERROR_INVALID_SECURITY_DESCR : ::GetLastError();
        if (made) ::FreeSid(trustedInstaller);
        ::LocalFree(descriptor);
        return false;
    }
    owner = ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ? OwnerKind::Administrators
            : ::IsWellKnownSid(sid, WinLocalSystemSid)         ? OwnerKind::System
            : ::EqualSid(sid, trustedInstaller)                ? OwnerKind::TrustedInstaller
                                                               : OwnerKind::Other;
    ::FreeSid(trustedInstaller);
    ::LocalFree(descriptor);
    return true;
}

// The result tells whether the check could be made, not whether access is allowed: a refusal
// returns true with granted at 0. The token must be an impersonation token with query access.
bool CheckObjectAccess(AccessToken token, FileHandle object, std::uint32_t desiredAccess, std::uint32_t& granted,
                       std::uint32_t& lastError) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Owner and group are fetched with the DACL because AccessCheck rejects a descriptor that
    // lacks them.
    const DWORD status =
        ::GetSecurityInfo(F(object), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, nullptr, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        lastError = status;
        return false;
    }
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // AccessCheck does not accept generic rights, so they are mapped to file rights first;
    // GENERIC_READ becomes FILE_GENERIC_READ.
    DWORD desired = desiredAccess;
    ::MapGenericMask(&desired, &mapping);
    std::uint64_t privileges[64] = {};
    DWORD privilegesLength = sizeof privileges;
    DWORD grantedAccess = 0;
    BOOL accessStatus = FALSE;
    const bool checked = ::AccessCheck(descriptor, token, desired, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges),
                                       &privilegesLength, &grantedAccess, &accessStatus) != FALSE;
    if (!checked) lastError = ::GetLastError();
    ::LocalFree(descriptor);
    if (checked) granted = accessStatus ? grantedAccess : 0;
    return checked;
}

bool OpenInFolder(FileHandle folder, const WideChar* name, std::uint32_t access, std::uint32_t share, InFolder how,
                  FileHandle& object, std::uint32_t& lastError) {
    const std::size_t nameBytes = std::wcslen(W(name)) * sizeof(wchar_t);
    if (nameBytes > 0xFFFEu) {
        lastError = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<wchar_t*>(W(name));
    objectName.Length = static_cast<USHORT>(nameBytes);
    objectName.MaximumLength = static_cast<USHORT>(nameBytes);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, F(folder), nullptr);
    ULONG disposition = FILE_OPEN;
    ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
    if (how == InFolder::NewFile) {
        disposition = FILE_CREATE;
        options |= FILE_NON_DIRECTORY_FILE;
    } else if (how == InFolder::NewFolder) {
        disposition = FILE_CREATE;
        options |= FILE_DIRECTORY_FILE;
    }
    IO_STATUS_BLOCK status{};
    HANDLE opened = nullptr;
    const NTSTATUS result = ::NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &status, nullptr,
                                           FILE_ATTRIBUTE_NORMAL, share, disposition, options, nullptr, 0);
    if (!NT_SUCCESS(result)) {
        // STATUS_OBJECT_NAME_COLLISION.
        constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);
        lastError = result == kNameCollision && how == InFolder::NewFile ? ERROR_FILE_EXISTS
                                                                            : ::RtlNtStatusToDosError(result);
        return false;
    }
    object = opened;
    return true;
}

bool RenameInFolder(FileHandle file, FileHandle folder, const WideChar* name, bool replace, std::uint32_t& lastError) {
    try {
        const std::size_t nameBytes = std::wcslen(W(name)) * sizeof(wchar_t);
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + nameBytes, 0);
        auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
        rename->ReplaceIfExists = replace ? TRUE : FALSE;
        rename->RootDirectory = F(folder);
        rename->FileNameLength = static_cast<ULONG>(nameBytes);
        std::memcpy(rename->FileName, name, nameBytes);
        IO_STATUS_BLOCK status{};
        const NTSTATUS result = ::NtSetInformationFile(F(file), &status, rename, static_cast<ULONG>(buffer.size()),
                                                       FileRenameInformation);
        if (NT_SUCCESS(result)) return true;
        lastError = ::RtlNtStatusToDosError(result);
        return false;
    } catch (...) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

bool ListFolderNames(FileHandle folder, std::vector<FolderName>& names, std::uint32_t& lastError) {
    try {
        // 64 KiB, 8-byte aligned for the entries' 64-bit fields: room for hundreds of names a call.
        std::vector<std::uint64_t> buffer(8192);
        const DWORD bufferBytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
        std::vector<FolderName> listed;
        for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
            if (!::GetFileInformationByHandleEx(F(folder), kind, buffer.data(), bufferBytes)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_NO_MORE_FILES) break;
                lastError = error;
                return false;
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
            for (std::size_t offset = 0;;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
                const std::u16string name(reinterpret_cast<const WideChar*>(entry->FileName),
                                          entry->FileNameLength / sizeof(wchar_t));
                if (name != u"." && name != u"..") listed.push_back({name, entry->FileAttributes});
                if (entry->NextEntryOffset == 0) break;
                offset += entry->NextEntryOffset;
            }
        }
        names = std::move(listed);
        return true;
    } catch (...) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

bool QueryObjectInformation(FileHandle object, ObjectInformation& information, std::uint32_t& lastError) {
    // The two classes rather than GetFileInformationByHandle, which also asks the volume for its
    // serial number: under Wine 8 that takes about 0.6 ms, the two classes a few microseconds.
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!Done(::GetFileInformationByHandleEx(F(object), FileBasicInfo, &basic, sizeof basic), lastError) ||
        !Done(::GetFileInformationByHandleEx(F(object), FileStandardInfo, &standard, sizeof standard), lastError)) {
        return false;
    }
    information.attributes = basic.FileAttributes;
    information.times.creation = static_cast<std::uint64_t>(basic.CreationTime.QuadPart);
    information.times.lastWrite = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
    information.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    information.names = standard.NumberOfLinks;
    return true;
}

bool SetLastWriteTime(FileHandle file, std::uint64_t lastWrite, std::uint32_t& lastError) {
    const FILETIME time = ToFileTime(lastWrite);
    return Done(::SetFileTime(F(file), nullptr, nullptr, &time), lastError);
}

// Works on the text and the current directory alone, so the path need not exist and links are not
// followed, in contrast to QueryFinalPath.
bool FullPathName(const WideChar* path, std::u16string& full, std::uint32_t& lastError) {
    return TextOfGrowingSize(full, lastError, [path](wchar_t* buffer, DWORD size) {
        return ::GetFullPathNameW(W(path), size, buffer, nullptr);
    });
}

}  // namespace quorvel::platform

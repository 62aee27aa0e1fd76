// platform.h carried out with the Windows API. Wide text crosses as wchar_t, which has the
// size and encoding of char16_t here. No C++ exception leaves any of these functions.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "util/platform.h"

namespace quorvel::platform {

static_assert(sizeof(wchar_t) == sizeof(WideChar), "wide text is UTF-16 on Windows");

namespace {

const wchar_t* W(const WideChar* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

wchar_t* W(WideChar* text) {
    return reinterpret_cast<wchar_t*>(text);
}

HKEY H(RegistryKey key) {
    return reinterpret_cast<HKEY>(key);
}

FILETIME ToFileTime(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

std::uint64_t FromFileTime(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// From the file's start to its end as it was when its size was taken (a file that got shorter
// meanwhile ends early). False on a read error part-way, with what was read in `bytes`; a size
// that can't be held leaves `bytes` alone.
bool ReadToEnd(HANDLE file, std::string& bytes, DWORD& error) {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file, &size)) {
        error = ::GetLastError();
        return false;
    }
    std::string content;
    if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) >= content.max_size()) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    try {
        content.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    std::size_t done = 0;
    bool whole = true;
    while (done < content.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
        DWORD read = 0;
        if (!::ReadFile(file, content.data() + done, chunk, &read, nullptr)) {
            error = ::GetLastError();
            whole = false;
            break;
        }
        if (read == 0) break;
        done += read;
    }
    content.resize(done);
    bytes = std::move(content);
    return whole;
}

// A process that holds the file open without sharing it (a virus scanner, an editor, a backup)
// or has locked part of it refuses opens and reads for a moment only. Reads try again, and so do
// the moves of saves (a holder refuses every replacement by a rename; Wine: even one that shares
// deleting), for a few milliseconds before they give up.
bool RefusedByHolder(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

bool ReadRefusedByHolder(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

ReadResult ReadOnce(const wchar_t* path, std::string& bytes, DWORD& error) {
    HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return missing ? ReadResult::Missing : ReadResult::Unreadable;
    }
    const bool read = ReadToEnd(file, bytes, error);
    ::CloseHandle(file);
    return read ? ReadResult::Read : ReadResult::Unreadable;
}

// The delete-pending mark of a file being written: while it is set, the file disappears when its
// handle is closed, also when the process is killed.
bool MarkForDeletion(HANDLE file, bool pending) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Makes a new file, unshared, and writes and flushes `bytes` into it while it carries the
// delete-pending mark. Returns its handle, still marked; INVALID_HANDLE_VALUE when it could not
// be made (`made` false) or written (then it is gone).
HANDLE CreateMarkedAndWritten(const wchar_t* name, const std::string& bytes, bool& made) {
    HANDLE file = ::CreateFileW(name, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    made = file != INVALID_HANDLE_VALUE;
    if (!made) return INVALID_HANDLE_VALUE;
    if (!MarkForDeletion(file, true) || !WriteAll(file, bytes) || !::FlushFileBuffers(file)) {
        MarkForDeletion(file, true);
        ::CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Renames the temporary file over the target through its own handle, so that the file is
// without its delete-pending mark only for that one call; the mark is put back when it fails.
bool RenameOver(HANDLE file, const wchar_t* target, DWORD& error) {
    const std::size_t nameBytes = std::wcslen(target) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, target, nameBytes);
    if (!MarkForDeletion(file, false)) {
        error = ::GetLastError();
        return false;
    }
    if (::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) return true;
    error = ::GetLastError();
    MarkForDeletion(file, true);
    return false;
}

// Beside the target, so that the rename stays on one volume; unique per process and call.
std::wstring TemporaryNameFor(const wchar_t* target) {
    static std::atomic<unsigned> counter{0};
    return std::wstring(target) + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
           std::to_wstring(++counter) + L".tmp";
}

// The content from the file's start, and the file cut to its length.
bool OverwriteFromStart(HANDLE file, const std::string& bytes) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && WriteAll(file, bytes) && ::SetEndOfFile(file) &&
           ::FlushFileBuffers(file);
}

// The new content goes into the target itself. Its old bytes are read first and written back when
// the new ones can't all be written or the file can't be cut to their length (a full disk, another
// process mapping the file), so that a failed rewrite leaves the old file as it was: it still
// loads as the old store, where a file cut first and then written part-way would end inside a
// line. A missing target is made at its path, carrying the delete mark until it is whole.
bool RewriteInPlace(const wchar_t* target, const std::string& bytes) {
    HANDLE file = ::CreateFileW(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        bool made = false;
        HANDLE created = CreateMarkedAndWritten(target, bytes, made);
        if (created == INVALID_HANDLE_VALUE) return false;
        const bool kept = MarkForDeletion(created, false);
        ::CloseHandle(created);
        return kept;
    }
    std::string old;
    DWORD error = ERROR_SUCCESS;
    bool written = false;
    if (ReadToEnd(file, old, error)) {
        written = OverwriteFromStart(file, bytes);
        if (!written) OverwriteFromStart(file, old);
    }
    ::CloseHandle(file);
    return written;
}

// "<target name>.<digits>.<digits>.tmp": a temporary file of WriteThroughTemporary.
bool IsTemporaryNameOf(const std::wstring& name, const std::wstring& targetName) {
    if (name.size() <= targetName.size() + 1 || name.compare(0, targetName.size(), targetName) != 0) return false;
    const std::wstring rest = name.substr(targetName.size());
    const std::wstring suffix = L".tmp";
    if (rest.size() < suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::wstring numbers = rest.substr(0, rest.size() - suffix.size());  // ".<pid>.<n>"
    int groups = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] == L'.') {
            if (i + 1 >= numbers.size() || numbers[i + 1] == L'.') return false;
            ++groups;
        } else if (numbers[i] < L'0' || numbers[i] > L'9' || i == 0) {
            return false;
        }
    }
    return groups == 2;
}

// A process killed in the instants when its temporary file carries no delete mark (just after
// creating it, and during the rename) leaves that file behind. Each write removes such leftovers
// first. A writer that is still running holds its temporary file open without delete sharing,
// so its file can't be removed here.
void RemoveLeftoverTemporaries(const wchar_t* target) {
    const std::wstring path(target);
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return;
    const std::wstring folder = path.substr(0, slash + 1);
    const std::wstring targetName = path.substr(slash + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L".*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsTemporaryNameOf(found.cFileName, targetName)) {
            ::DeleteFileW((folder + found.cFileName).c_str());
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

WriteResult WriteThroughTemporary(const wchar_t* target, const std::string& bytes) {
    RemoveLeftoverTemporaries(target);
    bool made = false;
    HANDLE file = CreateMarkedAndWritten(TemporaryNameFor(target).c_str(), bytes, made);
    if (!made) {
        // No temporary file can be made beside the target: its longer name does not fit (MAX_PATH,
        // or the file system's limit for one name), or the user may write the file but not create
        // files in its folder. No other name fits wherever the target's does, nor helps in such a
        // folder: the content goes into the file itself.
        return RewriteInPlace(target, bytes) ? WriteResult::RewrittenInPlace : WriteResult::Failed;
    }
    if (file == INVALID_HANDLE_VALUE) return WriteResult::Failed;
    DWORD refusal = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kHeldFileAttempts; ++attempt) {
        if (attempt > 0) ::Sleep(1);
        if (RenameOver(file, target, refusal)) {
            ::CloseHandle(file);
            return WriteResult::Replaced;
        }
        if (!RefusedByHolder(refusal)) break;
    }
    ::CloseHandle(file);
    // Still refused: the content goes into that very file, where a reader could see it torn.
    if (!RefusedByHolder(refusal)) return WriteResult::Failed;
    return RewriteInPlace(target, bytes) ? WriteResult::RewrittenInPlace : WriteResult::Failed;
}

}  // namespace

int WideToUtf8(const WideChar* wide, int wideLength, char* out, int outSize) {
    return ::WideCharToMultiByte(CP_UTF8, 0, W(wide), wideLength, out, outSize, nullptr, nullptr);
}

int Utf8ToWide(const char* bytes, int byteLength, WideChar* out, int outSize) {
    return ::MultiByteToWideChar(CP_UTF8, 0, bytes, byteLength, W(out), outSize);
}

std::uint32_t HostModuleFileName(WideChar* buffer, std::uint32_t size) {
    return ::GetModuleFileNameW(nullptr, W(buffer), size);
}

bool RoamingAppDataFolder(WideChar* buffer, bool createWhenMissing) {
    const int folder = CSIDL_APPDATA | (createWhenMissing ? CSIDL_FLAG_CREATE : 0);
    return ::SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, W(buffer)) == S_OK;
}

bool AppendPath(WideChar* buffer, const WideChar* more) {
    return ::PathAppendW(W(buffer), W(more)) != FALSE;
}

int CreateDirectoryTree(const WideChar* path) {
    return ::SHCreateDirectoryExW(nullptr, W(path), nullptr);
}

bool QueryFileTimes(const WideChar* path, FileTimes& times) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return false;
    times.creation = FromFileTime(data.ftCreationTime);
    times.lastWrite = FromFileTime(data.ftLastWriteTime);
    return true;
}

int CompareFileTimes(std::uint64_t first, std::uint64_t second) {
    const FILETIME a = ToFileTime(first);
    const FILETIME b = ToFileTime(second);
    return ::CompareFileTime(&a, &b);
}

bool QueryFileAttributes(const WideChar* path, std::uint32_t& lastError) {
    if (::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES) return true;
    lastError = ::GetLastError();
    return false;
}

bool IsFolder(const WideChar* path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CopyFileFailIfExists(const WideChar* source, const WideChar* target, std::uint32_t& lastError) {
    if (::CopyFileW(W(source), W(target), TRUE)) return true;
    lastError = ::GetLastError();
    return false;
}

bool CanOpenForReading(const WideChar* path, std::uint32_t& lastError) {
    HANDLE file = ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        lastError = ::GetLastError();
        return false;
    }
    ::CloseHandle(file);
    return true;
}

bool CountFolderFiles(const WideChar* folder, FolderFiles& files, std::uint32_t& lastError) {
    try {
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((std::wstring(W(folder)) + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            lastError = ::GetLastError();
            return false;
        }
        files = FolderFiles{};
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
            ++files.count;
            files.bytes += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return true;
    } catch (...) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
}

ReadResult ReadWholeFile(const WideChar* path, std::string& bytes) {
    try {
        for (int attempt = 1;; ++attempt) {
            DWORD error = ERROR_SUCCESS;
            const ReadResult result = ReadOnce(W(path), bytes, error);
            if (result != ReadResult::Unreadable || !ReadRefusedByHolder(error) || attempt == kHeldFileAttempts) {
                return result;
            }
            ::Sleep(1);
        }
    } catch (...) {
        return ReadResult::Unreadable;
    }
}

WriteResult WriteWholeFile(const WideChar* path, const std::string& bytes) {
    try {
        return WriteThroughTemporary(W(path), bytes);
    } catch (...) {
        return WriteResult::Failed;
    }
}

NamedLock OpenNamedLock(const WideChar* name) {
    return ::CreateMutexW(nullptr, FALSE, W(name));
}

bool WaitForNamedLock(NamedLock lock, std::uint32_t timeoutMs) {
    const DWORD waited = ::WaitForSingleObject(lock, timeoutMs);
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

void ReleaseNamedLock(NamedLock lock) {
    ::ReleaseMutex(lock);
}

void CloseNamedLock(NamedLock lock) {
    ::CloseHandle(lock);
}

NamedLockState ProbeNamedLock(const WideChar* name, std::uint32_t& lastError) {
    HANDLE lock = ::OpenMutexW(SYNCHRONIZE, FALSE, W(name));
    if (lock == nullptr) {
        lastError = ::GetLastError();
        return lastError == ERROR_FILE_NOT_FOUND ? NamedLockState::NotOpen : NamedLockState::Unknown;
    }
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
SRWLOCK processLock = SRWLOCK_INIT;
}  // namespace

void AcquireProcessLock() {
    ::AcquireSRWLockExclusive(&processLock);
}

void ReleaseProcessLock() {
    ::ReleaseSRWLockExclusive(&processLock);
}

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

long CreateRegistryKey(RegistryKey parent, const WideChar* subKey, RegistryKey& key) {
    HKEY created = nullptr;
    const LONG status = ::RegCreateKeyExW(H(parent), W(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                          nullptr, &created, nullptr);
    if (status == ERROR_SUCCESS) key = created;
    return status;
}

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

ModuleHandle LoadImageResources(const WideChar* path) {
    return ::LoadLibraryExW(W(path), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

int LoadStringResource(ModuleHandle module, std::uint32_t id, WideChar* buffer, int size) {
    return ::LoadStringW(static_cast<HMODULE>(module), id, W(buffer), size);
}

void FreeImageResources(ModuleHandle module) {
    ::FreeLibrary(static_cast<HMODULE>(module));
}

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
    return ::_localtime64_s(&local, &value) == 0;
}

}  // namespace quorvel::platform

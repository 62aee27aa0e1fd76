#include "bare_calls.h"

#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "settings/settings_lock.h"

namespace quorvel::bench {

namespace {

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// Held without delete sharing: while a call holds a folder it can't be renamed, replaced or removed.
constexpr DWORD kHeldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kFileChecks = FILE_READ_ATTRIBUTES | READ_CONTROL;
// What the access checks ask for on the user's behalf, for each object on the way.
constexpr DWORD kFolderOnTheWay = FILE_TRAVERSE | FILE_LIST_DIRECTORY;
constexpr DWORD kReadWrite = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
// One for each kind of host: neither opens a mutex that the other made.
const wchar_t* const kMutexNames[] = {L"Local\\quorvel-status-bench-standard",
                                      L"Local\\quorvel-status-bench-elevated"};

bool SameFinalPath(HANDLE object, const std::wstring& path) {
    wchar_t final[1024];
    const DWORD length =
        ::GetFinalPathNameByHandleW(object, final, std::size(final), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= std::size(final)) return false;
    const std::wstring expected = L"\\\\?\\" + path;
    return ::CompareStringOrdinal(final, static_cast<int>(length), expected.c_str(), static_cast<int>(expected.size()),
                                  TRUE) == CSTR_EQUAL;
}

bool ReadAll(HANDLE file, std::uint64_t size, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(size));
    DWORD read = 0;
    return ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
}

bool SetDeletePending(HANDLE file, bool pending) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// FileRenameInfo with ReplaceIfExists to a full path: SetFileInformationByHandle.
bool RenameOver(HANDLE file, const std::wstring& target) {
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    alignas(FILE_RENAME_INFO) unsigned char buffer[sizeof(FILE_RENAME_INFO) + 1024 * sizeof(wchar_t)] = {};
    if (nameBytes > 1024 * sizeof(wchar_t)) return false;
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, target.data(), nameBytes);
    return ::SetFileInformationByHandle(file, FileRenameInfo, rename, sizeof(FILE_RENAME_INFO) + nameBytes) != FALSE;
}

// The same to one name in the held folder: NtSetInformationFile(FileRenameInformation) with the
// folder as RootDirectory. (Wine 8's SetFileInformationByHandle with a RootDirectory and one name
// returns FALSE with last error 0 and renames nothing.)
bool RenameInFolder(HANDLE file, HANDLE folder, const wchar_t* name) {
    const std::size_t nameBytes = std::wcslen(name) * sizeof(wchar_t);
    alignas(FILE_RENAME_INFORMATION) unsigned char buffer[sizeof(FILE_RENAME_INFORMATION) + 256 * sizeof(wchar_t)] = {};
    if (nameBytes > 256 * sizeof(wchar_t)) return false;
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer);
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->FileName, name, nameBytes);
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = ::NtSetInformationFile(file, &status, rename,
                                                   static_cast<ULONG>(sizeof(FILE_RENAME_INFORMATION) + nameBytes),
                                                   FileRenameInformation);
    if (result < 0) ::SetLastError(::RtlNtStatusToDosError(result));
    return result >= 0;
}

std::wstring TemporaryName() {
    static std::atomic<unsigned> counter{0};
    return std::wstring(kSettingsFileName) + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
           std::to_wstring(++counter) + L".tmp";
}

bool WriteFlushed(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size() && ::FlushFileBuffers(file);
}

}  // namespace

const char* TokenKindName(TokenKind kind) {
    return kind == TokenKind::Standard ? "standard" : "elevated";
}

bool IsAbsent(const wchar_t* path) {
    return ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
}

bool RoamingFolder(std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) {
        return false;
    }
    path = buffer;
    return true;
}

UserFolder::~UserFolder() {
    for (HANDLE folder : held) {
        if (folder != nullptr) ::CloseHandle(folder);
    }
}

OpenHandle::~OpenHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
}

BareCalls::BareCalls(TokenKind kind) : kind_(kind) {
    mutex_ = ::CreateMutexW(nullptr, FALSE, kMutexNames[static_cast<int>(kind)]);
    if (kind_ == TokenKind::Elevated) {
        linkedToken_ = LinkedToken(TOKEN_QUERY, SecurityIdentification, TokenImpersonation);
    }
}

BareCalls::~BareCalls() {
    if (mutex_ != nullptr) ::CloseHandle(mutex_);
    if (linkedToken_ != nullptr) ::CloseHandle(linkedToken_);
}

bool BareCalls::Ready() const {
    return mutex_ != nullptr && (kind_ == TokenKind::Standard || linkedToken_ != nullptr);
}

bool BareCalls::ProbeSeed() {
    wchar_t seed[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, seed, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    wchar_t* const backslash = std::wcsrchr(seed, L'\\');
    if (backslash == nullptr || (backslash - seed) + 1 + std::size(kSettingsFileName) > MAX_PATH) return false;
    std::wcscpy(backslash + 1, kSettingsFileName);
    return IsAbsent(seed);
}

bool BareCalls::Check(HANDLE object, DWORD desired) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    std::uint64_t privileges[64] = {};
    DWORD privilegesLength = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    const bool checked = ::AccessCheck(descriptor, linkedToken_, desired, &mapping,
                                       reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesLength, &granted,
                                       &allowed) != FALSE;
    ::LocalFree(descriptor);
    return checked && allowed;
}

bool BareCalls::HoldFolder(const std::wstring& path, HANDLE& held) {
    held = ::CreateFileW(path.c_str(), kFolderAccess, kHeldShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        held = nullptr;
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return ::GetFileInformationByHandleEx(held, FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && SameFinalPath(held, path);
}

bool BareCalls::FindFolder(UserFolder& folder) {
    std::wstring roaming;
    if (!RoamingFolder(roaming)) return false;
    folder.path = roaming + kSettingsFolder;
    if (kind_ == TokenKind::Standard) return true;
    for (int level = 0; level < 3; ++level) {
        if (!HoldFolder(roaming + kFolderNames[level], folder.held[level]) ||
            !Check(folder.held[level], level < 2 ? kFolderOnTheWay : kAddToSettingsFolder)) {
            return false;
        }
    }
    return true;
}

bool BareCalls::WaitForMutex() {
    return ::WaitForSingleObject(mutex_, 10000) == WAIT_OBJECT_0;
}

bool BareCalls::ReleaseMutex() {
    return ::ReleaseMutex(mutex_) != FALSE;
}

bool BareCalls::OpenRelative(HANDLE folder, const wchar_t* name, ACCESS_MASK access, ULONG share, ULONG disposition,
                             HANDLE& file) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name);
    text.Length = static_cast<USHORT>(std::wcslen(name) * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE;
    const NTSTATUS result = ::NtCreateFile(&file, access | SYNCHRONIZE, &attributes, &status, nullptr,
                                           FILE_ATTRIBUTE_NORMAL, share, disposition, options, nullptr, 0);
    if (result < 0) {
        ::SetLastError(::RtlNtStatusToDosError(result));
        file = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

bool BareCalls::Plain(HANDLE file, const UserFolder& folder, const wchar_t* name, std::uint64_t* size) {
    // Its attributes and its names, by the two information classes that hold them.
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        standard.NumberOfLinks != 1 ||
        (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    if (size != nullptr) *size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    return SameFinalPath(file, folder.path + L"\\" + name);
}

bool BareCalls::OpenLockFile(const UserFolder& folder, OpenHandle& file) {
    if (kind_ == TokenKind::Standard) {
        file.handle = ::CreateFileW((folder.path + L"\\" + kLockFileName).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        return file.handle != INVALID_HANDLE_VALUE;
    }
    // Open if it is there, else create it new: a creation never goes through a link at the name.
    const DWORD access = GENERIC_READ | GENERIC_WRITE | kFileChecks;
    if (!OpenRelative(folder.Settings(), kLockFileName, access, kHeldShare, FILE_OPEN, file.handle) &&
        (::GetLastError() != ERROR_FILE_NOT_FOUND ||
         !OpenRelative(folder.Settings(), kLockFileName, access, kHeldShare, FILE_CREATE, file.handle))) {
        return false;
    }
    return Plain(file.handle, folder, kLockFileName) && Check(file.handle, kReadWrite);
}

bool BareCalls::LockByte(HANDLE file) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kLockFileOffset);
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                        static_cast<DWORD>(kLockFileLength), 0, &at) != FALSE;
}

bool BareCalls::UnlockByte(HANDLE file) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kLockFileOffset);
    return ::UnlockFileEx(file, 0, static_cast<DWORD>(kLockFileLength), 0, &at) != FALSE;
}

bool BareCalls::Read(const UserFolder& folder, std::string& bytes, bool forSave) {
    OpenHandle file;
    if (kind_ == TokenKind::Standard) {
        file.handle = ::CreateFileW((folder.path + L"\\" + kSettingsFileName).c_str(), GENERIC_READ,
                                    kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER size;
        return file.handle != INVALID_HANDLE_VALUE && ::GetFileSizeEx(file.handle, &size) &&
               ReadAll(file.handle, static_cast<std::uint64_t>(size.QuadPart), bytes);
    }
    std::uint64_t size = 0;
    return OpenRelative(folder.Settings(), kSettingsFileName, GENERIC_READ | kFileChecks, kShareAll,
                        FILE_OPEN, file.handle) &&
           Plain(file.handle, folder, kSettingsFileName, &size) &&
           Check(file.handle, FILE_GENERIC_READ | (forSave ? FILE_GENERIC_WRITE | DELETE : 0)) &&
           ReadAll(file.handle, size, bytes);
}

bool BareCalls::Save(const UserFolder& folder, const std::string& bytes) {
    const std::wstring temporary = TemporaryName();
    OpenHandle file;
    if (kind_ == TokenKind::Standard) {
        file.handle = ::CreateFileW((folder.path + L"\\" + temporary).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file.handle != INVALID_HANDLE_VALUE && SetDeletePending(file.handle, true) &&
               WriteFlushed(file.handle, bytes) && SetDeletePending(file.handle, false) &&
               RenameOver(file.handle, folder.path + L"\\" + kSettingsFileName);
    }
    return OpenRelative(folder.Settings(), temporary.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0,
                        FILE_CREATE, file.handle) &&
           SetDeletePending(file.handle, true) && Plain(file.handle, folder, temporary.c_str()) &&
           Check(file.handle, FILE_GENERIC_WRITE | DELETE) && WriteFlushed(file.handle, bytes) && SetDeletePending(file.handle, false) &&
           RenameInFolder(file.handle, folder.Settings(), kSettingsFileName);
}

bool BareCalls::Session(bool save) {
    UserFolder folder;
    if (!ProbeSeed() || !FindFolder(folder) || !WaitForMutex()) return false;
    bool done = false;
    {
        OpenHandle lockFile;
        if (OpenLockFile(folder, lockFile) && LockByte(lockFile.handle)) {
            std::string bytes;
            done = Read(folder, bytes, save) && (!save || Save(folder, bytes));
            done = UnlockByte(lockFile.handle) && done;
        }
    }
    return ReleaseMutex() && done;
}

HANDLE LinkedToken(DWORD access, SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type) {
    HANDLE own = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    const bool got = ::GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size) != FALSE;
    ::CloseHandle(own);
    if (!got) return nullptr;
    HANDLE copy = nullptr;
    if (!::DuplicateTokenEx(linked.LinkedToken, access, nullptr, level, type, &copy)) copy = nullptr;
    ::CloseHandle(linked.LinkedToken);
    return copy;
}

bool CreateMutexWithDescriptor() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    unsigned char user[256];
    DWORD size = 0;
    const bool got = ::GetTokenInformation(token, TokenUser, user, sizeof user, &size) != FALSE;
    ::CloseHandle(token);
    wchar_t* sid = nullptr;
    if (!got || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid)) return false;
    const std::wstring sddl = std::wstring(L"D:P(A;;0x1F0001;;;") + sid + L")S:(ML;;NW;;;ME)";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex =
        ::CreateMutexExW(&attributes, L"Local\\quorvel-status-bench-described", 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    ::LocalFree(descriptor);
    if (mutex == nullptr) return false;
    ::CloseHandle(mutex);
    return true;
}

bool ListFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    while (::FindNextFileW(search, &found)) {
    }
    ::FindClose(search);
    return true;
}

bool OpenAsItself(const std::wstring& path) {
    HANDLE object = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr);
    if (object == INVALID_HANDLE_VALUE) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool ok = ::GetFileInformationByHandleEx(object, FileAttributeTagInfo, &tag, sizeof tag) &&
                    SameFinalPath(object, path);
    ::CloseHandle(object);
    return ok;
}

bool ProfileRead(const std::wstring& path) {
    wchar_t value[64];
    ::GetPrivateProfileStringW(L"ulog", L"status", L"", value, 64, path.c_str());
    return std::wcscmp(value, L"Active") == 0;
}

bool ProfileWrite(const std::wstring& path, bool active) {
    return ::WritePrivateProfileStringW(L"ulog", L"status", active ? L"Active" : L"Disabled", path.c_str()) != FALSE;
}

}  // namespace quorvel::bench

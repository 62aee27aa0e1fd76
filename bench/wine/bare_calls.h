// The Windows calls that GetStatus and SetStatus must make, with no logic around them: the floor
// each export is measured against. They are made here with the Windows API alone, none of the
// library's own functions, in the order a call needs them:
// - every host: the seed's probe beside the host, the roaming folder asked, the settings mutex
//   (its handle kept open between calls, as the library keeps it: a wait and a release), the
//   lock file opened, its byte locked and unlocked, closed, the settings file opened, read and
//   closed; a save adds the temporary file made, marked delete-pending, written, flushed,
//   unmarked and renamed over the settings file;
// - a standard host opens every file by its path;
// - an elevated host holds the roaming folder, Norvane and Norvane\Quorvel open as themselves
//   without delete sharing, each one's attributes and final path read and one access check made
//   with the linked token, and opens each file relative to the held folder (NtCreateFile with
//   RootDirectory), with its information, final path and one access check; the rename too is
//   relative to the held folder.
#pragma once

#include <windows.h>

#include <string>

namespace quorvel::bench {

enum class TokenKind {
    Standard,  // the unelevated half of a split token
    Elevated,  // the elevated half (Wine's default token)
};
const char* TokenKindName(TokenKind kind);

// The user's folders from the roaming folder down: itself, Norvane, Norvane\Quorvel.
inline constexpr const wchar_t* kSettingsFolder = L"\\Norvane\\Quorvel";
inline constexpr const wchar_t* kFolderNames[] = {L"", L"\\Norvane", kSettingsFolder};
inline constexpr wchar_t kSettingsFileName[] = L"Quorvel.cfg";
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What the access check of the settings folder asks for the user: listing it, adding a file.
inline constexpr DWORD kAddToSettingsFolder = FILE_LIST_DIRECTORY | FILE_ADD_FILE;
inline constexpr wchar_t kLockFileName[] = L"Quorvel.lck";

bool IsAbsent(const wchar_t* path);
// SHGetFolderPathW for the roaming folder, as the library asks for it.
bool RoamingFolder(std::wstring& path);

// The user's settings folder for one call: its path, and for an elevated host the three folders
// held open. Closed when it goes.
class UserFolder {
public:
    UserFolder() = default;
    ~UserFolder();
    UserFolder(const UserFolder&) = delete;
    UserFolder& operator=(const UserFolder&) = delete;

    std::wstring path;  // roaming\Norvane\Quorvel
    HANDLE held[3] = {nullptr, nullptr, nullptr};  // roaming, Norvane, Norvane\Quorvel
    HANDLE Settings() const { return held[2]; }
};

// A file open for one call, closed when it goes.
class OpenHandle {
public:
    OpenHandle() = default;
    ~OpenHandle();
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

class BareCalls {
public:
    // Opens what stays open between calls: the mutex's handle and, for an elevated host, the
    // linked token that the access checks ask with.
    explicit BareCalls(TokenKind kind);
    ~BareCalls();
    BareCalls(const BareCalls&) = delete;
    BareCalls& operator=(const BareCalls&) = delete;
    bool Ready() const;

    // Everything GetStatus must call on a kind that needs no save.
    bool OfGetStatus() { return Session(false); }
    // Everything SetStatus must call: GetStatus's calls and the save of the bytes it read.
    bool OfSetStatus() { return Session(true); }

    // The pieces, in the order a call makes them (for the breakdown).
    bool ProbeSeed();
    bool FindFolder(UserFolder& folder);  // the roaming folder asked; held, for an elevated host
    bool WaitForMutex();
    bool ReleaseMutex();
    bool OpenLockFile(const UserFolder& folder, OpenHandle& file);
    static bool LockByte(HANDLE file);
    static bool UnlockByte(HANDLE file);
    // The settings file read whole; `forSave`: the user's access checked for the save too.
    bool Read(const UserFolder& folder, std::string& bytes, bool forSave = false);
    bool Save(const UserFolder& folder, const std::string& bytes);
    // GetSecurityInfo, AccessCheck with the linked token, LocalFree: true when it grants `desired`.
    bool Check(HANDLE object, DWORD desired);
    // A folder opened as itself, held, with its attributes and final path (no access check).
    bool HoldFolder(const std::wstring& path, HANDLE& held);
    // NtCreateFile relative to `folder`; the error as GetLastError.
    static bool OpenRelative(HANDLE folder, const wchar_t* name, ACCESS_MASK access, ULONG share, ULONG disposition,
                             HANDLE& file);
    // A file opened relative to the held folder is a plain file of one name whose final path is
    // the held folder's and the name (GetFileInformationByHandle, which gives its size too).
    static bool Plain(HANDLE file, const UserFolder& folder, const wchar_t* name, std::uint64_t* size = nullptr);

private:
    bool Session(bool save);

    TokenKind kind_;
    HANDLE mutex_ = nullptr;
    HANDLE linkedToken_ = nullptr;
};

// The other half of this process's split token: OpenProcessToken, GetTokenInformation
// (TokenLinkedToken), DuplicateTokenEx(access, level, type), the other handles closed. Null
// without one.
HANDLE LinkedToken(DWORD access, SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type);

// What the library calls beyond the floor, timed apart in the breakdown.
// The user's SID as text, the mutex's descriptor from SDDL, CreateMutexExW, LocalFree, CloseHandle.
bool CreateMutexWithDescriptor();
// FindFirstFileW, FindNextFileW until the end, FindClose over the folder.
bool ListFolder(const std::wstring& folder);
// CreateFileW as itself (FILE_FLAG_OPEN_REPARSE_POINT), its attributes, final path, close.
bool OpenAsItself(const std::wstring& path);

// The profile API on a file of its own.
bool ProfileRead(const std::wstring& path);
bool ProfileWrite(const std::wstring& path, bool active);

}  // namespace quorvel::bench

#include "bare_calls.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <iterator>

namespace quorvel::bench {

namespace {

bool MarkForDeletion(HANDLE file, bool pending) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = pending;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

bool IsAbsent(const wchar_t* path) {
    return ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
}

bool ReadWhole(const wchar_t* path, std::string& bytes) {
    HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    DWORD read = 0;
    bool ok = ::GetFileSizeEx(file, &size) != 0;
    if (ok) {
        bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
        ok = ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
    }
    ::CloseHandle(file);
    return ok;
}

bool RoamingFolder(wchar_t* path) {
    return ::SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK;
}

bool TakeNamedMutex() {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\quorvel-status-bench");
    if (mutex == nullptr) return false;
    const bool ok = ::WaitForSingleObject(mutex, 10000) == WAIT_OBJECT_0 && ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return ok;
}

bool TakeOpenMutex() {
    static const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\quorvel-status-bench-open");
    return mutex != nullptr && ::WaitForSingleObject(mutex, 10000) == WAIT_OBJECT_0 && ::ReleaseMutex(mutex);
}

bool BareCallsOfGetStatus() {
    wchar_t seed[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, seed, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    wchar_t* const backslash = std::wcsrchr(seed, L'\\');
    if (backslash == nullptr || (backslash - seed) + 1 + std::size(kSettingsFileName) > MAX_PATH) return false;
    std::wcscpy(backslash + 1, kSettingsFileName);
    if (!IsAbsent(seed)) return false;

    wchar_t path[MAX_PATH];
    if (!RoamingFolder(path) || !::PathAppendW(path, L"\\Norvane\\Quorvel") || IsAbsent(path) ||
        !::PathAppendW(path, kSettingsFileName) || IsAbsent(path)) {
        return false;
    }
    std::string bytes;
    return ReadWhole(path, bytes);
}

bool CallsOfGetStatus() {
    return TakeOpenMutex() && BareCallsOfGetStatus();
}

bool CallsOfSetStatus(const std::wstring& target, const std::string& bytes) {
    return BareCallsOfGetStatus() && WriteThroughTemporary(target, bytes, Temporary::LikeTheLibrary);
}

bool WriteInPlace(const wchar_t* path, const std::string& bytes) {
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return ::CloseHandle(file) && ok;
}

bool WriteThroughTemporary(const std::wstring& target, const std::string& bytes, Temporary form) {
    const std::wstring temporary = target + L".tmp";
    const bool library = form == Temporary::LikeTheLibrary;
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE | (library ? DELETE : 0), FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = (!library || MarkForDeletion(file, true)) &&
              ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              (form == Temporary::Plain || ::FlushFileBuffers(file)) && (!library || MarkForDeletion(file, false));
    // The library moves the file while its handle is still open; the plain forms close it first.
    if (!library) ok = ::CloseHandle(file) && ok;
    ok = ok && ::MoveFileExW(temporary.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | (library ? MOVEFILE_WRITE_THROUGH : 0));
    if (library) ::CloseHandle(file);
    return ok;
}

}  // namespace quorvel::bench

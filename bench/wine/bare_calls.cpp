#include "bare_calls.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <iterator>

#include "settings/whole_file.h"

namespace quorvel::bench {

namespace {

const platform::WideChar* Wide(const wchar_t* path) {
    return reinterpret_cast<const platform::WideChar*>(path);
}

}  // namespace

bool IsAbsent(const wchar_t* path) {
    return ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
}

bool ReadWhole(const wchar_t* path, std::string& bytes) {
    return ReadWholeFile(Path(Wide(path)), bytes) == ReadResult::Read;
}

bool SaveAsTheLibrary(const std::wstring& target, const std::string& bytes) {
    return WriteWholeFile(Path(Wide(target.c_str())), bytes) == WriteResult::Replaced;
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
    return BareCallsOfGetStatus() && SaveAsTheLibrary(target, bytes);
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
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              (form == Temporary::Plain || ::FlushFileBuffers(file));
    ok = ::CloseHandle(file) && ok;
    return ok && ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace quorvel::bench

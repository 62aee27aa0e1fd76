#include "bench_stage.h"

#include <windows.h>

#include <cstdio>
#include <iterator>

namespace quorvel::bench {

namespace {

const wchar_t* const kShellFoldersKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kDefaultRoaming[] = L"%USERPROFILE%\\AppData\\Roaming";
const wchar_t kScratchPrefix[] = L"quorvel-status-bench-";

std::string Padded(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%05d", number);
    return text;
}

}  // namespace

RoamingRedirect::RoamingRedirect(const std::wstring& folder) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kShellFoldersKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    wchar_t data[32768 / sizeof(wchar_t)];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (::RegQueryValueExW(key, L"AppData", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
        ERROR_SUCCESS) {
        hadValue_ = true;
        previousType_ = type;
        previous_.assign(data, size / sizeof(wchar_t));
    }
    // A run that was killed could not put the value back; what it held before is the default.
    if (hadValue_ && previous_.find(kScratchPrefix) != std::wstring::npos) {
        previousType_ = REG_EXPAND_SZ;
        previous_.assign(kDefaultRoaming, std::size(kDefaultRoaming));
    }
    active_ = ::RegSetValueExW(key, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                               static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    ::RegCloseKey(key);
}

RoamingRedirect::~RoamingRedirect() {
    if (!active_) return;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kShellFoldersKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (hadValue_) {
        ::RegSetValueExW(key, L"AppData", 0, previousType_, reinterpret_cast<const BYTE*>(previous_.data()),
                         static_cast<DWORD>(previous_.size() * sizeof(wchar_t)));
    } else {
        ::RegDeleteValueW(key, L"AppData");
    }
    ::RegCloseKey(key);
}

std::wstring MakeScratchFolder() {
    wchar_t temporary[MAX_PATH];
    const DWORD length = ::GetTempPathW(MAX_PATH, temporary);
    if (length == 0 || length >= MAX_PATH) return {};
    const std::wstring parent(temporary, length);
    // Left over from earlier runs that were killed.
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((parent + kScratchPrefix + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            RemoveTree(parent + found.cFileName);
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    const std::wstring folder = parent + kScratchPrefix + std::to_wstring(::GetCurrentProcessId());
    return ::CreateDirectoryW(folder.c_str(), nullptr) ? folder : std::wstring();
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

std::wstring HostFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.rfind(L'\\'));
    return folder;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    ::CloseHandle(file);
    return ok;
}

bool ReadBytes(const std::wstring& path, std::string& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    DWORD read = 0;
    bool ok = ::GetFileSizeEx(file, &size) != FALSE;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        ok = ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
    }
    ::CloseHandle(file);
    return ok;
}

bool AgeFile(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time;
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= 3600ull * 10000000ull;
    const FILETIME earlier{time.LowPart, time.HighPart};
    const bool ok = ::SetFileTime(file, nullptr, nullptr, &earlier) != 0;
    ::CloseHandle(file);
    return ok;
}

int CountLines(const std::string& bytes) {
    int lines = 0;
    for (const char c : bytes) lines += c == '\n';
    return lines;
}

std::string FillerSections(int lines) {
    std::string text;
    int section = 0;
    int key = 0;
    while (lines > 0) {
        text += "[zone" + Padded(++section) + "]\r\n";
        --lines;
        for (int i = 0; i < 100 && lines > 0; ++i, --lines) {
            const std::string number = Padded(++key);
            text += "key" + number + "=value " + number + " of a generated settings file\r\n";
        }
    }
    return text;
}

}  // namespace quorvel::bench

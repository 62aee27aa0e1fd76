#include "support/wine_links.h"

#include <windows.h>

#include <string>

namespace quorvel::test {
namespace {

std::wstring WideOf(const std::string& text) {
    std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(wide.size() - 1);
    return wide;
}

// The unix name of an existing Windows path, from Wine's own kernel32 export.
std::string UnixName(const std::wstring& path) {
    using Fn = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return {};
    char* name = unixName(path.c_str());
    if (name == nullptr) return {};
    std::string result(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// Starts a unix program. Wine runs it beside, unwaited for, and hands back no process handle
// (null) and a thread "handle" that is whatever its stack held: closed, that value could end
// another thread's handle (a host's output pipe), so neither is closed.
bool StartUnixProgram(std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &process)) {
        return false;
    }
    if (process.hProcess != nullptr) {  // a Windows program after all
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    return true;
}

// Waits (up to 30 s, checking every 10 ms) until a name is there, or gone.
bool AwaitName(const std::wstring& path, bool present) {
    for (int tries = 0; tries < 3000; ++tries) {
        if ((::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
        ::Sleep(10);
    }
    return false;
}

// The link's folder's unix name and the link's own name.
bool UnixPlace(const std::wstring& link, std::string& unixLink) {
    const std::size_t cut = link.find_last_of(L'\\');
    if (cut == std::wstring::npos) return false;
    const std::string folder = UnixName(link.substr(0, cut));
    if (folder.empty()) return false;
    const std::wstring leaf = link.substr(cut + 1);
    std::string name(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, leaf.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, leaf.c_str(), -1, name.data(), static_cast<int>(name.size()), nullptr, nullptr);
    name.resize(name.size() - 1);
    unixLink = folder + "/" + name;
    return true;
}

}  // namespace

bool StartUnixCommand(const std::wstring& commandLine) {
    return StartUnixProgram(commandLine);
}

std::string UnixPathOf(const std::string& path) {
    std::string unixPath;
    return UnixPlace(WideOf(path), unixPath) ? unixPath : std::string();
}

bool RemoveUnixLink(const std::string& link) {
    const std::wstring wideLink = WideOf(link);
    std::string unixLink;
    if (::GetFileAttributesW(wideLink.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    if (!UnixPlace(wideLink, unixLink)) return false;
    return StartUnixProgram(L"Z:\\bin\\rm -f \"" + WideOf(unixLink) + L"\"") && AwaitName(wideLink, false);
}

bool MakeUnixLink(const std::string& link, const std::string& target) {
    const std::wstring wideLink = WideOf(link);
    std::string unixLink;
    const std::string to = UnixName(WideOf(target));
    if (to.empty() || !UnixPlace(wideLink, unixLink) || !RemoveUnixLink(link)) return false;
    return StartUnixProgram(L"Z:\\bin\\ln -s \"" + WideOf(to) + L"\" \"" + WideOf(unixLink) + L"\"") &&
           AwaitName(wideLink, true);
}

bool MakeUnixHardLink(const std::string& link, const std::string& target) {
    const std::wstring wideLink = WideOf(link);
    std::string unixLink;
    const std::string to = UnixName(WideOf(target));
    if (to.empty() || !UnixPlace(wideLink, unixLink)) return false;
    return StartUnixProgram(L"Z:\\bin\\ln \"" + WideOf(to) + L"\" \"" + WideOf(unixLink) + L"\"") &&
           AwaitName(wideLink, true);
}

bool MoveFromUnixSide(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = WideOf(from);
    const std::wstring wideTo = WideOf(to);
    std::string unixTo;
    const std::string unixFrom = UnixName(wideFrom);
    if (unixFrom.empty() || !UnixPlace(wideTo, unixTo)) return false;
    return StartUnixProgram(L"Z:\\bin\\mv \"" + WideOf(unixFrom) + L"\" \"" + WideOf(unixTo) + L"\"") &&
           AwaitName(wideTo, true) && AwaitName(wideFrom, false);
}

}  // namespace quorvel::test

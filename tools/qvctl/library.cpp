#include "qvctl/library.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "util/file_errors.h"
#include "util/text.h"

namespace quorvel::qvctl {

namespace {

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

std::wstring ModulePath(HMODULE module) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), length);
}

// "the specified module could not be found (error 126)". A message with inserts ("Bad EXE
// format for %1") is left out: nothing here could fill them in.
std::string ErrorText(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = text != nullptr ? text : L"";
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L'.' ||
                                message.back() == L' ')) {
        message.pop_back();
    }
    if (message.empty() || message.find(L'%') != std::wstring::npos) message = L"Windows error";
    return Utf8(message) + " (error " + std::to_string(error) + ")";
}

std::string MachineName(WORD machine) {
    switch (machine) {
        case IMAGE_FILE_MACHINE_I386: return "x86";
        case IMAGE_FILE_MACHINE_AMD64: return "x64";
        case 0xAA64: return "arm64";
        default: return "machine " + std::to_string(machine);
    }
}

// From the image header near the start of a DLL's file; empty when the bytes hold none.
std::string FileArchitecture(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes(4096, '\0');
    DWORD read = 0;
    const BOOL done = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(done ? read : 0);
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return {};
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    const std::size_t at = static_cast<std::uint32_t>(dos.e_lfanew);
    if (at > bytes.size() || bytes.size() - at < 4 + sizeof(IMAGE_FILE_HEADER) || bytes.compare(at, 4, "PE\0\0", 4) != 0) {
        return {};
    }
    IMAGE_FILE_HEADER header;
    std::memcpy(&header, bytes.data() + at + 4, sizeof header);
    return MachineName(header.Machine);
}

// Why the loader refused the DLL: for one of another architecture, which each is.
std::string LoadFailure(const std::wstring& path, DWORD error) {
    if (error == ERROR_BAD_EXE_FORMAT) {
        const std::string dll = FileArchitecture(path);
        if (dll.empty()) return "it is no Windows DLL (error 193)";
        const std::string own = OwnArchitecture();
        if (dll != own) {
            return "it is a DLL for " + dll + " and this qvctl.exe is for " + own +
                   ": put the Quorvel.dll and qvctl.exe of one architecture side by side (error 193)";
        }
    }
    return ErrorText(error);
}

// From the image header of a module mapped in this process.
std::string ModuleArchitecture(HMODULE module) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* file = reinterpret_cast<const IMAGE_FILE_HEADER*>(base + dos->e_lfanew + 4);
    return MachineName(file->Machine);
}

// The file version of the fixed part of the VERSIONINFO resource.
std::string FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return "no version resource";
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return "no version resource";
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return "no version resource";
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

template <typename Fn>
bool Find(HMODULE module, const char* name, Fn& fn, std::string& missing) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (fn == nullptr && missing.empty()) missing = name;
    return fn != nullptr;
}

}  // namespace

Library LoadLibraryBeside() {
    Library library;
    std::wstring path = ModulePath(nullptr);
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"Quorvel.dll";
    library.path = Utf8(path);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        library.failure = "Quorvel.dll is missing: qvctl looks for it beside qvctl.exe, at " + library.path;
        return library;
    }
    // No dialog box for a DLL that the loader refuses.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(path.c_str());
    const DWORD error = GetLastError();
    SetErrorMode(previous);
    if (module == nullptr) {
        library.failure = "Quorvel.dll at " + library.path + " could not be loaded: " + LoadFailure(path, error);
        return library;
    }
    library.path = Utf8(ModulePath(module));
    library.architecture = ModuleArchitecture(module);
    library.version = FileVersion(path);
    std::string missing;
    Find(module, "AgentExists", library.AgentExists, missing);
    Find(module, "DeleteFiles", library.DeleteFiles, missing);
    Find(module, "GetAgentPath", library.GetAgentPath, missing);
    Find(module, "GetLogDirectory", library.GetLogDirectory, missing);
    Find(module, "GetStatus", library.GetStatus, missing);
    Find(module, "SetStatus", library.SetStatus, missing);
    Find(module, "UploadLog", library.UploadLog, missing);
    if (!missing.empty()) {
        library.failure = "Quorvel.dll at " + library.path + " has no export " + missing + ": it is no Quorvel.dll";
        return library;
    }
    library.loaded = true;
    return library;
}

std::wstring FullPathOf(const std::string& given) {
    const WideString wide = WideFromUtf8(given);
    const std::wstring text(wide.begin(), wide.end());
    std::vector<wchar_t> full(32768);
    const DWORD length = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return text;
    return std::wstring(full.data(), length);
}

std::string OwnPath() {
    return Utf8(ModulePath(nullptr));
}

std::string OwnArchitecture() {
    return ModuleArchitecture(GetModuleHandleW(nullptr));
}

bool RunsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool asked = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
    CloseHandle(token);
    return asked && elevation.TokenIsElevated != 0;
}

LibraryFile InspectLibraryFile(const std::wstring& path) {
    LibraryFile file;
    file.path = Utf8(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        file.error = GetLastError();
        file.absent = IsAbsenceError(file.error);
        return file;
    }
    file.present = true;
    file.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (file.folder) return file;
    file.version = FileVersion(path);
    file.architecture = FileArchitecture(path);
    file.image = !file.architecture.empty();
    if (!file.image) file.architecture = "not an executable image";
    return file;
}

}  // namespace quorvel::qvctl

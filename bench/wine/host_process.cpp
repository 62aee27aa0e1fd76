#include "host_process.h"

namespace quorvel::bench {

HANDLE StartAsHost(TokenKind kind, const std::wstring& arguments) {
    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    HANDLE token = nullptr;
    if (kind == TokenKind::Standard &&
        (token = LinkedToken(MAXIMUM_ALLOWED, SecurityImpersonation, TokenPrimary)) == nullptr) {
        return nullptr;
    }
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Wine's loader now and then fails to start a process before any of its code runs (1359).
    BOOL started = FALSE;
    for (int attempt = 1; attempt <= 5 && !started; ++attempt) {
        started = token != nullptr
                      ? ::CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                               nullptr, &startup, &process)
                      : ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                         &startup, &process);
        if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    if (token != nullptr) ::CloseHandle(token);
    if (!started) return nullptr;
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

int ElevationType() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    const bool asked = ::GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) != FALSE;
    ::CloseHandle(token);
    return asked ? static_cast<int>(type) : 0;
}

}  // namespace quorvel::bench

// A stand-in for the upload agent. When started it writes what it saw into the file named by
// QUORVEL_AGENT_REPORT: its command line, its argument count, its current folder, the variable
// QUORVEL_AGENT_PROBE of its environment, whether it has a console window, and whether the
// handle named by QUORVEL_INHERITABLE_HANDLE is valid in it. With QUORVEL_AGENT_WAIT_FOR set,
// it first waits until that file exists (so a test can show the host did not wait for it).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring Variable(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int main() {
    const std::wstring report = Variable(L"QUORVEL_AGENT_REPORT");
    if (report.empty()) return 0;
    const std::wstring waitFor = Variable(L"QUORVEL_AGENT_WAIT_FOR");
    if (!waitFor.empty()) {
        for (int i = 0; i < 600 && GetFileAttributesW(waitFor.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    }

    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    LocalFree(argv);
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    bool inherited = false;
    const std::wstring handleText = Variable(L"QUORVEL_INHERITABLE_HANDLE");
    if (!handleText.empty()) {
        DWORD flags = 0;
        HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(handleText.c_str(), nullptr, 10)));
        inherited = GetHandleInformation(handle, &flags) != 0;
    }

    const std::string text = "commandline=" + Utf8(GetCommandLineW()) + "\n" +
                             "argc=" + std::to_string(argc) + "\n" +
                             "folder=" + Utf8(folder) + "\n" +
                             "probe=" + Utf8(Variable(L"QUORVEL_AGENT_PROBE")) + "\n" +
                             "console=" + (GetConsoleWindow() != nullptr ? "1" : "0") + "\n" +
                             "inherited=" + (inherited ? "1" : "0") + "\n" +
                             "stdout=" + std::to_string(reinterpret_cast<std::uintptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))) + "\n";
    // Written beside and moved into place, so that a reader never sees half a report.
    const std::wstring temporary = report + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    // Several agents may report to one folder: each under its own name when asked to.
    std::wstring target = report;
    if (!Variable(L"QUORVEL_AGENT_REPORT_UNIQUE").empty()) target += L"." + std::to_wstring(GetCurrentProcessId());
    MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    return 0;
}

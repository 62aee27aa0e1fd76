#include "support/dll_harness.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace quorvel::test {
namespace {

const wchar_t* const kUsageKey = L"Software\\Norvane\\CommonFiles\\Usage";
const wchar_t* const kShellFoldersKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

void Check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

void CopyInto(const std::string& source, const std::string& target) {
    Check(CopyFileW(Wide(source).c_str(), Wide(target).c_str(), FALSE) != 0, "copy " + source);
}

HANDLE OpenForTimes(const std::string& path, DWORD access) {
    return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::uint64_t FromFileTime(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME ToFileTime(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

std::optional<std::wstring> ReadText(HKEY root, const wchar_t* subKey, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    std::vector<wchar_t> data(32768);
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LONG result = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::nullopt;
    std::wstring text(data.data(), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

void WriteValue(HKEY root, const wchar_t* subKey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    Check(RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
              ERROR_SUCCESS,
          "RegCreateKeyExW");
    const LONG result = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    Check(result == ERROR_SUCCESS, "RegSetValueExW");
}

void DeleteValue(HKEY root, const wchar_t* subKey, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

std::string Quote(const std::string& argument) {
    return "\"" + argument + "\"";
}

}  // namespace

std::string ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.rfind(L'\\'));
    return Narrow(folder);
}

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

ScratchFolder::ScratchFolder(std::string_view name) {
    static std::atomic<int> counter{0};
    path_ = ProgramFolder() + "\\scratch\\" + std::string(name) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter++);
    RemoveTree(path_);
    MakeFolders(path_);
}

ScratchFolder::~ScratchFolder() {
    if (GetEnvironmentVariableW(L"QUORVEL_KEEP_SCRATCH", nullptr, 0) == 0) RemoveTree(path_);
}

std::string ScratchFolder::operator/(std::string_view child) const {
    return path_ + "\\" + std::string(child);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    MakeFolders(path.substr(0, path.rfind('\\')));
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(file != INVALID_HANDLE_VALUE, "create " + path);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    Check(ok && written == bytes.size(), "write " + path);
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

bool PathPresent(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void MakeFolders(const std::string& path) {
    std::size_t at = path.find('\\', 3);
    for (;;) {
        const std::string prefix = path.substr(0, at);
        if (!prefix.empty() && !IsFolder(prefix)) CreateDirectoryW(Wide(prefix).c_str(), nullptr);
        if (at == std::string::npos) break;
        at = path.find('\\', at + 1);
    }
    Check(IsFolder(path), "make folder " + path);
}

void RemoveTree(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(Wide(path).c_str());
        return;
    }
    for (const std::string& name : ListFolder(path)) RemoveTree(path + "\\" + name);
    RemoveDirectoryW(Wide(path).c_str());
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(Narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::uint64_t CreationTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    Check(GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) != 0, "times of " + path);
    return FromFileTime(data.ftCreationTime);
}

std::uint64_t LastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    Check(GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) != 0, "times of " + path);
    return FromFileTime(data.ftLastWriteTime);
}

void SetTimes(const std::string& path, std::optional<std::uint64_t> creation, std::optional<std::uint64_t> lastWrite) {
    HANDLE handle = OpenForTimes(path, FILE_WRITE_ATTRIBUTES);
    Check(handle != INVALID_HANDLE_VALUE, "open for times " + path);
    const FILETIME created = ToFileTime(creation.value_or(0));
    const FILETIME written = ToFileTime(lastWrite.value_or(0));
    const BOOL ok = SetFileTime(handle, creation ? &created : nullptr, nullptr, lastWrite ? &written : nullptr);
    CloseHandle(handle);
    Check(ok != 0, "SetFileTime " + path);
}

std::uint64_t FileTimeNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
}

void SetAgentFolderValue(const std::wstring& text) {
    WriteValue(HKEY_CURRENT_USER, kUsageKey, L"Agent", REG_SZ, text.c_str(),
               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void SetAgentFolderBytes(const std::vector<std::uint8_t>& data) {
    WriteValue(HKEY_CURRENT_USER, kUsageKey, L"Agent", REG_SZ, data.data(), static_cast<DWORD>(data.size()));
}

std::optional<std::wstring> AgentFolderValue() {
    return ReadText(HKEY_CURRENT_USER, kUsageKey, L"Agent");
}

void RemoveAgentFolderValue() {
    DeleteValue(HKEY_CURRENT_USER, kUsageKey, L"Agent");
}

RoamingFolderRedirect::RoamingFolderRedirect(const std::string& folder)
    : previous_(ReadText(HKEY_CURRENT_USER, kShellFoldersKey, L"AppData")) {
    const std::wstring text = Wide(folder);
    WriteValue(HKEY_CURRENT_USER, kShellFoldersKey, L"AppData", REG_EXPAND_SZ, text.c_str(),
               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

RoamingFolderRedirect::~RoamingFolderRedirect() {
    if (previous_) {
        WriteValue(HKEY_CURRENT_USER, kShellFoldersKey, L"AppData", REG_EXPAND_SZ, previous_->c_str(),
                   static_cast<DWORD>((previous_->size() + 1) * sizeof(wchar_t)));
    } else {
        DeleteValue(HKEY_CURRENT_USER, kShellFoldersKey, L"AppData");
    }
}

std::string SettingsFilePath(const std::string& roaming) {
    return roaming + "\\Norvane\\Quorvel\\Quorvel.cfg";
}

std::string LogsFolderPath(const std::string& roaming) {
    return roaming + "\\Norvane\\Quorvel\\Logs";
}

std::string PlaceAgent(TestAgent agent, const std::string& folder, const std::string& programs) {
    MakeFolders(folder);
    const std::string target = folder + "\\Quorvel.exe";
    switch (agent) {
        case TestAgent::Genuine: CopyInto(programs + "\\quorvel_agent_genuine.exe", target); break;
        case TestAgent::WrongCase: CopyInto(programs + "\\quorvel_agent_wrong_case.exe", target); break;
        case TestAgent::NoString: CopyInto(programs + "\\quorvel_agent_no_string.exe", target); break;
        case TestAgent::NotExecutable: WriteFileBytes(target, "this is not a program\r\n"); break;
        case TestAgent::MarkerImports:
            CopyInto(programs + "\\quorvel_agent_marker.exe", target);
            CopyInto(programs + "\\quorvel_marker_import.dll", folder + "\\quorvel_marker_import.dll");
            break;
    }
    return target;
}

namespace {

// The unelevated half of the test program's split token, as a primary token: made once, kept
// until the program ends.
HANDLE UnelevatedToken() {
    static const HANDLE token = [] {
        HANDLE own = nullptr;
        Check(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own) != 0, "OpenProcessToken");
        TOKEN_LINKED_TOKEN linked{};
        DWORD size = 0;
        const BOOL got = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
        CloseHandle(own);
        Check(got != 0, "GetTokenInformation(TokenLinkedToken)");
        HANDLE primary = nullptr;
        const BOOL duplicated =
            DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary);
        CloseHandle(linked.LinkedToken);
        Check(duplicated != 0, "DuplicateTokenEx");
        return primary;
    }();
    return token;
}

}  // namespace

BOOL StartTestProcess(std::wstring& commandLine, BOOL inheritHandles, DWORD flags, void* environment,
                      const std::wstring& folder, STARTUPINFOW& startup, PROCESS_INFORMATION& process,
                      bool elevated) {
    for (int attempt = 1;; ++attempt) {
        const BOOL started =
            elevated ? CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inheritHandles, flags, environment,
                                      folder.c_str(), &startup, &process)
                     : CreateProcessAsUserW(UnelevatedToken(), nullptr, commandLine.data(), nullptr, nullptr,
                                            inheritHandles, flags, environment, folder.c_str(), &startup, &process);
        if (started) return TRUE;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) return FALSE;
    }
}

namespace {

Host PlaceHost(const std::string& folder, const std::string& programs, const char* program,
               const std::string& dll) {
    MakeFolders(folder);
    Host host{folder, folder + "\\host.exe"};
    CopyInto(programs + "\\" + program, host.exe);
    CopyInto(dll, folder + "\\Quorvel.dll");
    return host;
}

}  // namespace

Host MakeHost(const std::string& folder, const std::string& programs) {
    return PlaceHost(folder, programs, "quorvel_probe.exe", programs + "\\..\\bin\\Quorvel.dll");
}

Host MakeAgent(const std::string& folder, const std::string& programs, const char* program) {
    MakeFolders(folder);
    Host agent{folder, folder + "\\agent.exe"};
    CopyInto(programs + "\\" + program, agent.exe);
    CopyInto(programs + "\\..\\bin\\QuorvelAgent.dll", folder + "\\QuorvelAgent.dll");
    return agent;
}

Host MakeLoadCycleHost(const std::string& folder, LoadCycleDll dll) {
    const std::string programs = ProgramFolder();
    return PlaceHost(folder, programs, "quorvel_load_cycles.exe",
                     dll == LoadCycleDll::Shipped ? programs + "\\..\\bin\\Quorvel.dll"
                                                  : programs + "\\quorvel_throwing.dll");
}

std::string Escape(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E || c == '%' || c == ':' || c == '"') {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

NewUser::NewUser(std::string_view name)
    : scratch(name),
      roaming(scratch / "Roaming"),
      redirect((MakeFolders(roaming), roaming)),
      host(MakeHost(scratch / "host")),
      settings(SettingsFilePath(roaming)) {}

ProbeRun RunHost(const Host& host, const std::vector<std::string>& commands, const std::vector<std::string>& environment,
                 const std::string& currentFolder, std::uint32_t timeoutMs, bool elevated) {
    std::string commandLine = Quote(host.exe);
    for (const std::string& command : commands) commandLine += ' ' + Quote(command);
    std::wstring wideCommandLine = Wide(commandLine);

    // The parent's environment and the extra variables, as one block.
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        block += entry;
        block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
    for (const std::string& entry : environment) {
        block += Wide(entry);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');

    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    Check(CreatePipe(&readEnd, &writeEnd, &inheritable, 0) != 0, "CreatePipe");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION process{};
    const std::wstring folder = Wide(currentFolder.empty() ? host.folder : currentFolder);
    const BOOL started = StartTestProcess(wideCommandLine, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                                          folder, startup, process, elevated);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        Check(false, "start host " + host.exe);
    }

    // Read while the host runs, not until the pipe's end: whatever the host starts must not be
    // able to hold the test up by keeping a copy of the pipe.
    std::string output;
    char chunk[4096];
    const auto drain = [&] {
        DWORD available = 0;
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            DWORD got = 0;
            if (!ReadFile(readEnd, chunk, std::min<DWORD>(available, sizeof(chunk)), &got, nullptr) || got == 0) break;
            output.append(chunk, got);
        }
    };
    // By the clock: a turn of this loop may take longer than its 10 ms on a busy machine.
    const ULONGLONG startTick = GetTickCount64();
    while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
        drain();
        if (GetTickCount64() - startTick >= timeoutMs) {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
    }
    drain();
    CloseHandle(readEnd);

    ProbeRun run;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run.lines.push_back(line);
        start = end + 1;
    }
    return run;
}

ProbeRun RunElevatedHost(const Host& host, const std::vector<std::string>& commands) {
    return RunHost(host, commands, {}, {}, TestTimeLeftMs(), true);
}

namespace {

// When the running test began: each is given the ctest timeout of its own, also when one program
// runs several tests.
std::atomic<ULONGLONG> testStartTick{GetTickCount64()};

class TestStartListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testStartTick = GetTickCount64(); }
};

const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestStartListener);
    return true;
}();

}  // namespace

std::uint32_t TestTimeLeftMs() {
    // Time to end the hosts, report and close before the test's timeout.
    constexpr ULONGLONG kReportMs = 20000;
    constexpr ULONGLONG kTestMs = QUORVEL_DLL_TEST_TIMEOUT_SECONDS * 1000ull;
    const ULONGLONG spentMs = GetTickCount64() - testStartTick;
    return spentMs + kReportMs >= kTestMs ? 0 : static_cast<std::uint32_t>(kTestMs - kReportMs - spentMs);
}

StartingLine::StartingLine(std::string_view name)
    : name_(std::string(name) + "-" + std::to_string(GetCurrentProcessId())) {
    ready_ = CreateSemaphoreW(nullptr, 0, 1024, Wide("Local\\" + name_ + ".ready").c_str());
    go_ = CreateEventW(nullptr, TRUE, FALSE, Wide("Local\\" + name_ + ".go").c_str());
    Check(ready_ != nullptr && go_ != nullptr, "starting line " + name_);
}

StartingLine::~StartingLine() {
    Release();
    CloseHandle(ready_);
    CloseHandle(go_);
}

std::string StartingLine::Command() const {
    return "await:" + name_ + ":" + std::to_string(TestTimeLeftMs());
}

int StartingLine::WaitFor(int hosts, const std::function<int()>& ended) {
    int arrived = 0;
    while (arrived < hosts && arrived + ended() < hosts) {
        const std::uint32_t left = TestTimeLeftMs();
        if (left == 0) break;
        // Looks at the hosts that ended now and then: they never come.
        if (WaitForSingleObject(ready_, std::min<std::uint32_t>(left, 200)) == WAIT_OBJECT_0) ++arrived;
    }
    return arrived;
}

void StartingLine::Release() {
    SetEvent(go_);
}

std::vector<ProbeRun> RunHostsAtOnce(const Host& host, const std::vector<std::vector<std::string>>& commands) {
    static std::atomic<int> lines{0};
    StartingLine line("at-once-" + std::to_string(lines++));
    const int hosts = static_cast<int>(commands.size());
    const std::uint32_t timeoutMs = TestTimeLeftMs();
    std::vector<ProbeRun> runs(commands.size());
    if (timeoutMs == 0) {
        for (ProbeRun& run : runs) run.lines = {"not started: the test's time is up"};
        return runs;
    }
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    const ULONGLONG start = GetTickCount64();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::vector<std::string> withWait = {line.Command()};
        withWait.insert(withWait.end(), commands[i].begin(), commands[i].end());
        threads.emplace_back([&, i, withWait] {
            runs[i] = RunHost(host, withWait, {}, {}, timeoutMs);
            ++ended;
        });
    }
    const int arrived = line.WaitFor(hosts, [&] { return ended.load(); });
    const double seconds = static_cast<double>(GetTickCount64() - start) / 1000;
    line.Release();

    // A start this slow is worth a word even when every host came: it tells of a busy machine.
    constexpr double kSlowStartSeconds = 30;
    char told[160];
    std::snprintf(told, sizeof(told), "starting line: %d of %d hosts there after %.1f s", arrived, hosts, seconds);
    if (arrived < hosts) {
        std::fprintf(stderr, "%s; the others ended first or were too slow to start within the test's time\n", told);
    } else if (seconds >= kSlowStartSeconds) {
        std::fprintf(stderr, "%s: a slow start, not a fault\n", told);
    }
    for (std::thread& thread : threads) thread.join();
    for (ProbeRun& run : runs) {
        if (arrived == hosts && !run.lines.empty() && run.lines.front() == "await 0") {
            run.lines.erase(run.lines.begin());
        } else {
            run.exitCode = -1;
            const bool came = !run.lines.empty() && run.lines.front() == "await 0";
            run.lines.insert(run.lines.begin(), came ? "did not start together: others were slower to start"
                                                     : "did not start together: slow to reach the starting line, or ended before it");
        }
    }
    return runs;
}

std::wstring SettingsMutexName(const std::string& settingsPath) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : settingsPath) {
        hash ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash *= 0x100000001b3ull;
    }
    std::wstring name = L"Local\\Quorvel.cfg.";
    for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xF];
    return name;
}

HeldSettingsLock::HeldSettingsLock(const std::string& settingsPath, Parts parts) {
    if (parts == Parts::Both) {
        mutex_ = CreateMutexW(nullptr, FALSE, SettingsMutexName(settingsPath).c_str());
        Check(mutex_ != nullptr, "CreateMutexW");
        const DWORD waited = WaitForSingleObject(mutex_, 60000);
        mutexHeld_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        if (!mutexHeld_) return;
    }
    const std::string lockFile = settingsPath.substr(0, settingsPath.rfind('\\') + 1) + "Quorvel.lck";
    HANDLE file = CreateFileW(Wide(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(file != INVALID_HANDLE_VALUE, "CreateFileW of the lock file");
    lockFile_ = file;
    OVERLAPPED first{};
    // Waits for the lock as an agent may: without LOCKFILE_FAIL_IMMEDIATELY.
    held_ = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &first) != FALSE;
}

HeldSettingsLock::~HeldSettingsLock() {
    if (held_) {
        OVERLAPPED first{};
        UnlockFileEx(lockFile_, 0, 1, 0, &first);
    }
    if (lockFile_ != nullptr) CloseHandle(lockFile_);
    if (mutexHeld_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

bool WaitForFile(const std::string& path, std::uint32_t timeoutMs) {
    for (std::uint32_t waited = 0; waited < timeoutMs; waited += 20) {
        if (PathPresent(path)) return true;
        Sleep(20);
    }
    return PathPresent(path);
}

}  // namespace quorvel::test

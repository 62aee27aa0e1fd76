// A host application for the tests: it loads Quorvel.dll from its own folder, the way a host
// does, runs the commands given as its arguments against the exports and prints one line per
// command. The parent test (dll_harness) places it, together with the DLL, where it needs it.
//
//   exists | path | upload | deletefiles | reload | inheritable | delete:<file> | bits | elevation
//   status:<kind> | status-null:<kind> | status-nullkind
//   set:<kind>:<status>:<days> | set-nullkind
//   logdir:<size|null>:<buffer bytes|null>
//   repeat:<n>:<command>
//   set-loop:<kind>:<count>   SetStatus(kind, 0), (kind, 1), ... alternating, count times
//   set-big:<bytes>:<status>:<days> | status-big:<bytes>   a kind of that many 'k' bytes
//   threads:<threads>:<calls>:<upload every>:<folder>:<folder>   see AgentThreads
//   await:<name>:<ms>         stands at the parent's starting line <name> until it is released
//                             (at most <ms>: what is left of the parent test's time)
//   set-threads:<n>:<kind>    n threads at once, thread i SetStatus(kind + i, 1, 0); prints the
//                             number of calls that did not return 0
//   hold-mutex:<name>         takes the named mutex (made when missing) and keeps it until let-go
//   hold-file:<file>          opens the file sharing nothing and keeps it open until let-go
//   let-go                    lets go of what was held
//   A hold that fails ends the host at once (exit code 3), so that it reaches no later command.
// A kind or a file may carry bytes as %xx (arguments arrive in the ANSI code page).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "starting_line.h"

namespace {

using AgentExistsFn = int32_t(__cdecl*)();
using DeleteFilesFn = int32_t(__cdecl*)();
using GetAgentPathFn = const char*(__cdecl*)();
using GetLogDirectoryFn = int32_t(__cdecl*)(char*, uint32_t*);
using GetStatusFn = int32_t(__cdecl*)(const char*, int32_t*);
using SetStatusFn = int32_t(__cdecl*)(const char*, int32_t, int32_t);
using UploadLogFn = int32_t(__cdecl*)();

HMODULE library = nullptr;

template <typename Fn>
Fn Export(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

bool LoadQuorvel() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.rfind(L'\\') + 1);
    library = LoadLibraryW((folder + L"Quorvel.dll").c_str());
    return library != nullptr;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// The registry value "Agent", as the agent's installer writes it.
void RegisterAgentFolder(const std::wstring& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Norvane\\CommonFiles\\Usage", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    RegSetValueExW(key, L"Agent", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::wstring WideOf(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// One thread of AgentThreads: `calls` rounds of AgentExists and GetAgentPath, UploadLog every
// `uploadEvery` rounds, and every 50 rounds the registration moved to the other folder.
struct AgentThread {
    int index = 0;
    long calls = 0;
    long uploadEvery = 0;
    const std::string* folders = nullptr;  // two, each ending in a backslash
    long failedExists = 0;                 // AgentExists other than 1
    long otherTexts = 0;                   // GetAgentPath neither folder's Quorvel.exe
    long failedUploads = 0;                // UploadLog other than 0
    std::vector<std::pair<const char*, std::string>> handedOut;  // each pointer with its first text
};

DWORD WINAPI RunAgentThread(void* argument) {
    AgentThread& work = *static_cast<AgentThread*>(argument);
    const std::string paths[] = {work.folders[0] + "Quorvel.exe", work.folders[1] + "Quorvel.exe"};
    for (long i = 0; i < work.calls; ++i) {
        if (i % 50 == 0) RegisterAgentFolder(WideOf(work.folders[(work.index + i / 50) % 2]));
        work.failedExists += Export<AgentExistsFn>("AgentExists")() != 1;
        const char* text = Export<GetAgentPathFn>("GetAgentPath")();
        const std::string copy = text;
        work.otherTexts += copy != paths[0] && copy != paths[1];
        bool seen = false;
        for (const auto& entry : work.handedOut) seen = seen || entry.first == text;
        if (!seen) work.handedOut.emplace_back(text, copy);
        if (i % work.uploadEvery == 0) {
            // 3 is a start that Windows refused: under Wine's load a new process now and then fails
            // to start at all, which says nothing of the path the threads share; once more then.
            int32_t uploaded = Export<UploadLogFn>("UploadLog")();
            if (uploaded == 3) uploaded = Export<UploadLogFn>("UploadLog")();
            work.failedUploads += uploaded != 0;
        }
    }
    return 0;
}

// Threads of one host sharing the agent exports while the registration moves between two
// genuine agents. Prints the calls that failed or gave other text, how many pointers no longer
// show the text they first showed, and how many distinct pointers GetAgentPath handed out.
std::string AgentThreads(int threadCount, long calls, long uploadEvery, const std::string folders[2]) {
    RegisterAgentFolder(WideOf(folders[0]));
    const int32_t first = Export<AgentExistsFn>("AgentExists")();
    std::vector<AgentThread> work(static_cast<std::size_t>(threadCount));
    std::vector<HANDLE> threads;
    for (int t = 0; t < threadCount; ++t) {
        work[t].index = t;
        work[t].calls = calls;
        work[t].uploadEvery = uploadEvery;
        work[t].folders = folders;
        threads.push_back(CreateThread(nullptr, 0, RunAgentThread, &work[t], 0, nullptr));
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    long failedExists = first != 1, otherTexts = 0, failedUploads = 0, changedTexts = 0;
    std::vector<const char*> pointers;
    for (const AgentThread& done : work) {
        failedExists += done.failedExists;
        otherTexts += done.otherTexts;
        failedUploads += done.failedUploads;
        for (const auto& [text, copy] : done.handedOut) {
            changedTexts += copy != text;
            if (std::find(pointers.begin(), pointers.end(), text) == pointers.end()) pointers.push_back(text);
        }
    }
    return "threads exists-failed " + std::to_string(failedExists) + " other-texts " + std::to_string(otherTexts) +
           " uploads-failed " + std::to_string(failedUploads) + " changed-texts " + std::to_string(changedTexts) +
           " pointers " + std::to_string(pointers.size());
}

// The process token's TOKEN_ELEVATION_TYPE (1 default, 2 full, 3 limited); 0 when it can't be had.
int ElevationType() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    const bool asked = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) != FALSE;
    CloseHandle(token);
    return asked ? static_cast<int>(type) : 0;
}

// What hold-mutex and hold-file hold, until let-go.
std::vector<HANDLE> heldMutexes;
std::vector<HANDLE> heldFiles;

std::string Hold(const std::string& verb, const std::wstring& name) {
    HANDLE held = nullptr;
    if (verb == "hold-mutex") {
        held = CreateMutexW(nullptr, FALSE, name.c_str());
        if (held != nullptr && WaitForSingleObject(held, 60000) != WAIT_OBJECT_0) {
            CloseHandle(held);
            held = nullptr;
        }
        if (held != nullptr) heldMutexes.push_back(held);
    } else {
        held = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) held = nullptr;
        if (held != nullptr) heldFiles.push_back(held);
    }
    if (held == nullptr) {
        std::printf("%s %lu\n", verb.c_str(), GetLastError());
        std::fflush(stdout);
        ExitProcess(3);
    }
    return verb + " 0";
}

std::string LetGo() {
    for (HANDLE mutex : heldMutexes) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    for (HANDLE file : heldFiles) CloseHandle(file);
    heldMutexes.clear();
    heldFiles.clear();
    return "let-go 0";
}

std::string Run(const std::string& command) {
    const std::vector<std::string> parts = Split(command, ':');
    const std::string& verb = parts[0];
    if (verb == "exists") return "exists " + std::to_string(Export<AgentExistsFn>("AgentExists")());
    if (verb == "path") return std::string("path ") + Export<GetAgentPathFn>("GetAgentPath")();
    if (verb == "upload") return "upload " + std::to_string(Export<UploadLogFn>("UploadLog")());
    if (verb == "deletefiles") return "deletefiles " + std::to_string(Export<DeleteFilesFn>("DeleteFiles")());
    if (verb == "bits") return "bits " + std::to_string(sizeof(void*) * 8);
    if (verb == "elevation") return "elevation " + std::to_string(ElevationType());
    if (verb == "reload") {
        FreeLibrary(library);
        return std::string("reload ") + (LoadQuorvel() ? "1" : "0");
    }
    if (verb == "delete" && parts.size() >= 2) {
        const std::string path = Unescape(command.substr(command.find(':') + 1));
        const int size = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
        return std::string("delete ") + (DeleteFileW(wide.c_str()) ? "1" : "0");
    }
    if (verb == "inheritable") {
        // An inheritable handle that a started agent must not receive.
        // Made after many others, so that its value is far above any handle a newly started
        // process has of its own, and a valid handle there can only be an inherited one.
        for (int i = 0; i < 2048; ++i) CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
        HANDLE event = CreateEventW(&attributes, TRUE, FALSE, nullptr);
        SetEnvironmentVariableW(L"QUORVEL_INHERITABLE_HANDLE",
                                std::to_wstring(reinterpret_cast<std::uintptr_t>(event)).c_str());
        return "inheritable " + std::to_string(reinterpret_cast<std::uintptr_t>(event));
    }
    if (verb == "status" && parts.size() >= 2) {
        const std::string kind = Unescape(command.substr(command.find(':') + 1));
        int32_t value = -1;
        const int32_t rc = Export<GetStatusFn>("GetStatus")(kind.c_str(), &value);
        return "status " + std::to_string(rc) + " " + std::to_string(value);
    }
    if (verb == "status-null" && parts.size() >= 2) {
        const std::string kind = Unescape(command.substr(command.find(':') + 1));
        return "status " + std::to_string(Export<GetStatusFn>("GetStatus")(kind.c_str(), nullptr));
    }
    if (verb == "status-nullkind") {
        int32_t value = -1;
        return "status " + std::to_string(Export<GetStatusFn>("GetStatus")(nullptr, &value));
    }
    if (verb == "set" && parts.size() == 4) {
        const std::string kind = Unescape(parts[1]);
        const int32_t status = static_cast<int32_t>(std::strtoll(parts[2].c_str(), nullptr, 10));
        const int32_t days = static_cast<int32_t>(std::strtoll(parts[3].c_str(), nullptr, 10));
        return "set " + std::to_string(Export<SetStatusFn>("SetStatus")(kind.c_str(), status, days));
    }
    if (verb == "set-nullkind") {
        return "set " + std::to_string(Export<SetStatusFn>("SetStatus")(nullptr, 0, 0));
    }
    if (verb == "logdir" && parts.size() == 3) {
        uint32_t size = parts[1] == "null" ? 0 : static_cast<uint32_t>(std::strtoul(parts[1].c_str(), nullptr, 10));
        std::vector<unsigned char> buffer;
        if (parts[2] != "null") buffer.assign(std::strtoul(parts[2].c_str(), nullptr, 10), 0xAA);
        const int32_t rc = Export<GetLogDirectoryFn>("GetLogDirectory")(
            parts[2] == "null" ? nullptr : reinterpret_cast<char*>(buffer.data()),
            parts[1] == "null" ? nullptr : &size);
        return "logdir " + std::to_string(rc) + " " + (parts[1] == "null" ? "null" : std::to_string(size)) +
               " " + Hex(buffer.data(), buffer.size());
    }
    if (verb == "set-loop" && parts.size() == 3) {
        const std::string kind = Unescape(parts[1]);
        const long count = std::strtol(parts[2].c_str(), nullptr, 10);
        long failures = 0;
        for (long i = 0; i < count; ++i) failures += Export<SetStatusFn>("SetStatus")(kind.c_str(), i % 2, 0) != 0;
        return "set-loop " + std::to_string(failures);
    }
    if (verb == "set-big" && parts.size() == 4) {
        const std::string kind(std::strtoul(parts[1].c_str(), nullptr, 10), 'k');
        const int32_t status = static_cast<int32_t>(std::strtoll(parts[2].c_str(), nullptr, 10));
        const int32_t days = static_cast<int32_t>(std::strtoll(parts[3].c_str(), nullptr, 10));
        return "set " + std::to_string(Export<SetStatusFn>("SetStatus")(kind.c_str(), status, days));
    }
    if (verb == "status-big" && parts.size() == 2) {
        const std::string kind(std::strtoul(parts[1].c_str(), nullptr, 10), 'k');
        int32_t value = -1;
        const int32_t rc = Export<GetStatusFn>("GetStatus")(kind.c_str(), &value);
        return "status " + std::to_string(rc) + " " + std::to_string(value);
    }
    if (verb == "threads" && parts.size() == 6) {
        // Given without their final backslash, which would escape the argument's closing quote.
        const std::string folders[] = {Unescape(parts[4]) + "\\", Unescape(parts[5]) + "\\"};
        return AgentThreads(std::atoi(parts[1].c_str()), std::strtol(parts[2].c_str(), nullptr, 10),
                            std::strtol(parts[3].c_str(), nullptr, 10), folders);
    }
    if (verb == "await" && parts.size() == 3) {
        const DWORD timeoutMs = std::strtoul(parts[2].c_str(), nullptr, 10);
        return std::string("await ") + (StandAtStartingLine(parts[1], timeoutMs) ? "0" : "1");
    }
    if (verb == "set-threads" && parts.size() == 3) {
        const int count = std::atoi(parts[1].c_str());
        const std::string kind = Unescape(parts[2]);
        const auto setStatus = Export<SetStatusFn>("SetStatus");
        std::vector<int> results(static_cast<std::size_t>(count), -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&, i] { results[i] = setStatus((kind + std::to_string(i)).c_str(), 1, 0); });
        }
        for (std::thread& thread : threads) thread.join();
        int failures = 0;
        for (const int result : results) failures += result != 0;
        return "set-threads " + std::to_string(failures);
    }
    if ((verb == "hold-mutex" || verb == "hold-file") && parts.size() >= 2) {
        return Hold(verb, WideOf(Unescape(command.substr(command.find(':') + 1))));
    }
    if (verb == "let-go") return LetGo();
    if (verb == "repeat" && parts.size() >= 3) {
        const int times = std::atoi(parts[1].c_str());
        const std::string inner = command.substr(command.find(':', command.find(':') + 1) + 1);
        std::string last;
        for (int i = 0; i < times; ++i) last = Run(inner);
        return last;
    }
    return "unknown " + command;
}

}  // namespace

int main(int argc, char** argv) {
    if (!LoadQuorvel()) {
        std::printf("load-failed %lu\n", GetLastError());
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string line = Run(argv[i]) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

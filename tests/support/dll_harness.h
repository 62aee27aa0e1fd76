// Parent side of the tests that drive the real Quorvel.dll under Wine. The parent sets the
// stage (folders, files, file times, registry, roaming folder) and runs a host: a copy of the
// probe program and of Quorvel.dll in a folder of the test's choosing, so that "beside the host
// executable" means what it means for a real host. The probe runs the commands it is given
// against the exports and prints one line per command (see probe_host.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::test {

// What is left of the time the running test may run (its ctest TIMEOUT, from its start), less a
// little to report in: the bound for waiting on other processes, so that a slow
// one is told as such before the test is ended from outside.
std::uint32_t TestTimeLeftMs();

// The folder of the running test program: the build's test programs sit there, and its
// Quorvel.dll in ..\bin. A build of the other architecture has the same layout.
std::string ProgramFolder();

// UTF-8 <-> UTF-16 for the test's own Windows calls.
std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// A fresh folder under the build's scratch area; removed (with everything in it) when the
// object goes. `name` may hold letters outside ASCII (UTF-8) and spaces.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }          // UTF-8, no trailing backslash
    std::string operator/(std::string_view child) const;       // Path() + "\" + child

private:
    std::string path_;
};

// Plain file helpers by UTF-8 path (folders on the way are made).
void WriteFileBytes(const std::string& path, std::string_view bytes);
std::optional<std::string> ReadFileBytes(const std::string& path);
bool PathPresent(const std::string& path);
bool IsFolder(const std::string& path);
void MakeFolders(const std::string& path);
void RemoveTree(const std::string& path);
std::vector<std::string> ListFolder(const std::string& path);  // names, no "." or ".."
// FILETIMEs as 64-bit counts of 100 ns.
std::uint64_t CreationTime(const std::string& path);
std::uint64_t LastWriteTime(const std::string& path);
void SetTimes(const std::string& path, std::optional<std::uint64_t> creation,
              std::optional<std::uint64_t> lastWrite);  // files and folders
std::uint64_t FileTimeNow();
constexpr std::uint64_t kOneDay = 24ull * 3600 * 10000000;

// The registry value "Agent" under HKCU\Software\Norvane\CommonFiles\Usage.
void SetAgentFolderValue(const std::wstring& text);
void SetAgentFolderBytes(const std::vector<std::uint8_t>& data);  // raw REG_SZ data
std::optional<std::wstring> AgentFolderValue();                   // nullopt: no value
void RemoveAgentFolderValue();

// Points the user's roaming folder (the User Shell Folders "AppData" value) at `folder` while
// the object lives; the earlier value comes back afterwards.
class RoamingFolderRedirect {
public:
    explicit RoamingFolderRedirect(const std::string& folder);
    ~RoamingFolderRedirect();
    RoamingFolderRedirect(const RoamingFolderRedirect&) = delete;
    RoamingFolderRedirect& operator=(const RoamingFolderRedirect&) = delete;

private:
    std::optional<std::wstring> previous_;
};

// The settings and logs paths for a roaming folder.
std::string SettingsFilePath(const std::string& roaming);  // roaming\Norvane\Quorvel\Quorvel.cfg
std::string LogsFolderPath(const std::string& roaming);    // roaming\Norvane\Quorvel\Logs

// Test agents, built from the test tree.
enum class TestAgent {
    Genuine,        // string 103 is the maker tag; reports what it saw when started
    WrongCase,      // string 103 differs from the tag by the case of one letter
    NoString,       // no string 103
    NotExecutable,  // a text file named Quorvel.exe
    MarkerImports,  // genuine tag, but imports a DLL that writes a marker file when loaded
};
// Copies that agent, as built with the test programs in `programs`, into `folder` as
// Quorvel.exe (and its DLL, for MarkerImports); returns the UTF-8 path of the copy.
std::string PlaceAgent(TestAgent agent, const std::string& folder,
                       const std::string& programs = ProgramFolder());

// A host: `folder` with copies of the probe program in `programs` and of its build's Quorvel.dll.
// The tests' own hosts start as a standard user's programs run: with the unelevated half of a
// split token (TokenElevationTypeLimited), by CreateProcessAsUserW with the test program's
// linked token (under Wine every process is TokenElevationTypeFull, the elevated half; an
// elevated host trusts less of what the user's programs can change). `elevated` starts it with
// the test program's own token instead (CreateProcessW). Wine's 64-bit loader now and then fails
// to start a new process (ERROR_INTERNAL_ERROR, 1359, before any of the child's code runs: the
// start-up of the Wine process, not the program); such a start is tried again, up to five times.
BOOL StartTestProcess(std::wstring& commandLine, BOOL inheritHandles, DWORD flags, void* environment,
                      const std::wstring& folder, STARTUPINFOW& startup, PROCESS_INFORMATION& process,
                      bool elevated = false);

struct Host {
    std::string folder;
    std::string exe;  // folder\host.exe
};
Host MakeHost(const std::string& folder, const std::string& programs = ProgramFolder());
// An agent: `folder` with a copy of the test program `program` of `programs` (the sample agent
// quorvel_sample_agent.exe, or quorvel_agent_holder.exe) as agent.exe, and of its build's
// QuorvelAgent.dll; run it as a host (RunHost), its arguments as the commands.
Host MakeAgent(const std::string& folder, const std::string& programs = ProgramFolder(),
               const char* program = "quorvel_sample_agent.exe");
// The same with the load-cycle host (load_cycles_host.cpp) in place of the probe, beside the
// build's Quorvel.dll or, as Quorvel.dll, a test build of it that throws at every load.
enum class LoadCycleDll { Shipped, ThrowsOnLoad };
Host MakeLoadCycleHost(const std::string& folder, LoadCycleDll dll);

// A new user: a scratch folder holding the user's roaming folder (the one Windows reports while
// this lives) and a host; `settings` is where the user's settings file belongs.
struct NewUser {
    explicit NewUser(std::string_view name);
    ScratchFolder scratch;
    std::string roaming;
    RoamingFolderRedirect redirect;
    Host host;
    std::string settings;
};

struct ProbeRun {
    int exitCode = -1;
    std::vector<std::string> lines;  // one per command, in order
    std::string Line(std::size_t index) const { return index < lines.size() ? lines[index] : ""; }
};
// Escapes bytes for a probe argument: %xx for every byte outside printable ASCII, "%" and ":".
std::string Escape(std::string_view bytes);

// Runs the host with the commands as its arguments and waits for it (at most timeoutMs, then it
// is ended).
// `environment` entries "NAME=value" are added to the host's environment; `currentFolder`
// empty means the host's own folder; `elevated` as for StartTestProcess.
ProbeRun RunHost(const Host& host, const std::vector<std::string>& commands,
                 const std::vector<std::string>& environment = {},
                 const std::string& currentFolder = {}, std::uint32_t timeoutMs = TestTimeLeftMs(),
                 bool elevated = false);
// An elevated host (the test program's own token: TokenElevationTypeFull under Wine).
ProbeRun RunElevatedHost(const Host& host, const std::vector<std::string>& commands);

// Hosts started with Command() among their commands wait there until Release(), so that
// several hosts make their next calls at one moment instead of one after the other as they
// happen to start. `name` must be unique among the lines that exist at once.
class StartingLine {
public:
    explicit StartingLine(std::string_view name);
    ~StartingLine();
    StartingLine(const StartingLine&) = delete;
    StartingLine& operator=(const StartingLine&) = delete;
    std::string Command() const;  // "await:<name>:<ms>", waiting there at most TestTimeLeftMs()
    // Waits until `hosts` hosts stand at the line, for as long as the test's time lasts; stops
    // early once ended() (the hosts that have ended, which never come) makes the count up.
    // Returns how many came.
    int WaitFor(int hosts, const std::function<int()>& ended);
    void Release();

private:
    std::string name_;
    void* ready_ = nullptr;
    void* go_ = nullptr;
};

// Runs one host per list of commands, all at once: each stands at a starting line first (its
// first line, "await 0", is taken off), and all are released together. However slowly the hosts
// start, the line waits for them within the test's time, and says on stderr when a start was
// slow. A host that did not start together with the others has exitCode -1 and, as its first
// line, why.
std::vector<ProbeRun> RunHostsAtOnce(const Host& host, const std::vector<std::vector<std::string>>& commands);

// The name of the settings lock's mutex for the settings file at `settingsPath`:
// "Local\Quorvel.cfg." followed by the 16 lowercase hex digits of the 64-bit FNV-1a hash of
// the settings file's UTF-8 path with A-Z lowered.
std::wstring SettingsMutexName(const std::string& settingsPath);

// The settings lock as another program takes part in it: the named mutex (SettingsMutexName),
// then an exclusive lock of the first byte of "Quorvel.lck" beside the settings file. Held while
// the object lives. `LockFileOnly` holds the lock file alone, as a program of another session or
// machine does, whose mutex this session never meets.
class HeldSettingsLock {
public:
    enum class Parts { Both, LockFileOnly };
    explicit HeldSettingsLock(const std::string& settingsPath, Parts parts = Parts::Both);
    ~HeldSettingsLock();
    HeldSettingsLock(const HeldSettingsLock&) = delete;
    HeldSettingsLock& operator=(const HeldSettingsLock&) = delete;
    bool Held() const { return held_; }

private:
    void* mutex_ = nullptr;
    bool mutexHeld_ = false;
    void* lockFile_ = nullptr;
    bool held_ = false;
};

// Waits until `path` exists (a file a started agent writes), at most timeoutMs; true if it does.
bool WaitForFile(const std::string& path, std::uint32_t timeoutMs = TestTimeLeftMs());

}  // namespace quorvel::test

// A host killed while it saves the settings file, over and over: after every kill the file
// holds a whole store and the settings folder holds nothing but the file.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "faults/settings_text.h"
#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

constexpr UINT kKilledCode = 77;

// Starts the host on its own, without waiting for it, without handing it any handle and
// without a console: under Wine a console of its own would outlive the killed host.
PROCESS_INFORMATION StartHost(const Host& host, const std::string& command) {
    std::wstring commandLine = Wide("\"" + host.exe + "\" \"" + command + "\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const std::wstring folder = Wide(host.folder);
    if (!StartTestProcess(commandLine, FALSE, DETACHED_PROCESS, nullptr, folder, startup, process)) {
        ADD_FAILURE() << "host not started, error " << GetLastError();
    }
    return process;
}

// 0 while the file is missing or its times can't be read, as may happen while it is replaced.
std::uint64_t WriteTimeOrZero(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// Waits until the file has been written since it had `before` as its last-write time.
bool WaitForSave(const std::string& path, std::uint64_t before, DWORD timeoutMs = TestTimeLeftMs()) {
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < timeoutMs) {
        const std::uint64_t now = WriteTimeOrZero(path);
        if (now != 0 && now != before) return true;
        Sleep(0);
    }
    return false;
}

class KilledMidSave : public ::testing::Test, protected NewUser {
protected:
    KilledMidSave() : NewUser("killed") {}
    std::string settingsFolder = settings.substr(0, settings.rfind('\\'));
};

// Three kills in four come at 0 to 60 ms after the host's first save in its loop; the fourth
// comes at that many ms after the start, while the host may still be loading, provisioning or
// holding the settings lock for its first change.
// A kill can land in the instants when the host's temporary file carries no delete mark (just
// after it is made, and during its rename): that one file may then stay until the next save,
// which removes it. No other temporary file may ever be there.
TEST_F(KilledMidSave, EveryKillLeavesAWholeFileAndNoTemporaryFileOutlivesTheNextSave) {
    constexpr int kKills = 200;
    ASSERT_EQ(RunHost(host, {"set:fault:1:0"}).Line(0), "set 0");
    const std::optional<std::string> first = ReadFileBytes(settings);
    ASSERT_TRUE(first.has_value());
    const SettingsSections baseline = ReadSettingsText(*first);
    ASSERT_EQ(baseline.size(), 4u) << *first;
    ASSERT_EQ(baseline.at("settings").size(), 5u) << *first;
    const std::string url = baseline.at("settings").at("url");
    ASSERT_EQ(url.substr(0, 8), "https://");
    ASSERT_EQ(url.substr(url.size() - 8), "/pellora");
    ASSERT_EQ(baseline.at("fault").at("status"), "Disabled");

    int active = 0, disabled = 0, unkilled = 0, leftByTheKilled = 0;
    std::vector<std::string> awaitingASave;  // left by killed hosts, no save since
    std::vector<std::string> faults;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kKills; ++i) {
        const DWORD delayMs = static_cast<DWORD>((i * 37) % 61);
        const bool afterASave = i % 4 != 3;
        const std::uint64_t before = WriteTimeOrZero(settings);
        PROCESS_INFORMATION process = StartHost(host, "set-loop:fault:1000000");
        ASSERT_NE(process.hProcess, nullptr);
        const std::string ownTemporary = "Quorvel.cfg." + std::to_string(process.dwProcessId) + ".";
        const bool saved = !afterASave || WaitForSave(settings, before);
        Sleep(delayMs);
        TerminateProcess(process.hProcess, kKilledCode);
        const DWORD waited = WaitForSingleObject(process.hProcess, 10000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ASSERT_EQ(waited, WAIT_OBJECT_0) << "kill " << i;
        ASSERT_TRUE(saved) << "kill " << i << ": the host saved nothing within the test's time";
        unkilled += code != kKilledCode;

        const std::string moment = "kill " + std::to_string(i) + " (" + std::to_string(delayMs) + " ms after " +
                                   (afterASave ? "a save" : "the start") + "): ";
        const bool savedSince = WriteTimeOrZero(settings) != before;
        std::vector<std::string> stillAwaiting;
        for (const std::string& name : ListFolder(settingsFolder)) {
            if (name == "Quorvel.cfg") continue;
            if (name == "Quorvel.lck") {  // the settings lock's file stays, empty
                if (ReadFileBytes(settingsFolder + "\\" + name).value_or("x") != "") {
                    faults.push_back(moment + "the lock file is not empty");
                }
                continue;
            }
            if (name.rfind(ownTemporary, 0) == 0) {
                ++leftByTheKilled;  // the next host's first save must take it away
                stillAwaiting.push_back(name);
                continue;
            }
            const bool excused =
                !savedSince && std::find(awaitingASave.begin(), awaitingASave.end(), name) != awaitingASave.end();
            if (excused) {
                stillAwaiting.push_back(name);
                continue;
            }
            const std::string path = settingsFolder + "\\" + name;
            const std::string bytes = ReadFileBytes(path).value_or("");
            faults.push_back(moment + "left behind " + name + ", " + std::to_string(bytes.size()) + " bytes" +
                             (bytes.empty() ? "" : WholeLines(bytes) ? ", whole lines" : ", torn"));
            RemoveTree(path);
        }
        awaitingASave = stillAwaiting;
        const std::optional<std::string> bytes = ReadFileBytes(settings);
        if (!bytes || !WholeLines(*bytes)) {
            faults.push_back(moment + (bytes ? "torn file of " + std::to_string(bytes->size()) + " bytes" : "no file"));
            if (!bytes) break;
            continue;
        }
        SettingsSections found = ReadSettingsText(*bytes);
        const std::string status = found["fault"]["status"];
        active += status == "Active";
        disabled += status == "Disabled";
        found["fault"]["status"] = "Disabled";
        if (found != baseline || (status != "Active" && status != "Disabled")) {
            faults.push_back(moment + "incomplete store:\n" + *bytes);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d kills: %.1f s, %d found Active, %d Disabled, %d hosts ended before the kill, "
                "%d left their own temporary file until the next save, %zu faults\n",
                kKills, seconds, active, disabled, unkilled, leftByTheKilled, faults.size());
    RecordProperty("seconds", std::to_string(seconds));
    RecordProperty("active", active);
    RecordProperty("disabled", disabled);

    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    EXPECT_EQ(unkilled, 0);
    // Kills land on both sides of a save's move.
    EXPECT_GT(active, 0);
    EXPECT_GT(disabled, 0);

    // The file that all those kills left behind still serves a host, whatever lock they held.
    EXPECT_EQ(RunHost(host, {"set:fault:2:30", "status:fault", "status:ulog"}).lines,
              (std::vector<std::string>{"set 0", "status 0 2", "status 0 0"}));
    std::vector<std::string> names = ListFolder(settingsFolder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Quorvel.cfg", "Quorvel.lck"}));
}

}  // namespace
}  // namespace quorvel::test

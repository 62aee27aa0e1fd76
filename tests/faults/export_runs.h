// One run of the exports on the simulated Windows, as the sweeps over them make it: the user's
// paths, the calls a host makes and what they gave back, the settings file as shown in a report,
// and a new process or machine between runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "agent/agent_path_cache.h"
#include "faults/settings_text.h"
#include "quorvel/quorvel.h"
#include "settings/settings_lock.h"
#include "sim/platform_sim.h"
#include "support/failing_allocation.h"

namespace quorvel::test {

inline const std::string kUserFolder = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel";
inline const std::string kSettings = kUserFolder + "\\Quorvel.cfg";
inline const std::string kLogs = kUserFolder + "\\Logs";
inline const std::string kSeed = "C:\\Program Files\\Host\\Quorvel.cfg";

// What the scenario's export calls gave back.
struct Outcome {
    std::int32_t result = -1;  // the first export's
    std::int32_t status = -1;  // GetStatus's *status
    std::string text;          // GetLogDirectory's buffer, GetAgentPath's text
    std::uint32_t size = 0;    // GetLogDirectory's *size
    std::int32_t upload = -1;  // UploadLog's

    bool operator==(const Outcome&) const = default;
};

inline std::string Describe(const Outcome& o) {
    return "result " + std::to_string(o.result) + ", status " + std::to_string(o.status) + ", text \"" + o.text +
           "\", size " + std::to_string(o.size) + ", upload " + std::to_string(o.upload);
}

// A file's bytes on one line: CR, LF, NUL and the other controls as escapes.
inline std::string Shown(const std::optional<std::string>& bytes) {
    if (!bytes) return "(none)";
    std::string shown;
    for (const char c : *bytes) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned char>(c));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

// Both absent, or both files holding the same sections and keys.
// A file of NUL bytes only is no file, to every call.
inline bool SameStore(std::optional<std::string> a, std::optional<std::string> b) {
    for (std::optional<std::string>* file : {&a, &b}) {
        if (*file && !(*file)->empty() && (*file)->find_first_not_of('\0') == std::string::npos) file->reset();
    }
    if (a.has_value() != b.has_value()) return false;
    return !a || ReadSettingsText(*a) == ReadSettingsText(*b);
}

// A settings file of three sections, the "ulog" one's lines as given.
inline std::string Store(const std::string& ulog, const std::string& crlog) {
    return "[crlog]\r\nstatus=" + crlog + "\r\n[settings]\r\nurl=https://example.invalid/upload\r\n[ulog]\r\n" + ulog;
}

inline Outcome CallGetStatus(const char* kind) {
    Outcome o;
    o.status = 77;
    CountedAllocations counted;
    o.result = GetStatus(kind, &o.status);
    return o;
}

inline Outcome CallSetStatus(std::int32_t status, std::int32_t days) {
    CountedAllocations counted;
    Outcome o;
    o.result = SetStatus("ulog", status, days);
    return o;
}

// The buffer is filled with "x" first: a failure leaves it and the size as they were.
inline Outcome CallGetLogDirectory() {
    char buffer[512];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    std::uint32_t size = sizeof(buffer);
    std::int32_t result = 0;
    {
        CountedAllocations counted;
        result = GetLogDirectory(buffer, &size);
    }
    Outcome o;
    o.result = result;
    o.size = size;
    o.text = result == QuorvelSuccess ? std::string(buffer) : std::string(buffer, 8);
    return o;
}

// A file handle, registry key, module, lock (mutex or byte range), security descriptor or token
// of the process is open.
inline bool AnythingLeftOpen() {
    return sim::OpenFileCount() != 0 || sim::OpenRegistryKeyCount() != 0 || sim::LoadedModuleCount() != 0 ||
           sim::HeldLockCount() != 0 || sim::HeldFileRangeCount() != 0 || sim::OpenDescriptorCount() != 0 ||
           sim::OpenTokenCount() != 0;
}

// A new process on a new machine, staged: the library's state of the process goes too.
inline void NewMachine(const std::function<void()>& stage) {
    CloseIdleSettingsLock();
    sim::Reset();
    HoldAgentPath(Path());
    stage();
}

// The library's state after a kill: the new process starts without it.
inline void NewProcess() {
    sim::Revive();
    CloseIdleSettingsLock();
    HoldAgentPath(Path());
}

}  // namespace quorvel::test

// Serialises every read and every change of the per-user settings file across the user's
// processes and threads: provisioning, load, change and save happen under one named mutex, so a
// save never meets a reader of the library holding the file, and two hosts changing different
// kinds at once both keep their change. Other programs (the agent) take part by the same name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/path.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

// 64-bit FNV-1a of the bytes.
std::uint64_t Fnv1a64(std::string_view bytes);

// "Local\Quorvel.cfg." and 16 hex digits of the hash of the lowercased UTF-8 path: one mutex per
// settings file, whatever letter case the path was spelt in, and no backslash after the
// namespace. Empty when the path's UTF-8 can't be had: a hash of nothing would be one mutex for
// every such path, and the lock of none.
WideString SettingsLockName(const Path& settingsPath);

// Whether another process holds the lock of the settings file at `settingsPath` now, asked with a
// wait of zero and without making the mutex; taken, it is released at once.
platform::NamedLockState ProbeSettingsLock(const Path& settingsPath, std::uint32_t& lastError);

// The named mutex's handle, with the name it was opened by.
struct OpenSettingsMutex;

// How long a call waits for another process's turn before it gives up.
constexpr std::uint32_t kSettingsLockTimeoutMs = 10000;

// Holds the lock of the settings file at `settingsPath` while it lives. When the wait runs out,
// it holds nothing (Held() false) and the caller writes nothing.
//
// The mutex's handle stays open between calls (one per process, for the last path locked), so
// that a call pays only for the wait and the release; it is closed when the library is unloaded.
class SettingsFileLock {
public:
    explicit SettingsFileLock(const Path& settingsPath);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;
    bool Held() const { return held_; }

private:
    OpenSettingsMutex* mutex_ = nullptr;
    bool held_ = false;
};

// Closes the handle kept open between calls, if any (at unload; tests that start a new
// simulated machine).
void CloseIdleSettingsLock();

}  // namespace quorvel

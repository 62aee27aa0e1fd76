// Serialises the load, change and save of the per-user settings file across the user's
// processes, so that two hosts changing different kinds at once both keep their change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

// 64-bit FNV-1a of the bytes.
std::uint64_t Fnv1a64(std::string_view bytes);

// "Local\Quorvel.cfg." and 16 hex digits of the hash of the lowercased UTF-8 path: one mutex per
// settings file, whatever letter case the path was spelt in, and no backslash after the
// namespace.
WideString SettingsLockName(std::string_view settingsPath);

// How long a call waits for another process's change before it goes on unserialised.
constexpr std::uint32_t kSettingsLockTimeoutMs = 10000;

// Holds the lock of the settings file at `settingsPath` while it lives. When the wait runs out,
// it holds nothing and the caller goes on all the same.
class SettingsFileLock {
public:
    explicit SettingsFileLock(std::string_view settingsPath);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;
    bool Held() const { return handle_ != nullptr; }

private:
    platform::NamedLock handle_ = nullptr;
};

}  // namespace quorvel

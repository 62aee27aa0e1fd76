#include "status/settings_lock.h"

#include "settings/settings_store.h"

namespace quorvel {

std::uint64_t Fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

WideString SettingsLockName(std::string_view settingsPath) {
    WideString name = u"Local\\Quorvel.cfg.";
    const std::uint64_t hash = Fnv1a64(Lowercase(settingsPath));
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += u"0123456789abcdef"[(hash >> shift) & 0xF];
    }
    return name;
}

SettingsFileLock::SettingsFileLock(std::string_view settingsPath) {
    handle_ = platform::AcquireNamedLock(SettingsLockName(settingsPath).c_str(), kSettingsLockTimeoutMs);
}

SettingsFileLock::~SettingsFileLock() {
    if (handle_ != nullptr) platform::ReleaseNamedLock(handle_);
}

}  // namespace quorvel

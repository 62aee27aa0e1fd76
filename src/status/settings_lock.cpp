#include "status/settings_lock.h"

#include "settings/settings_store.h"

namespace quorvel {

namespace {

// The per-user settings file's path, joined as provisioning joins it. Empty when the roaming
// folder can't be had; provisioning then fails as well.
std::string CurrentSettingsPath() {
    platform::WideChar buffer[platform::kMaxPath] = {};
    if (!platform::RoamingAppDataFolder(buffer)) return {};
    if (!platform::AppendPath(buffer, u"\\Norvane\\Quorvel")) return {};
    if (!platform::AppendPath(buffer, u"Quorvel.cfg")) return {};
    return Utf8FromWide(buffer);
}

}  // namespace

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

SettingsFileLock::SettingsFileLock() {
    const std::string path = CurrentSettingsPath();
    if (path.empty()) return;
    handle_ = platform::AcquireNamedLock(SettingsLockName(path).c_str(), kSettingsLockTimeoutMs);
}

SettingsFileLock::~SettingsFileLock() {
    if (handle_ != nullptr) platform::ReleaseNamedLock(handle_);
}

}  // namespace quorvel

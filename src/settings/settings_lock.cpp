#include "settings/settings_lock.h"

#include <atomic>
#include <memory>

#include "util/text.h"

namespace quorvel {

struct OpenSettingsMutex {
    WideString name;
    platform::NamedLock handle = nullptr;
};

namespace {

// The handle between calls. A call takes it out, so that threads never share one object; threads
// that lock at once open handles of their own, and the last one given back is kept.
std::atomic<OpenSettingsMutex*> idleMutex{nullptr};

void Close(OpenSettingsMutex* mutex) {
    if (mutex == nullptr) return;
    if (mutex->handle != nullptr) platform::CloseNamedLock(mutex->handle);
    delete mutex;
}

// Closes the idle handle when the library is unloaded.
struct IdleMutexCloser {
    ~IdleMutexCloser() { CloseIdleSettingsLock(); }
} idleMutexCloser;

}  // namespace

std::uint64_t Fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

WideString SettingsLockName(const Path& settingsPath) {
    WideString name = u"Local\\Quorvel.cfg.";
    // The name hashes the path's UTF-8, as every process that takes part spells it.
    const std::string text = settingsPath.Utf8();
    if (text.empty()) return {};
    const std::uint64_t hash = Fnv1a64(Lowercase(text));
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += u"0123456789abcdef"[(hash >> shift) & 0xF];
    }
    return name;
}

platform::NamedLockState ProbeSettingsLock(const Path& settingsPath, std::uint32_t& lastError) {
    const WideString name = SettingsLockName(settingsPath);
    if (name.empty()) return platform::NamedLockState::Unknown;
    return platform::ProbeNamedLock(name.c_str(), lastError);
}

SettingsFileLock::SettingsFileLock(const Path& settingsPath) {
    auto fresh = std::make_unique<OpenSettingsMutex>();
    fresh->name = SettingsLockName(settingsPath);
    if (fresh->name.empty()) return;  // no name, no lock: nothing is written
    std::unique_ptr<OpenSettingsMutex, void (*)(OpenSettingsMutex*)> kept(idleMutex.exchange(nullptr), Close);
    if (kept && kept->name == fresh->name) {
        mutex_ = kept.release();
    } else {
        fresh->handle = platform::OpenNamedLock(fresh->name.c_str());
        if (fresh->handle == nullptr) return;
        mutex_ = fresh.release();
    }
    held_ = platform::WaitForNamedLock(mutex_->handle, kSettingsLockTimeoutMs);
}

SettingsFileLock::~SettingsFileLock() {
    if (mutex_ == nullptr) return;
    if (held_) platform::ReleaseNamedLock(mutex_->handle);
    Close(idleMutex.exchange(mutex_));
}

void CloseIdleSettingsLock() {
    Close(idleMutex.exchange(nullptr));
}

}  // namespace quorvel

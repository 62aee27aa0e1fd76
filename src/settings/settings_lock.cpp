#include "settings/settings_lock.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "settings/whole_file.h"
#include "userfolder/user_folder.h"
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
    AppendHexDigits(name, hash, 16);
    return name;
}

WideString SettingsMutexSddl(std::u16string_view userSid) {
    WideString sddl = u"D:P(A;;0x1F0001;;;";
    sddl += userSid;
    sddl += u")S:(ML;;NW;;;ME)";
    return sddl;
}

FileAt SettingsLockFileFor(const FileAt& settingsFile) {
    return settingsFile.Sibling(kLockFileName);
}

bool OpenSettingsLockFile(const FileAt& lockFile, platform::Disposition disposition, platform::FileHandle& file,
                          std::uint32_t& error) {
    return OpenFileAt(lockFile, platform::kGenericRead | platform::kGenericWrite,
                      platform::kShareRead | platform::kShareWrite, disposition, file, error);
}

namespace {

// The mutex with its descriptor; with the process's default one when that can't be made (as
// every host had it before), so that the lock stays as good as it was.
platform::NamedLock OpenSettingsMutexNamed(const WideString& name) {
    std::uint32_t error = 0;
    std::u16string sid;
    platform::SecurityDescriptor descriptor = nullptr;
    if (platform::CurrentUserSid(sid, error)) {
        descriptor = platform::DescriptorFromSddl(SettingsMutexSddl(sid).c_str(), error);
    }
    platform::NamedLock lock = platform::OpenNamedLock(name.c_str(), descriptor, error);
    if (descriptor != nullptr) platform::FreeSecurityDescriptor(descriptor);
    return lock;
}

// Opens the lock file and tries its lock until the wait that began at `start` has run out:
// another process's lock is waited out, and a holder of the file that shares nothing (a scanner)
// as every file's holder is (RetryWhileHeld); any other failure gives up at once. The open handle
// that holds the lock, or null. With `folder`, a missing folder is made once.
platform::FileHandle TakeLockFile(const FileAt& lockFile, std::uint64_t start, UserFolder* folder) {
    platform::FileHandle file = nullptr;
    const auto open = [&](std::uint32_t& error) {
        if (OpenSettingsLockFile(lockFile, platform::kOpenAlways, file, error)) return true;
        file = nullptr;
        return false;
    };
    std::uint32_t error = 0;
    while (!RetryWhileHeld(open, HeldBack, error)) {
        if (error != platform::kErrorPathNotFound || folder == nullptr || !folder->MakeFolder()) return nullptr;
        folder = nullptr;
    }
    std::uint32_t pause = kFirstLockFilePauseMs;
    for (;;) {
        if (platform::LockFileRange(file, kLockFileOffset, kLockFileLength, error)) return file;
        if (error != platform::kErrorLockViolation) {
            platform::CloseFile(file);
            return nullptr;
        }
        const std::uint64_t waited = platform::MillisecondsSinceStart() - start;
        if (waited >= kSettingsLockTimeoutMs) {
            platform::CloseFile(file);
            return nullptr;
        }
        platform::Sleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(pause, kSettingsLockTimeoutMs - waited)));
        pause = std::min(pause * 2, kLongestLockFilePauseMs);
    }
}

}  // namespace

SettingsFileLock::SettingsFileLock(const FileAt& settingsFile, UserFolder* folder) {
    const std::uint64_t start = platform::MillisecondsSinceStart();
    // Everything that allocates comes before the first lock: nothing held is lost to a throw.
    const FileAt lockFile = SettingsLockFileFor(settingsFile);
    auto fresh = std::make_unique<OpenSettingsMutex>();
    fresh->name = SettingsLockName(settingsFile.path);
    if (fresh->name.empty()) return;  // no name, no lock: nothing is written
    std::unique_ptr<OpenSettingsMutex, void (*)(OpenSettingsMutex*)> kept(idleMutex.exchange(nullptr), Close);
    if (kept && kept->name == fresh->name) {
        mutex_ = kept.release();
    } else {
        fresh->handle = OpenSettingsMutexNamed(fresh->name);
        if (fresh->handle == nullptr) return;
        mutex_ = fresh.release();
    }
    if (!platform::WaitForNamedLock(mutex_->handle, kSettingsLockTimeoutMs)) return;
    try {
        lockFile_ = TakeLockFile(lockFile, start, folder);
    } catch (...) {  // an elevated host's checks could not allocate: nothing stays held
        platform::ReleaseNamedLock(mutex_->handle);
        Close(idleMutex.exchange(mutex_));
        mutex_ = nullptr;
        throw;
    }
    if (lockFile_ == nullptr) platform::ReleaseNamedLock(mutex_->handle);
}

SettingsFileLock::~SettingsFileLock() {
    const bool held = Held();
    if (held) {
        std::uint32_t ignored = 0;
        // Closing the handle lets the lock go as well; unlocked first, it goes at once.
        platform::UnlockFileRange(lockFile_, kLockFileOffset, kLockFileLength, ignored);
        platform::CloseFile(lockFile_);
    }
    if (mutex_ == nullptr) return;
    if (held) platform::ReleaseNamedLock(mutex_->handle);
    Close(idleMutex.exchange(mutex_));
}

void CloseIdleSettingsLock() {
    Close(idleMutex.exchange(nullptr));
}

}  // namespace quorvel

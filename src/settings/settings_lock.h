// Serialises every read and every change of the per-user settings file across the user's
// processes and threads, in every session and on every machine that shares the file:
// provisioning, load, change and save happen under two locks, taken in this order and let go in
// the other: a named mutex of the session, then an exclusive byte-range lock on a lock file
// beside the settings file. The mutex alone is what agents built for 1.2 take part by, and it
// lets only one process of a session at a time wait for the file lock; the file lock is what
// another session or machine meets. A save then never meets a reader of the library holding the
// file, and two hosts changing different kinds at once both keep their change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "userfolder/file_at.h"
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

// The mutex's descriptor: the user's own SID may do anything to it (CreateMutexW, as agents
// built for 1.2 call it, asks for every right), nobody else anything, and its medium integrity
// label lets the user's standard processes open what an elevated one made.
WideString SettingsMutexSddl(std::u16string_view userSid);

// The lock file: "Quorvel.lck" in the settings file's folder, a name as long as the settings
// file's, so that every settings path that fits the path limit fits it too. Never written,
// never removed.
FileAt SettingsLockFileFor(const FileAt& settingsFile);
// Opens the lock file as the lock opens it (read and write, sharing both, so that every host can
// open it at once) with `disposition`: the lock makes it where it is missing, a question about it
// opens it only when it is there.
bool OpenSettingsLockFile(const FileAt& lockFile, platform::Disposition disposition, platform::FileHandle& file,
                          std::uint32_t& error);
// The range locked in it: its first byte.
constexpr std::uint64_t kLockFileOffset = 0;
constexpr std::uint64_t kLockFileLength = 1;

class UserFolder;

// The named mutex's handle, with the name it was opened by.
struct OpenSettingsMutex;

// How long a call waits for both locks, in all, before it gives up.
constexpr std::uint32_t kSettingsLockTimeoutMs = 10000;
// The pauses between tries of the file lock grow from the first to the longest.
constexpr std::uint32_t kFirstLockFilePauseMs = 1;
constexpr std::uint32_t kLongestLockFilePauseMs = 8;

// Holds both locks of the settings file while it lives. When either can't be
// had within the wait, it holds neither (Held() false) and the caller writes nothing.
//
// The mutex's handle stays open between calls (one per process, for the last path locked), so
// that a call pays only for the wait and the release; it is closed when the library is unloaded.
// The lock file is opened for each call and closed after it.
class SettingsFileLock {
public:
    // With `folder`, a lock file that can't be opened because its folder is missing (the user's
    // first call) is opened again once the folder is made.
    explicit SettingsFileLock(const FileAt& settingsFile, UserFolder* folder = nullptr);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;
    // Both parts are held exactly when the lock file is open.
    bool Held() const { return lockFile_ != nullptr; }

private:
    OpenSettingsMutex* mutex_ = nullptr;
    platform::FileHandle lockFile_ = nullptr;
};

// Closes the handle kept open between calls, if any (at unload; tests that start a new
// simulated machine).
void CloseIdleSettingsLock();

}  // namespace quorvel

// The whole-file read and save of the settings file, over the platform's file handles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "userfolder/file_at.h"
#include "util/path.h"
#include "util/platform.h"

namespace quorvel {

// Another process may hold the file for a moment so that it can't be opened or read (open
// without sharing, or part of it locked): a virus scanner may hold it for 50 ms out of every 60.
// Reads, the moves of saves and the copies of seeds are tried again, while their error is of the
// class Held (util/file_errors.h; for a move, also Denied), after pauses that grow from 1 ms to
// kLongestHeldFilePauseMs (never longer than the few milliseconds such a holder lets go), until
// about half a second of pauses has passed in all; then they give up.
constexpr std::uint32_t kHeldFileWaitMs = 500;
constexpr std::uint32_t kLongestHeldFilePauseMs = 8;
// The pause after attempt `attempt` (from 0): 1, 2, 4, then 8 ms each.
constexpr std::uint32_t HeldFilePauseMs(int attempt) {
    return attempt >= 3 ? kLongestHeldFilePauseMs : 1u << attempt;
}
// How many attempts are made in all, and the pauses between them in all.
constexpr int kHeldFileAttempts = [] {
    int attempts = 1;
    for (std::uint32_t waited = 0; waited + HeldFilePauseMs(attempts - 1) <= kHeldFileWaitMs; ++attempts) {
        waited += HeldFilePauseMs(attempts - 1);
    }
    return attempts;
}();
constexpr std::uint32_t kHeldFilePausesMs = [] {
    std::uint32_t waited = 0;
    for (int attempt = 0; attempt + 1 < kHeldFileAttempts; ++attempt) waited += HeldFilePauseMs(attempt);
    return waited;
}();

// A process that holds the file open without sharing it (a virus scanner, an editor, a backup)
// or has locked part of it refuses opens, reads and copies for a moment only.
bool HeldBack(std::uint32_t error);

// Makes `attempt` (bool(std::uint32_t& error): true when done) again while it fails with an
// error that `waitFor` takes for a holder, after the pauses of HeldFilePauseMs, kHeldFileAttempts
// times in all. True when an attempt was done; else `error` is the last attempt's. Every file
// call that a holder may refuse for a moment waits so, the lock file's open too.
template <typename Attempt, typename WaitFor>
bool RetryWhileHeld(Attempt attempt, WaitFor waitFor, std::uint32_t& error) {
    for (int made = 1;; ++made) {
        error = 0;
        if (attempt(error)) return true;
        if (made == kHeldFileAttempts || !waitFor(error)) return false;
        platform::Sleep(HeldFilePauseMs(made - 1));
    }
}

enum class ReadResult {
    Read,        // the file's bytes are in `bytes`
    Missing,     // no file there (an error of the class Absent: the file, a folder, drive or share
                 // on its path is missing, or the name is none a file can have)
    Unreadable,  // something is there but could not be read (a folder, access denied, ...)
    Held,        // another process held it throughout the wait (for a moment, or for good)
    TooLarge,    // a file of more than the bytes asked for: nothing of it is read
};
constexpr std::uint64_t kAnyFileSize = ~std::uint64_t{0};
// Opens for reading, shared for reading, writing and deleting, and reads the whole file. A
// sharing or lock violation (32, 33) of the open or the read is tried again as above; a file
// still held after the last attempt is Held. On a read error part-way, the bytes read so
// far are in `bytes` and the result is Unreadable; a file too large to hold is Unreadable, and one
// larger than `largest` bytes TooLarge, both with `bytes` untouched.
// `lastError`, when given, receives the error of the last failed call (0 after a read).
ReadResult ReadWholeFile(const FileAt& path, std::string& bytes, std::uint64_t largest = kAnyFileSize,
                         std::uint32_t* lastError = nullptr);

enum class WriteResult {
    Replaced,          // a temporary file beside the target was written and moved over it
    RewrittenInPlace,  // written into the file at `path` itself: no temporary file could be
                       // made beside it, or a process holding it refused the move throughout
    Failed,            // the file is as it was, and no temporary file is left behind
};
// Writes `bytes` as the whole new content of the file at `path`, never leaving a truncated or
// empty file when the write fails part-way. The content goes into a new temporary file beside
// the target ("<name>.<pid>.<n>.tmp", delete-pending until it has moved), which is then moved
// over it. Where that file can't be made (the longer name exceeds MAX_PATH, or the folder lets
// the user write the file but not create files), or the move stays refused, the target itself
// is rewritten: its old bytes are read first and written back if the new ones can't all be
// written, the bytes written into a longer file are followed by a control-Z until it is cut to
// their length (a process killed before the cut leaves a file that reads as them), and a missing
// target is made delete-pending until whole.
WriteResult WriteWholeFile(const FileAt& path, const std::string& bytes);

// Copies the file at `source` (CopyFileW: the copy keeps its last-write time) to `target`, where
// no file is yet, so that the target is missing or whole also when the process is killed while
// it copies: the copy goes into a temporary file beside the target, named as a save's (a save or
// copy at that target removes it when left behind), which is moved to the target only while
// nothing is there. A source held for a moment is waited for as a read waits. Where no temporary
// file can be made (its name too long), the copy goes to the target itself. In a folder that an
// elevated host holds, the copy is made from the source's bytes as a save's temporary file is,
// relative to the folder (no CopyFileW by path), with the source's last-write time set on it. The
// copy never keeps the read-only attribute. With `sourceLastWrite`, only a
// source that did not change while it was read is copied: the copy's last-write time and the
// source's after the copy must both be that one, else nothing is made. Copied when the target was
// made; otherwise whether something stands at the target now (another program made it meanwhile,
// or it was there already), as the attributes' query tells it.
enum class CopyResult {
    Copied,    // the target was made, a copy of the source
    Occupied,  // no copy made, and something stands at the target
    Failed,    // no copy made, and nothing at the target
};
CopyResult CopyToNewFile(const Path& source, const FileAt& target,
                         std::optional<std::uint64_t> sourceLastWrite = std::nullopt);

}  // namespace quorvel

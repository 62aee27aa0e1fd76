// The simulated file system: shell folders, directory trees, attributes and times, copies, and
// the controls of the file tree (file handles: file_handles.cpp).
#include "sim/machine.h"

#include <optional>

namespace quorvel {
namespace simwin {

namespace {

// CreateDirectoryTree returns this for a path that resolves but is relative.
constexpr int kErrorBadPathname = 161;

}  // namespace

// The length is taken after widening, so it counts wide units and not the bytes of the narrow
// spelling. The strict comparison refuses a spelling of exactly kMaxPath units, which leaves one
// for the terminating null.
bool FitsMaxPath(const std::string& spelling) {
    return Widen(spelling).size() < platform::kMaxPath;
}

// Two kinds of hold can refuse an open: one that recurs with the simulated clock, and one that
// counts refusals. Asking changes state, because each refusal by a positive count uses up one, so
// call this only where an open is really being attempted.
bool RefusedByHolder(Node& node) {
    // A period of 0 means no recurring hold, and testing it first keeps the modulo from dividing
    // by zero. A refusal here returns before the counted hold is touched.
    if (node.periodMs != 0 && (TheMachine().sleptMs + node.phaseMs) % node.periodMs < node.heldMs) return true;
    if (node.heldWithoutSharing == 0) return false;
    // With a count of 2, two calls are refused and the third passes. A negative count never runs
    // down, so it refuses until it is set anew.
    if (node.heldWithoutSharing > 0) --node.heldWithoutSharing;
    return true;
}

}  // namespace simwin

using namespace simwin;

namespace platform {

bool RoamingAppDataFolder(WideChar* buffer, bool createWhenMissing) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::RoamingAppDataFolder) || buffer == nullptr) return false;
    const Path path = Resolve(TheMachine().roamingFolder);
    if (path.error != 0) return false;
    // CSIDL_FLAG_CREATE: the folder is made when it is missing.
    if (Find(path) == nullptr) {
        if (!createWhenMissing) return false;
        // The missing levels are listed before anything is made; after MakeParents they would all
        // be found, and the new ones could no longer be told from the old. Count 0 is the root.
        std::vector<std::string> made;
        for (std::size_t count = 0; count <= path.elements.size(); ++count) {
            if (Find(path.Key(count)) == nullptr) made.push_back(path.Key(count));
        }
        MakeParents(path);
        MakeNode(path, path.elements.size(), true);
        for (const std::string& key : made) RecordMade(key);
    }
    // A file that already stands at this path ends here as a failure, since the creating branch
    // runs only when nothing is found.
    return Find(path)->folder && CopyOut(Widen(TheMachine().roamingFolder), buffer, kMaxPath);
}

// Joins with exactly one separator: "C:\a" and "\\b" give "C:\a\b". A tail that is empty or all
// backslashes adds nothing, and an empty buffer gets no leading backslash. The work is done on a
// copy, so the buffer is written only once the result is known.
bool AppendPath(WideChar* buffer, const WideChar* more) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::AppendPath) || buffer == nullptr || more == nullptr) return false;
    std::u16string joined(buffer, WideLength(buffer));
    const WideChar* tail = more;
    while (*tail == u'\\') ++tail;
    if (*tail != 0) {
        if (!joined.empty() && joined.back() != u'\\') joined += u'\\';
        joined.append(tail);
    }
    if (CopyOut(joined, buffer, kMaxPath)) return true;
    // The caller loses the base path too, whereas the early return above leaves the buffer as it
    // was.
    buffer[0] = 0;  // as PathAppendW leaves it when the result does not fit
    return false;
}

// Returns the error code itself instead of a bool with lastError. Levels made before a later
// failure stay in the tree.
int CreateDirectoryTree(const WideChar* path) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::CreateDirectoryTree, error)) return static_cast<int>(error);
    const Path resolved = ResolveWide(path);
    if (resolved.error != 0) return static_cast<int>(resolved.error);
    if (resolved.relative) return kErrorBadPathname;
    // Key(0) is the root, which is never made here: a missing drive or share is an error.
    if (Find(resolved.Key(0)) == nullptr) return resolved.network ? kErrorBadNetPath : kErrorPathNotFound;
    // Walks from the top down. For C:\a\b\c with only C:\a present, count 1 passes, counts 2 and 3
    // are made, and the result is success.
    for (std::size_t count = 1; count <= resolved.elements.size(); ++count) {
        const Node* level = Find(resolved.Key(count));
        const bool last = count == resolved.elements.size();
        if (level == nullptr) {
            // The parent is always found: it is the root checked above, or a level that the
            // previous turn found or made.
            const Node* parent = Find(resolved.Key(count - 1));
            if (parent->denied) return kErrorAccessDenied;
            MakeNode(resolved, count, true);
            RecordMade(resolved.Key(count));
        } else if (last) {
            return kErrorAlreadyExists;  // a folder or a file: either way the name is taken
        } else if (!level->folder) {
            // A file in the middle of the path cannot hold the levels below it.
            return kErrorPathNotFound;
        }
    }
    // With no elements the loop never ran, and the path is the root, already known to exist.
    return resolved.elements.empty() ? kErrorAlreadyExists : kErrorSuccess;
}

// On failure the caller's times are left untouched; on success lastError is set to kErrorSuccess.
bool QueryFileTimes(const WideChar* path, FileTimes& times, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::QueryFileTimes, lastError)) return false;
    const Path resolved = ResolveWide(path);
    const Node* node = Find(resolved);
    lastError = node == nullptr ? MissingError(resolved) : (node->denied ? kErrorAccessDenied : kErrorSuccess);
    if (lastError != 0) return false;
    times.creation = node->creation;
    times.lastWrite = node->lastWrite;
    return true;
}

// Compares instead of subtracting, because an unsigned 64-bit difference would wrap and would not
// fit the int result.
int CompareFileTimes(std::uint64_t first, std::uint64_t second) {
    return first > second ? 1 : (first < second ? -1 : 0);
}

// Only tells whether the attributes can be read; files and folders succeed alike, and no attribute
// is handed back.
bool QueryFileAttributes(const WideChar* path, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::QueryFileAttributes, lastError)) return false;
    const Path resolved = ResolveWide(path);
    const Node* node = Find(resolved);
    lastError = node == nullptr ? MissingError(resolved) : (node->denied ? kErrorAccessDenied : kErrorSuccess);
    return lastError == 0;
}

// Shares its failure switch with QueryFileAttributes, so a failure set for that operation shows
// here as "not a folder". The denied flag is not consulted.
bool IsFolder(const WideChar* path) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::QueryFileAttributes)) return false;
    const Node* node = Find(ResolveWide(path));
    return node != nullptr && node->folder;
}

bool ClearReadOnlyAttribute(const WideChar* path, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::SetFileAttributes, lastError)) return false;
    const Path resolved = ResolveWide(path);
    Node* node = Find(resolved);
    lastError = node == nullptr ? MissingError(resolved) : (node->denied ? kErrorAccessDenied : kErrorSuccess);
    if (lastError != 0) return false;
    // Recorded before the flag changes, and only if it was set; clearing an attribute that is
    // already clear succeeds without a record.
    if (node->readOnly) RecordChanged(resolved.Key(), *node);
    node->readOnly = false;
    return true;
}

bool CopyFileFailIfExists(const WideChar* source, const WideChar* target, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    // Read before Failing runs, since that call may itself kill the process. Comparing both states
    // tells a kill during this copy from one that came earlier.
    const bool runningBefore = !TheMachine().killed;
    const bool failing = Failing(sim::Op::CopyFile, lastError);
    // CopyFileW makes the target before it writes it: a process killed while it copies leaves the
    // target made and empty.
    const bool killedWhileCopying = failing && runningBefore && TheMachine().killed;
    if (failing && !killedWhileCopying) return false;
    const Path from = ResolveWide(source);
    const Path to = ResolveWide(target);
    // The order of the checks decides which error is reported: the source comes before the target.
    // A counted hold on the source is used up even when the target is then refused.
    Node* original = Find(from);
    if (original == nullptr) {
        lastError = MissingError(from);
    } else if (original->folder || original->denied) {
        lastError = kErrorAccessDenied;
    } else if (RefusedByHolder(*original)) {
        lastError = kErrorSharingViolation;
    } else if (to.error != 0) {
        lastError = to.error;
    } else if (!FitsMaxPath(to.Spelling())) {
        lastError = kErrorPathNotFound;
    } else if (const Node* existing = Find(to)) {
        lastError = existing->folder ? kErrorAccessDenied : kErrorFileExists;
    } else if (!ParentIsFolder(to)) {
        lastError = kErrorPathNotFound;
    } else if (Find(to.Key(to.elements.size() - 1))->denied) {
        lastError = kErrorAccessDenied;
    } else {
        // Starts from the whole source node, so the bytes and the read-only attribute carry over;
        // the lines below reset what must differ.
        Node copy = *original;
        copy.spelling = to.Spelling();
        copy.creation = Now();  // the last-write time stays the source's
        copy.heldWithoutDeleteSharing = false;
        copy.fileId = 0;  // a file of its own
        if (killedWhileCopying) {
            copy.bytes.clear();
            copy.lastWrite = Now();
        }
        copy.onDisk = std::string();  // CopyFileW flushes nothing
        // Must follow the clearing above, so that the pending change holds the bytes the copy
        // really ended up with: none after a kill.
        copy.unflushed = {DataChange{false, 0, copy.bytes, 0}};
        TheMachine().nodes[to.Key()] = copy;
        RecordMade(to.Key());
        lastError = killedWhileCopying ? std::uint32_t{kErrorAccessDenied} : 0u;
        return !killedWhileCopying;
    }
    // After a kill the caller sees access denied, whichever check stopped the copy.
    if (killedWhileCopying) lastError = kErrorAccessDenied;
    return false;
}

// Opens no handle, but a counted hold is used up by this probe as by a copy. Folders are refused
// with access denied.
bool CanOpenForReading(const WideChar* path, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::OpenForReading, lastError)) return false;
    const Path resolved = ResolveWide(path);
    Node* node = Find(resolved);
    if (node != nullptr && !node->folder && !node->denied) {
        if (!RefusedByHolder(*node)) return true;
        lastError = kErrorSharingViolation;
        return false;
    }
    lastError = node == nullptr ? MissingError(resolved) : kErrorAccessDenied;
    return false;
}

// Counts the files directly in the folder; subfolders and their contents are left out. On failure
// the caller's totals stay as they were.
bool CountFolderFiles(const WideChar* folder, FolderFiles& files, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::FolderFiles, lastError)) return false;
    const Path resolved = ResolveWide(folder);
    const Node* node = Find(resolved);
    if (node == nullptr || !node->folder || node->denied) {
        lastError = node == nullptr ? MissingError(resolved) : (node->denied ? std::uint32_t{kErrorAccessDenied} : 267u);
        return false;
    }
    files = FolderFiles{};
    // The trailing backslash keeps a sibling out: without it, "C:\ab\x" would match the folder
    // "C:\a".
    const std::string below = resolved.Key() + "\\";
    for (const auto& [key, entry] : TheMachine().nodes) {
        if (entry.folder || key.compare(0, below.size(), below) != 0) continue;
        if (key.find('\\', below.size()) != std::string::npos) continue;  // deeper down
        ++files.count;
        files.bytes += entry.bytes.size();
    }
    return true;
}

}  // namespace platform

namespace sim {

// Only stores the text. The path is resolved when RoamingAppDataFolder is called, so the folder
// may be missing until then.
void SetRoamingFolder(const std::string& path) {
    Lock lock(MachineMutex());
    TheMachine().roamingFolder = path;
}

void SetCurrentFolder(const std::string& path) {
    Lock lock(MachineMutex());
    TheMachine().currentFolder = path;
}

// The controls that change the tree's contents, times or read-only flag call Settle first, under
// the lock; those that set denials and holds do not.
void MakeFolder(const std::string& path) {
    Lock lock(MachineMutex());
    Settle();
    MakeFolderUnlocked(path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    Lock lock(MachineMutex());
    Settle();
    const Path resolved = Resolve(path);
    if (resolved.error != 0 || resolved.elements.empty()) return;
    if (const Node* existing = Find(resolved); existing != nullptr && existing->folder) {
        // The whole tree goes, or the old children would be left below a file.
        RemoveTree(resolved.Key());
    }
    MakeParents(resolved);
    Node& node = MakeNode(resolved, resolved.elements.size(), false);
    node.bytes = bytes;
    node.lastWrite = Now();
}

// Ignores denials, holds and set failures, so a test sees the real content. An empty file gives an
// empty string, not nullopt.
std::optional<std::string> ReadFile(const std::string& path) {
    Lock lock(MachineMutex());
    const Node* node = FindByText(path);
    if (node == nullptr || node->folder) return std::nullopt;
    return node->bytes;
}

bool Exists(const std::string& path) {
    Lock lock(MachineMutex());
    return FindByText(path) != nullptr;
}

bool IsFolder(const std::string& path) {
    Lock lock(MachineMutex());
    const Node* node = FindByText(path);
    return node != nullptr && node->folder;
}

void Remove(const std::string& path) {
    Lock lock(MachineMutex());
    Settle();
    const Path resolved = Resolve(path);
    if (resolved.error == 0) RemoveTree(resolved.Key());
}

void SetFileTimes(const std::string& path, std::uint64_t creation, std::uint64_t lastWrite) {
    Lock lock(MachineMutex());
    Settle();
    if (Node* node = FindByText(path)) {
        node->creation = creation;
        node->lastWrite = lastWrite;
    }
}

// A missing path gives 0, which cannot be told from a time set to 0.
std::uint64_t CreationTime(const std::string& path) {
    Lock lock(MachineMutex());
    const Node* node = FindByText(path);
    return node == nullptr ? 0 : node->creation;
}

std::uint64_t LastWriteTime(const std::string& path) {
    Lock lock(MachineMutex());
    const Node* node = FindByText(path);
    return node == nullptr ? 0 : node->lastWrite;
}

std::vector<std::string> ListTree() {
    Lock lock(MachineMutex());
    std::vector<std::string> paths;
    for (const auto& [key, node] : TheMachine().nodes) paths.push_back(node.spelling);
    return paths;
}

void SetReadOnly(const std::string& path, bool readOnly) {
    Lock lock(MachineMutex());
    Settle();
    if (Node* node = FindByText(path)) node->readOnly = readOnly;
}

bool IsReadOnly(const std::string& path) {
    Lock lock(MachineMutex());
    const Node* node = FindByText(path);
    return node != nullptr && node->readOnly;
}

void DenyAccess(const std::string& path, bool denied) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->denied = denied;
}

void HoldOpenWithoutDeleteSharing(const std::string& path, bool held) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->heldWithoutDeleteSharing = held;
}

void HoldOpenWithoutSharing(const std::string& path, int opens) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->heldWithoutSharing = opens;
}

// Refuses while (sleptMs + phaseMs) % periodMs is below heldMs. With held 30, period 100 and phase
// 80, opens pass at 0 ms slept, are refused from 20 to 49, and pass again from 50. A period of 0
// ends the hold.
void HoldOpenWithoutSharingAtTimes(const std::string& path, std::uint64_t heldMs, std::uint64_t periodMs,
                                   std::uint64_t phaseMs) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) {
        node->heldMs = heldMs;
        node->periodMs = periodMs;
        node->phaseMs = phaseMs;
    }
}

// In OpenInFolder this refuses new files but still lets new folders be made.
void DenyCreatingFiles(const std::string& folder, bool denied) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(folder)) node->noNewFiles = denied;
}

void FailWriteAfter(std::size_t bytes) {
    Lock lock(MachineMutex());
    TheMachine().writeFailsAfter = bytes;
}

}  // namespace sim
}  // namespace quorvel

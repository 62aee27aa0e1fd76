// The simulated file handles: opens with access and sharing, reads and writes at a file pointer,
// byte-range locks, the delete-pending mark, renames over a target, deletion and folder listings,
// as Windows does them; the process id and Sleep.
#include "sim/machine.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace simwin {

namespace {

using platform::kDeleteAccess;
using platform::kGenericRead;
using platform::kShareDelete;
using platform::kShareRead;
using platform::kShareWrite;

// The last error when a handle is not in the machine's table, which includes one that CloseFile
// has already taken out.
constexpr std::uint32_t kErrorInvalidHandle = 6;

// Whether a handle with `access` needs sharing that `shared` does not give: reading or executing
// needs read sharing, writing or appending write sharing, deleting delete sharing.
bool Asks(std::uint32_t access, std::uint32_t shared) {
    // FileRights turns generic rights into file rights first, so the tests below see one form of
    // access. An access with none of these rights asks for nothing and meets no sharing limit.
    const std::uint32_t rights = FileRights(access);
    return ((rights & (kReadData | kExecute)) && !(shared & kShareRead)) ||
           ((rights & (kWriteData | kAppendData)) && !(shared & kShareWrite)) ||
           ((rights & kDeleteAccess) && !(shared & kShareDelete));
}

// Whether a handle's access includes `right` (a file right, generic rights mapped).
bool Has(const FileHandleState& handle, std::uint32_t right) {
    // With several bits in `right`, all of them must be there; one of them is not enough.
    return (FileRights(handle.access) & right) == right;
}

// Whether a new open asking for `access` and sharing `share` conflicts with a handle already open
// with `heldAccess` and `heldShare`: each side must share what the other one asks for.
bool Conflicts(std::uint32_t heldAccess, std::uint32_t heldShare, std::uint32_t access, std::uint32_t share) {
    // Both directions count. A held reader that shares reading passes the first test against a new
    // reader that shares nothing, but fails the second: the holder's own reading is not shared by
    // the newcomer.
    return Asks(access, heldShare) || Asks(heldAccess, share);
}

// The handles of this process opened through the name at `key`.
std::vector<const FileHandleState*> HandlesOn(const std::string& key) {
    // Compares names only. A handle opened through another name of the same file is left out here;
    // HandlesOnFile is the search that includes it.
    std::vector<const FileHandleState*> open;
    for (const auto& [value, handle] : TheMachine().files) {
        if (handle.key == key) open.push_back(&handle);
    }
    return open;
}

// Fails the call with `error` as its last error.
bool Refuse(std::uint32_t& lastError, std::uint32_t error) {
    // The false is there so that a caller can set the error and leave in one statement: `return
    // Refuse(...)`.
    lastError = error;
    return false;
}

// A file's name goes once it carries the delete-pending mark and no handle opened through it is
// open.
void RemoveWhenUnused(const std::string& key) {
    // Must run after the closing handle has left the table, or that handle would still keep the
    // name. Only handles through this very name count, so one opened through another name of the
    // file does not delay the removal.
    const Node* node = Find(key);
    if (node != nullptr && node->deletePending && HandlesOn(key).empty()) EraseNode(key);
}

}  // namespace

// Null for an unknown or closed handle. It takes no lock: the callers here already hold
// MachineMutex, and the pointer is good only until the entry is erased.
FileHandleState* HandleOf(platform::FileHandle file) {
    auto found = TheMachine().files.find(HandleValue(file));
    return found == TheMachine().files.end() ? nullptr : &found->second;
}

// Sharing belongs to the file and not to one of its names, so this also gathers handles opened
// through other names with the same fileId. A fileId of 0 matches nothing by id, which leaves only
// handles with the same key.
std::vector<const FileHandleState*> HandlesOnFile(const std::string& key) {
    const Node* node = Find(key);
    std::vector<const FileHandleState*> open;
    for (const auto& [value, handle] : TheMachine().files) {
        const Node* through = handle.key == key ? node : Find(handle.key);
        if (handle.key == key || (node != nullptr && node->fileId != 0 && through != nullptr &&
                                  through->fileId == node->fileId)) {
            open.push_back(&handle);
        }
    }
    return open;
}

// Handles that all share deleting do not stop a move; one that doesn't is enough to stop it.
// HeldAgainstRemoval is stricter.
bool HeldAgainstMove(const std::string& key) {
    const Node* node = Find(key);
    if (node != nullptr && node->heldWithoutDeleteSharing) return true;
    for (const FileHandleState* held : HandlesOnFile(key)) {
        if (!(held->share & kShareDelete)) return true;
    }
    return false;
}

// Here any open handle on the file counts, even one that shares deleting, and so does any handle
// on something below the key.
bool HeldAgainstRemoval(const std::string& key) {
    const Node* node = Find(key);
    if (node != nullptr && node->heldWithoutDeleteSharing) return true;
    if (!HandlesOnFile(key).empty()) return true;
    // The backslash keeps the prefix test to real descendants: for the key "a" it matches "a\f"
    // but not "ab\f".
    const std::string below = key + "\\";
    for (const auto& [value, handle] : TheMachine().files) {
        if (handle.key.compare(0, below.size(), below) == 0) return true;
    }
    return false;
}

// The error of a new open of an existing file by access and sharing, 0 when none: another
// process's hold, then this process's own handles.
std::uint32_t SharingError(Node& node, const std::string& key, std::uint32_t access, std::uint32_t share) {
    if (RefusedByHolder(node)) return platform::kErrorSharingViolation;
    // The mark acts like a foreign reader that shares reading and writing but not deleting. A new
    // open that reads and shares reading passes; one that asks for delete access, or does not
    // share reading, is refused.
    if (node.heldWithoutDeleteSharing && Conflicts(kGenericRead, kShareRead | kShareWrite, access, share)) {
        return platform::kErrorSharingViolation;
    }
    for (const FileHandleState* held : HandlesOnFile(key)) {
        if (Conflicts(held->access, held->share, access, share)) return platform::kErrorSharingViolation;
    }
    return 0;
}

// Returns 0 when the target may be replaced. The state of the target itself is judged before any
// holds, so a read-only file that is also held gives access denied and not a sharing violation.
std::uint32_t ReplaceError(Node& existing, const std::string& key, platform::FileHandle renaming) {
    if (existing.folder || existing.denied || existing.deletePending || existing.readOnly) {
        return platform::kErrorAccessDenied;
    }
    if (RefusedByHolder(existing) || existing.heldWithoutDeleteSharing) return platform::kErrorSharingViolation;
    // A file open elsewhere is not replaced: 32 when a handle shares no deleting, else 5.
    std::vector<const FileHandleState*> open = HandlesOnFile(key);
    // When the target is another name of the file being renamed, the renaming handle is in this
    // list too. Left in, it would make the rename refuse itself.
    std::erase_if(open, [&](const FileHandleState* held) { return held == HandleOf(renaming); });
    for (const FileHandleState* held : open) {
        if (!(held->share & kShareDelete)) return platform::kErrorSharingViolation;
    }
    return open.empty() ? 0u : std::uint32_t{platform::kErrorAccessDenied};
}

// `from` must exist, since its spelling is read for the record before the move. The replaced node
// is erased before MoveTree so that its key is free; `replaced` has to be a copy to outlive that.
void Rename(const std::string& from, const std::string& to, const std::string& spelling,
            const std::optional<Node>& replaced) {
    RecordRenamed(from, to, replaced, Find(from)->spelling);
    if (replaced) TheMachine().nodes.erase(to);
    MoveTree(from, to, spelling);
}

}  // namespace simwin

using namespace simwin;

namespace platform {

// Checks run from the path to the node to sharing, and the first that fails decides the error.
// `file` is written only on success. A disposition other than the three named here opens an
// existing file as it is and makes a missing one.
bool OpenFileHandle(const WideChar* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                    FileHandle& file, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::CreateFile, lastError)) return false;
    const Path resolved = ResolveWide(path);
    if (resolved.error != 0) return Refuse(lastError, resolved.error);
    if (resolved.elements.empty()) return Refuse(lastError, kErrorAccessDenied);  // a root folder
    if (!FitsMaxPath(resolved.Spelling())) return Refuse(lastError, kErrorPathNotFound);
    const std::string key = resolved.Key();
    Node* node = Find(key);
    if (node != nullptr) {
        // A file marked for deletion still has its name while handles are open, but cannot be
        // opened again.
        if (node->folder || node->denied || node->deletePending) return Refuse(lastError, kErrorAccessDenied);
        if (disposition == kCreateNew) return Refuse(lastError, kErrorFileExists);
        // Only writing and appending are stopped; a read-only file can still be opened for reading
        // or with delete access.
        if (node->readOnly && (FileRights(access) & (kWriteData | kAppendData))) {
            return Refuse(lastError, kErrorAccessDenied);
        }
        // Stands before the truncation below, so that a refused kCreateAlways leaves the file's
        // contents as they were.
        if (const std::uint32_t error = SharingError(*node, key, access, share)) return Refuse(lastError, error);
        if (disposition == kCreateAlways) {
            // Both records are made while the old bytes are still in the node.
            RecordChanged(key, *node);
            RecordCut(*node, 0);
            node->bytes.clear();
            node->lastWrite = Now();
        }
    } else {
        // A missing parent folder fails the call whatever the disposition; a missing file fails it
        // only for kOpenExisting.
        if (!ParentIsFolder(resolved) || disposition == kOpenExisting) return Refuse(lastError, MissingError(resolved));
        // The key of all elements but the last is the parent's. There is at least one element, as
        // roots were refused above, and ParentIsFolder has just held, so the lookup can be
        // dereferenced.
        const Node& folder = *Find(resolved.Key(resolved.elements.size() - 1));
        if (folder.denied || folder.noNewFiles) return Refuse(lastError, kErrorAccessDenied);
        MakeNode(resolved, resolved.elements.size(), false);
        RecordMade(key);
    }
    file = NewHandle();
    // The handle keeps the key and not a node pointer, and starts at position 0. Later calls
    // dereference Find(handle->key) unchecked, so a node must stay in the machine as long as a
    // handle names it.
    TheMachine().files[HandleValue(file)] = FileHandleState{key, access, share, 0};
    return true;
}

// Reading at or past the end succeeds with `read` 0. With 10 bytes, position 8 and size 4, it
// copies 2 bytes and moves to 10; the next read gives 0.
bool ReadFromFile(FileHandle file, void* buffer, std::uint32_t size, std::uint32_t& read, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    read = 0;
    if (Failing(sim::Op::ReadFile, lastError)) return false;
    FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!Has(*handle, kReadData)) return Refuse(lastError, kErrorAccessDenied);
    const std::string& bytes = Find(handle->key)->bytes;
    if (handle->position < bytes.size()) {
        read = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, bytes.size() - handle->position));
        std::memcpy(buffer, bytes.data() + handle->position, read);
        handle->position += read;
    }
    return true;
}

// A handle with append access alone is refused, as kWriteData is required. On failure `written`
// can still be above 0, when the simulated disk fills up part way.
bool WriteToFile(FileHandle file, const void* bytes, std::uint32_t size, std::uint32_t& written,
                 std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    written = 0;
    if (Failing(sim::Op::WriteFile, lastError)) return false;
    FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!Has(*handle, kWriteData)) return Refuse(lastError, kErrorAccessDenied);
    // The bytes that may still be written, across all files, before a write fails; empty means no
    // limit. With 5 left, a write of 8 stores 5, reports `written` 5 and fails. With 8 left it
    // succeeds and leaves 0, so the next write of at least one byte fails.
    std::optional<std::size_t>& room = TheMachine().writeFailsAfter;
    std::uint32_t taken = size;
    if (room && *room < size) taken = static_cast<std::uint32_t>(*room);
    Node& node = *Find(handle->key);
    // The records come before the bytes are overwritten and before the position moves on.
    RecordChanged(handle->key, node);
    RecordWrite(node, handle->position, bytes, taken);
    // Writing beyond the end fills the gap with zeros: 3 bytes at position 6 of a 4-byte file make
    // it 9 long, with bytes 4 and 5 zero.
    if (node.bytes.size() < handle->position + taken) node.bytes.resize(handle->position + taken, '\0');
    std::memcpy(node.bytes.data() + handle->position, bytes, taken);
    handle->position += taken;
    node.lastWrite = Now();
    written = taken;
    if (room) {
        if (taken < size) {
            // The failure happens once; after it, writes have no limit again.
            room.reset();
            return Refuse(lastError, kErrorDiskFull);
        }
        *room -= taken;
    }
    return true;
}

// Asks for write access, as Windows does for flushing, so a handle opened only for reading is
// refused.
bool FlushFile(FileHandle file, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::FlushFile, lastError)) return false;
    const FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!Has(*handle, kWriteData)) return Refuse(lastError, kErrorAccessDenied);
    Flushed(*Find(handle->key));
    return true;
}

// Needs no particular access. The size is that of the node now, including what other handles have
// written.
bool QueryFileSize(FileHandle file, std::uint64_t& size, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::FileSize, lastError)) return false;
    const FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    size = Find(handle->key)->bytes.size();
    return true;
}

// Any offset is accepted, even past the end, and the file is not changed by it. A read there gives
// 0 bytes; a write or SetFileEnd there makes the file longer.
bool SetFilePosition(FileHandle file, std::uint64_t offset, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::SetFilePosition, lastError)) return false;
    FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    handle->position = offset;
    return true;
}

// The new end is the handle's position, so SetFilePosition comes first. With position 3, a 10-byte
// file is cut to 3 bytes and a 1-byte file grows to 3 with two zeros.
bool SetFileEnd(FileHandle file, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::SetFileEnd, lastError)) return false;
    const FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!Has(*handle, kWriteData)) return Refuse(lastError, kErrorAccessDenied);
    Node& node = *Find(handle->key);
    RecordChanged(handle->key, node);
    // Only shortening takes bytes away, so growth leaves no cut to record.
    if (handle->position < node.bytes.size()) RecordCut(node, handle->position);
    node.bytes.resize(static_cast<std::size_t>(handle->position), '\0');
    node.lastWrite = Now();
    return true;
}

// Sets or clears the mark and removes nothing itself: the name goes in CloseFile, once the last
// handle through it closes. Until then `pending` false takes the deletion back, and that is
// allowed on a read-only file too.
bool SetDeletePending(FileHandle file, bool pending, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::SetDeletePending, lastError)) return false;
    const FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!Has(*handle, kDeleteAccess)) return Refuse(lastError, kErrorAccessDenied);
    if (pending && Find(handle->key)->readOnly) return Refuse(lastError, kErrorAccessDenied);
    Find(handle->key)->deletePending = pending;
    return true;
}

// All the checks come before Rename, so a refused call leaves source and target as they were.
bool RenameFileOver(FileHandle file, const WideChar* target, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::RenameFile, lastError)) return false;
    FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!Has(*handle, kDeleteAccess)) return Refuse(lastError, kErrorAccessDenied);
    const Path to = ResolveObjectWide(target);
    if (to.error != 0) return Refuse(lastError, to.error);
    if (to.elements.empty()) return Refuse(lastError, kErrorAccessDenied);
    if (!FitsMaxPath(to.Spelling())) return Refuse(lastError, kErrorPathNotFound);
    if (!ParentIsFolder(to)) return Refuse(lastError, MissingError(to));
    const std::string from = handle->key;
    const std::string key = to.Key();
    // Without this, Rename would take the source for the file to be replaced and erase the node it
    // is about to move.
    if (key == from) return true;
    std::string spelling = to.Spelling();
    std::optional<Node> replaced;
    // A replaced file passes its spelling on to the renamed one, and a copy of it goes to the
    // record. With no file at the target, the spelling is the one given by the caller.
    if (Node* existing = Find(key)) {
        if (const std::uint32_t error = ReplaceError(*existing, key, file)) return Refuse(lastError, error);
        spelling = existing->spelling;
        replaced = *existing;
    }
    Rename(from, key, spelling, replaced);
    return true;
}

// An unknown handle is ignored, as the call has no way to report an error.
void CloseFile(FileHandle file) {
    Lock lock(MachineMutex());
    if (Gone(sim::Op::CloseFile)) return;
    auto found = TheMachine().files.find(HandleValue(file));
    if (found == TheMachine().files.end()) return;
    // A copy, because erasing the entry destroys its own key, which is needed afterwards.
    const std::string key = found->second.key;
    if (Node* node = Find(key)) {
        // Locks end with the handle that took them; left behind, they would match no later unlock
        // and block the range.
        std::erase_if(node->rangeLocks, [&](const RangeLock& range) { return range.handle == HandleValue(file); });
    }
    TheMachine().files.erase(found);
    // Comes after the erase, so that this handle no longer counts as a user of the name.
    RemoveWhenUnused(key);
}

// Locks of one process's handles meet every other handle, this process's too; the simulation
// keeps no reads or writes out of a locked range (nothing here reads or writes one).
bool LockFileRange(FileHandle file, std::uint64_t offset, std::uint64_t length, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::LockRange, lastError)) return false;
    const FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!Has(*handle, kReadData) && !Has(*handle, kWriteData)) return Refuse(lastError, kErrorAccessDenied);
    if (length == 0) return Refuse(lastError, platform::kErrorInvalidParameter);
    Node& node = *Find(handle->key);
    for (const RangeLock& range : node.rangeLocks) {
        // Ranges are half open. Against a lock at 0 of length 10, one at 10 passes and one at 9
        // fails. The owner is not compared, so a handle also collides with its own lock, and the
        // call fails at once without waiting.
        if (offset < range.offset + range.length && range.offset < offset + length) {
            return Refuse(lastError, platform::kErrorLockViolation);
        }
    }
    node.rangeLocks.push_back({offset, length, HandleValue(file)});
    // A running total: unlocking does not lower it.
    ++TheMachine().rangeLocksTaken;
    return true;
}

// Offset, length and handle must all match a lock. After locking 10 bytes at 0, unlocking 5 bytes
// at 0 fails with kErrorNotLocked and leaves the lock whole.
bool UnlockFileRange(FileHandle file, std::uint64_t offset, std::uint64_t length, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::UnlockRange, lastError)) return false;
    const FileHandleState* handle = HandleOf(file);
    if (handle == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    std::vector<RangeLock>& ranges = Find(handle->key)->rangeLocks;
    for (auto range = ranges.begin(); range != ranges.end(); ++range) {
        if (range->offset == offset && range->length == length && range->handle == HandleValue(file)) {
            ranges.erase(range);
            return true;
        }
    }
    return Refuse(lastError, platform::kErrorNotLocked);
}

// Needs no handle of its own. Every handle already open on the file, through whichever name, must
// share deleting.
bool DeleteFileAt(const WideChar* path, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::DeleteFile, lastError)) return false;
    const Path resolved = ResolveObjectWide(path);
    Node* node = Find(resolved);
    if (node == nullptr) return Refuse(lastError, MissingError(resolved));
    if (node->folder || node->denied || node->deletePending || node->readOnly) return Refuse(lastError, kErrorAccessDenied);
    if (RefusedByHolder(*node) || node->heldWithoutDeleteSharing) return Refuse(lastError, kErrorSharingViolation);
    const std::string key = resolved.Key();
    for (const FileHandleState* held : HandlesOnFile(key)) {
        if (!(held->share & kShareDelete)) return Refuse(lastError, kErrorSharingViolation);
    }
    // With no handle open through this name it goes at once; otherwise it stays, closed to new
    // opens, until CloseFile drops the last one.
    node->deletePending = true;
    RemoveWhenUnused(key);
    return true;
}

bool ListFolder(const WideChar* folder, std::vector<FolderEntry>& entries, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::ListFolder, lastError)) return false;
    const Path resolved = ResolveWide(folder);
    const Node* node = Find(resolved);
    if (node == nullptr) {
        // "<folder>\*": the missing folder is on the way to the names asked for.
        const std::uint32_t missing = MissingError(resolved);
        return Refuse(lastError, missing == kErrorFileNotFound ? kErrorPathNotFound : missing);
    }
    if (node->denied) return Refuse(lastError, kErrorAccessDenied);
    if (!node->folder) return Refuse(lastError, kErrorPathNotFound);  // "<file>\*": a file is no folder
    // Cleared only after every check has passed, so a refused call leaves the caller's list alone.
    entries.clear();
    // A root's key is used as it stands; any other key needs the backslash so that "a" does not
    // list what is in "ab".
    const std::string below = resolved.elements.empty() ? resolved.Key() : resolved.Key() + "\\";
    for (const auto& [key, entry] : TheMachine().nodes) {
        // Keeps direct children only: for "a\", the node "a\b" is listed, while "a\b\c" is dropped
        // by the search for a further backslash.
        if (key.size() <= below.size() || key.compare(0, below.size(), below) != 0) continue;
        if (key.find('\\', below.size()) != std::string::npos) continue;  // deeper down
        // The name is the last part of the spelling and not of the key, so it shows the way the
        // file was written.
        entries.push_back({Widen(entry.spelling.substr(entry.spelling.find_last_of('\\') + 1)), entry.folder});
    }
    return true;
}

// The result of Failing is not used: there is no error to hand back, so the id is returned either
// way.
std::uint32_t CurrentProcessId() {
    Lock lock(MachineMutex());
    std::uint32_t ignored = 0;
    Failing(sim::Op::CurrentProcessId, ignored);
    return TheMachine().processId;
}

// Does not wait. The time is only added up in sleptMs, and not even that when Failing returns
// true.
void Sleep(std::uint32_t milliseconds) {
    Lock lock(MachineMutex());
    std::uint32_t ignored = 0;
    if (Failing(sim::Op::Sleep, ignored)) return;
    TheMachine().sleptMs += milliseconds;
}

}  // namespace platform
}  // namespace quorvel

namespace quorvel::sim {

using namespace simwin;

// Counts locks held now through this process's handles. Handle 0 marks those made by
// HoldFileRangeElsewhere, which are left out.
int HeldFileRangeCount() {
    Lock lock(MachineMutex());
    int held = 0;
    for (const auto& [key, node] : TheMachine().nodes) {
        for (const RangeLock& range : node.rangeLocks) held += range.handle != 0;
    }
    return held;
}

// Locks granted by LockFileRange so far, released ones included; HeldFileRangeCount gives those
// still held.
int FileRangeLocksTaken() {
    Lock lock(MachineMutex());
    return TheMachine().rangeLocksTaken;
}

// Plays another process's lock, stored with handle 0 so that LockFileRange collides with it and no
// handle here can unlock it. The same range is removed first, so holding twice leaves one lock and
// `held` false releases it. An unknown path does nothing.
void HoldFileRangeElsewhere(const std::string& path, std::uint64_t offset, std::uint64_t length, bool held) {
    Lock lock(MachineMutex());
    Node* node = FindByText(path);
    if (node == nullptr) return;
    std::erase_if(node->rangeLocks, [&](const RangeLock& range) {
        return range.handle == 0 && range.offset == offset && range.length == length;
    });
    if (held) node->rangeLocks.push_back({offset, length, 0});
}

}  // namespace quorvel::sim

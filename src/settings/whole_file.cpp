#include "settings/whole_file.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "settings/schema.h"
#include "userfolder/file_at.h"
#include "util/file_errors.h"
#include "util/file_system.h"

namespace quorvel {

namespace {

using platform::FileHandle;

constexpr std::uint32_t kChunk = 1u << 30;

// Closes the handle when it goes out of scope.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile() { Close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    bool Open(const FileAt& at, std::uint32_t access, std::uint32_t share, platform::Disposition disposition,
              std::uint32_t& error) {
        if (OpenFileAt(at, access, share, disposition, file_, error)) return true;
        file_ = nullptr;
        return false;
    }
    FileHandle Get() const { return file_; }
    void Close() {
        if (file_ != nullptr) platform::CloseFile(file_);
        file_ = nullptr;
    }

private:
    FileHandle file_ = nullptr;
};

bool WriteAll(FileHandle file, const std::string& bytes) {
    std::size_t done = 0;
    std::uint32_t error = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, kChunk));
        std::uint32_t written = 0;
        if (!platform::WriteToFile(file, bytes.data() + done, chunk, written, error) || written == 0) return false;
        done += written;
    }
    return true;
}

// From the file's start to its end as it was when its size was taken (a file that got shorter
// meanwhile ends early). False on a read error part-way, with what was read in `bytes`; a size
// that can't be held, or is above `largest` (`tooLarge` set), leaves `bytes` alone.
bool ReadToEnd(FileHandle file, std::string& bytes, std::uint32_t& error, std::uint64_t largest = kAnyFileSize,
               bool* tooLarge = nullptr) {
    std::uint64_t size = 0;
    if (!platform::QueryFileSize(file, size, error)) return false;
    if (size > largest) {
        if (tooLarge != nullptr) *tooLarge = true;
        return false;
    }
    std::string content;
    if (size >= content.max_size()) {
        error = platform::kErrorNotEnoughMemory;
        return false;
    }
    try {
        content.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        error = platform::kErrorNotEnoughMemory;
        return false;
    }
    std::size_t done = 0;
    bool whole = true;
    while (done < content.size()) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(content.size() - done, kChunk));
        std::uint32_t read = 0;
        if (!platform::ReadFromFile(file, content.data() + done, chunk, read, error)) {
            whole = false;
            break;
        }
        if (read == 0) break;
        done += read;
    }
    content.resize(done);
    bytes = std::move(content);
    return whole;
}

// A holder refuses every replacement of the file by a rename (Wine: even one that shares
// deleting), and Windows reports that as access denied, which can't be told from a denial for
// good: the move waits for it as for a holder, and the file is rewritten in place after.
bool MoveHeldBack(std::uint32_t error) {
    const FileErrorClass errorClass = ClassifyFileError(error);
    return errorClass == FileErrorClass::Held || errorClass == FileErrorClass::Denied;
}

ReadResult ReadOnce(const FileAt& path, std::string& bytes, std::uint64_t largest, std::uint32_t& error) {
    OpenFile file;
    if (!file.Open(path, platform::kGenericRead, platform::kShareAll, platform::kOpenExisting, error)) {
        return IsAbsenceError(error) ? ReadResult::Missing : ReadResult::Unreadable;
    }
    bool tooLarge = false;
    if (ReadToEnd(file.Get(), bytes, error, largest, &tooLarge)) return ReadResult::Read;
    return tooLarge ? ReadResult::TooLarge : ReadResult::Unreadable;
}

// The delete-pending mark of a file being written: while it is set, the file disappears when its
// handle is closed, also when the process is killed.
bool MarkForDeletion(FileHandle file, bool pending) {
    std::uint32_t error = 0;
    return platform::SetDeletePending(file, pending, error);
}

// Makes a new file, unshared, and writes and flushes `bytes` into it while it carries the
// delete-pending mark. True with the file still marked and open in `file`; false when it could
// not be made (`made` false) or written (then it is gone once `file` closes).
bool CreateMarkedAndWritten(const FileAt& name, const std::string& bytes, OpenFile& file, bool& made) {
    std::uint32_t error = 0;
    made = file.Open(name, platform::kGenericWrite | platform::kDeleteAccess, 0, platform::kCreateNew, error);
    if (!made) return false;
    if (!MarkForDeletion(file.Get(), true) || !WriteAll(file.Get(), bytes) || !platform::FlushFile(file.Get(), error)) {
        MarkForDeletion(file.Get(), true);
        return false;
    }
    return true;
}

// Renames the temporary file over the target through its own handle, so that the file is
// without its delete-pending mark only for that one call; the mark is put back when it fails.
bool RenameOver(FileHandle file, const FileAt& target, bool replace, std::uint32_t& error) {
    if (!platform::SetDeletePending(file, false, error)) return false;
    if (MoveFileTo(file, target, replace, error)) return true;
    MarkForDeletion(file, true);
    return false;
}

// Beside the target, so that the rename stays on one volume; unique per process and call.
FileAt TemporaryNameFor(const FileAt& target, std::uint32_t process) {
    static std::atomic<unsigned> counter{0};
    const std::string suffix = "." + std::to_string(process) + "." + std::to_string(++counter) + ".tmp";
    return target.WithSuffix(std::u16string(suffix.begin(), suffix.end()));
}

// The content from the file's start, then the file cut to its length. Where the file is longer,
// the content goes in followed by a control-Z, which ends the file for every reader of it (text
// mode): a process killed before the cut, or a cut that fails, leaves a file that reads as the
// content whatever old bytes still follow it. The content is flushed before such a cut, which
// may reach the disk before unflushed data does: a power loss would leave the old bytes cut short.
bool OverwriteFromStart(FileHandle file, const std::string& bytes) {
    std::uint32_t error = 0;
    std::uint64_t length = 0;
    const bool longer = !platform::QueryFileSize(file, length, error) || length > bytes.size();
    std::string ended;
    if (longer) {
        ended.reserve(bytes.size() + 1);
        ended = bytes;
        ended += kEndOfText;
    }
    return platform::SetFilePosition(file, 0, error) && WriteAll(file, longer ? ended : bytes) &&
           (!longer || platform::FlushFile(file, error)) && platform::SetFilePosition(file, bytes.size(), error) &&
           platform::SetFileEnd(file, error) && platform::FlushFile(file, error);
}

// The new content goes into the target itself. Its old bytes are read first and written back when
// the new ones can't all be written or the file can't be cut to their length (a full disk, another
// process mapping the file), so that a failed rewrite leaves a file that loads as the old store,
// where a file cut first and then written part-way would end inside a line. A missing target is
// made at its path, carrying the delete mark until it is whole.
bool RewriteInPlace(const FileAt& target, const std::string& bytes) {
    OpenFile file;
    std::uint32_t error = 0;
    if (!file.Open(target, platform::kGenericRead | platform::kGenericWrite, platform::kShareAll,
                   platform::kOpenExisting, error)) {
        if (!IsAbsenceError(error)) return false;
        OpenFile created;
        bool made = false;
        if (!CreateMarkedAndWritten(target, bytes, created, made)) return false;
        return MarkForDeletion(created.Get(), false);
    }
    std::string old;
    if (!ReadToEnd(file.Get(), old, error)) return false;
    if (OverwriteFromStart(file.Get(), bytes)) return true;
    OverwriteFromStart(file.Get(), old);
    return false;
}

// "<target name>.<digits>.<digits>.tmp": a temporary file of WriteThroughTemporary.
bool IsTemporaryNameOf(const std::u16string& name, const std::u16string& targetName) {
    if (name.size() <= targetName.size() + 1 || name.compare(0, targetName.size(), targetName) != 0) return false;
    const std::u16string rest = name.substr(targetName.size());
    const std::u16string suffix = u".tmp";
    if (rest.size() < suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::u16string numbers = rest.substr(0, rest.size() - suffix.size());  // ".<pid>.<n>"
    int groups = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] == u'.') {
            if (i + 1 >= numbers.size() || numbers[i + 1] == u'.') return false;
            ++groups;
        } else if (numbers[i] < u'0' || numbers[i] > u'9' || i == 0) {
            return false;
        }
    }
    return groups == 2;
}

// The targets whose leftovers this process has looked for, with the process they were looked
// for in (a simulated machine starts processes within one).
class SweptTargets {
public:
    // Whether `target` is to be looked at now: once per process, until a look succeeds.
    bool Due(const std::u16string& target, std::uint32_t process) {
        const Hold hold(busy_);
        if (process != process_) {
            process_ = process;
            targets_.clear();
        }
        return std::find(targets_.begin(), targets_.end(), target) == targets_.end();
    }
    void Done(const std::u16string& target) {
        const Hold hold(busy_);
        targets_.push_back(target);
    }

private:
    class Hold {
    public:
        explicit Hold(std::atomic_flag& flag) : flag_(flag) {
            while (flag_.test_and_set(std::memory_order_acquire)) platform::Sleep(0);
        }
        ~Hold() { flag_.clear(std::memory_order_release); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::atomic_flag& flag_;
    };
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::uint32_t process_ = 0;
    std::vector<std::u16string> targets_;
};

SweptTargets& Swept() {
    static SweptTargets swept;
    return swept;
}

// A process killed in the instants when its temporary file carries no delete mark (just after
// creating it, and during the rename), or a power loss, leaves that file behind. A process's
// first write to a target removes such leftovers first: one left by a process that ends later
// goes with the next process's first write (listing the folder before every save would cost a
// save about a fifth more). A writer that is still running holds its temporary file open
// without delete sharing, so its file can't be removed here.
void RemoveLeftoverTemporaries(const FileAt& target, std::uint32_t process) {
    if (!Swept().Due(target.path.Wide(), process)) return;
    const std::u16string targetName(target.Name());
    std::vector<platform::FolderEntry> entries;
    std::uint32_t error = 0;
    if (!ListFolderOf(target, entries, error)) return;
    for (const platform::FolderEntry& entry : entries) {
        if (!entry.folder && IsTemporaryNameOf(entry.name, targetName)) RemoveFile(target.Sibling(entry.name), error);
    }
    Swept().Done(target.path.Wide());
}

// The name of a new temporary file beside the target; leftovers go first when they are due.
FileAt NewTemporaryBeside(const FileAt& target) {
    const std::uint32_t process = platform::CurrentProcessId();
    RemoveLeftoverTemporaries(target, process);
    return TemporaryNameFor(target, process);
}

WriteResult WriteThroughTemporary(const FileAt& target, const std::string& bytes) {
    OpenFile file;
    bool made = false;
    const bool written = CreateMarkedAndWritten(NewTemporaryBeside(target), bytes, file, made);
    if (!made) {
        // No temporary file can be made beside the target: its longer name does not fit (MAX_PATH,
        // or the file system's limit for one name), or the user may write the file but not create
        // files in its folder. No other name fits wherever the target's does, nor helps in such a
        // folder: the content goes into the file itself.
        return RewriteInPlace(target, bytes) ? WriteResult::RewrittenInPlace : WriteResult::Failed;
    }
    if (!written) return WriteResult::Failed;
    std::uint32_t refusal = 0;
    const auto move = [&](std::uint32_t& error) { return RenameOver(file.Get(), target, true, error); };
    if (RetryWhileHeld(move, MoveHeldBack, refusal)) return WriteResult::Replaced;
    // The temporary file goes (it still carries its mark) before the target is written itself.
    file.Close();
    // Still refused: the content goes into that very file, where a reader could see it torn.
    if (!MoveHeldBack(refusal)) return WriteResult::Failed;
    return RewriteInPlace(target, bytes) ? WriteResult::RewrittenInPlace : WriteResult::Failed;
}

}  // namespace

bool HeldBack(std::uint32_t error) {
    return ClassifyFileError(error) == FileErrorClass::Held;
}

ReadResult ReadWholeFile(const FileAt& path, std::string& bytes, std::uint64_t largest, std::uint32_t* lastError) {
    try {
        ReadResult result = ReadResult::Unreadable;
        const auto read = [&](std::uint32_t& error) {
            result = ReadOnce(path, bytes, largest, error);
            return result != ReadResult::Unreadable;
        };
        std::uint32_t error = 0;
        const bool done = RetryWhileHeld(read, HeldBack, error);
        if (lastError != nullptr) *lastError = result == ReadResult::Read ? 0 : error;
        return !done && HeldBack(error) ? ReadResult::Held : result;
    } catch (...) {
        return ReadResult::Unreadable;
    }
}

WriteResult WriteWholeFile(const FileAt& path, const std::string& bytes) {
    try {
        return WriteThroughTemporary(path, bytes);
    } catch (...) {
        return WriteResult::Failed;
    }
}

namespace {

// The copy at `copy` is of the source as it was at `sourceLastWrite`, and is no read-only file.
bool CopyServes(const Path& source, const Path& copy, std::optional<std::uint64_t> sourceLastWrite) {
    std::uint32_t error = 0;
    if (!platform::ClearReadOnlyAttribute(copy.c_str(), error)) return false;
    if (!sourceLastWrite) return true;
    platform::FileTimes copied, after;
    return platform::QueryFileTimes(copy.c_str(), copied, error) && copied.lastWrite == *sourceLastWrite &&
           platform::QueryFileTimes(source.c_str(), after, error) && after.lastWrite == *sourceLastWrite;
}

bool CopyThroughTemporary(const Path& source, const FileAt& at, std::optional<std::uint64_t> sourceLastWrite) {
    const Path& target = at.path;
    const Path temporary = NewTemporaryBeside(at).path;
    // A source held for a moment is waited for as a read waits.
    const auto copyTo = [&source](const Path& to) {
        return [from = source.c_str(), to = to.c_str()](std::uint32_t& error) {
            return platform::CopyFileFailIfExists(from, to, error);
        };
    };
    std::uint32_t error = 0;
    if (!RetryWhileHeld(copyTo(temporary), HeldBack, error)) {
        const bool nameTooLong = error == platform::kErrorPathNotFound || error == platform::kErrorFilenameTooLong;
        if (!nameTooLong || !RetryWhileHeld(copyTo(target), HeldBack, error)) return false;
        if (CopyServes(source, target, sourceLastWrite)) return true;
        platform::ClearReadOnlyAttribute(target.c_str(), error);
        platform::DeleteFileAt(target.c_str(), error);
        return false;
    }
    bool moved = false;
    {
        // CopyFileW flushes nothing, and the rename can reach the disk before the copied data:
        // the copy is flushed first, or a power loss could leave a target of zeros.
        OpenFile file;
        if (CopyServes(source, temporary, sourceLastWrite) &&
            file.Open(temporary, platform::kDeleteAccess | platform::kGenericWrite, platform::kShareAll,
                      platform::kOpenExisting, error) &&
            platform::FlushFile(file.Get(), error) && !platform::QueryFileAttributes(target.c_str(), error) &&
            IsAbsenceError(error)) {
            moved = platform::RenameFileOver(file.Get(), target.c_str(), error);
        }
    }
    if (!moved) {
        platform::ClearReadOnlyAttribute(temporary.c_str(), error);
        platform::DeleteFileAt(temporary.c_str(), error);
    }
    return moved;
}

// In a folder held by an elevated host, the copy is made as a save's temporary file is (made
// new relative to the folder, delete-pending until it has moved), from the source's bytes: no
// call takes the target's path to resolve it again. It keeps the source's last-write time, as
// CopyFileW's copy does, and moves to the target only while nothing stands there.
bool CopyThroughHandles(const Path& source, const FileAt& target, std::optional<std::uint64_t> sourceLastWrite) {
    std::string bytes;
    platform::FileTimes before, after;
    std::uint32_t error = 0;
    if (!platform::QueryFileTimes(source.c_str(), before, error) ||
        (sourceLastWrite && before.lastWrite != *sourceLastWrite) || ReadWholeFile(source, bytes) != ReadResult::Read ||
        !platform::QueryFileTimes(source.c_str(), after, error) || after.lastWrite != before.lastWrite) {
        return false;
    }
    OpenFile file;
    bool made = false;
    if (!CreateMarkedAndWritten(NewTemporaryBeside(target), bytes, file, made)) return false;
    if (!platform::SetLastWriteTime(file.Get(), before.lastWrite, error) || !platform::FlushFile(file.Get(), error)) {
        return false;
    }
    return RenameOver(file.Get(), target, false, error);
}

}  // namespace

CopyResult CopyToNewFile(const Path& source, const FileAt& target, std::optional<std::uint64_t> sourceLastWrite) {
    try {
        const bool copied = target.folder != nullptr ? CopyThroughHandles(source, target, sourceLastWrite)
                                                     : CopyThroughTemporary(source, target, sourceLastWrite);
        if (copied) return CopyResult::Copied;
    } catch (...) {
    }
    return FileState(target) == PathState::Present ? CopyResult::Occupied : CopyResult::Failed;
}

}  // namespace quorvel

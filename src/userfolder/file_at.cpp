#include "userfolder/file_at.h"

#include "userfolder/user_folder.h"
#include "util/file_errors.h"

namespace quorvel {

// Here, beside what it makes, so that the folder needs nothing of the names in it.
FileAt UserFolder::File(std::u16string_view name) const {
    return FileAt(folder_.Join(name), Elevated() && found_ ? this : nullptr);
}

bool OpenFileAt(const FileAt& file, std::uint32_t access, std::uint32_t share, platform::Disposition disposition,
                platform::FileHandle& handle, std::uint32_t& error) {
    if (file.folder != nullptr) return file.folder->Open(file.Name(), access, share, disposition, handle, error);
    return platform::OpenFileHandle(file.path.c_str(), access, share, disposition, handle, error);
}

bool MoveFileTo(platform::FileHandle handle, const FileAt& target, bool replace, std::uint32_t& error) {
    if (target.folder != nullptr) return target.folder->RenameTo(handle, target.Name(), replace, error);
    if (!replace) {
        // By path, a move that may replace nothing goes only while nothing is there.
        if (platform::QueryFileAttributes(target.path.c_str(), error) || !IsAbsenceError(error)) {
            error = platform::kErrorAlreadyExists;
            return false;
        }
    }
    return platform::RenameFileOver(handle, target.path.c_str(), error);
}

bool ListFolderOf(const FileAt& file, std::vector<platform::FolderEntry>& entries, std::uint32_t& error) {
    if (file.folder != nullptr) return file.folder->List(entries, error);
    const Path folder = file.path.Parent();
    if (folder == file.path) return false;
    return platform::ListFolder(folder.c_str(), entries, error);
}

bool RemoveFile(const FileAt& file, std::uint32_t& error) {
    if (file.folder != nullptr) return file.folder->DeletePlainFile(file.Name(), error);
    return platform::DeleteFileAt(file.path.c_str(), error);
}

PathState FileState(const FileAt& file) {
    if (file.folder == nullptr) return PathExists(file.path);
    if (!file.path.Valid()) return PathState::InvalidPath;
    platform::FileTimes times;
    std::uint32_t error = 0;
    if (file.folder->QueryTimes(file.Name(), times, error)) return PathState::Present;
    return NamesNothing(error) ? PathState::Absent : PathState::Present;
}

bool FileTimesOf(const FileAt& file, platform::FileTimes& times, std::uint32_t& error) {
    if (file.path.Empty() || file.path.Broken()) {
        error = platform::kErrorInvalidName;
        return false;
    }
    if (file.folder == nullptr) return platform::QueryFileTimes(file.path.c_str(), times, error);
    return file.folder->QueryTimes(file.Name(), times, error);
}

}  // namespace quorvel

// A file named by its path, or by its name in the user's folder that an elevated host holds
// open, and the file calls the whole-file read and save, the lock and provisioning make on it:
// by path, or relative to the held folder under its rules (userfolder/user_folder.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "util/file_system.h"
#include "util/path.h"
#include "util/platform.h"

namespace quorvel {

class UserFolder;

// Made from a path alone (a seed beside the host, a file of the tests), it is opened by that
// path; made by UserFolder::File, by its name in the folder, relative to it for an elevated host.
struct FileAt {
    Path path;
    const UserFolder* folder = nullptr;  // an elevated host's: the name is opened relative to it

    FileAt() = default;
    FileAt(Path whole) : path(std::move(whole)) {}            // NOLINT: a path names its file
    FileAt(const platform::WideChar* whole) : path(whole) {}  // NOLINT
    FileAt(Path whole, const UserFolder* in) : path(std::move(whole)), folder(in) {}
    std::u16string_view Name() const { return path.Name(); }
    // The file `suffix` longer in the same folder ("Quorvel.cfg" + ".123.1.tmp").
    FileAt WithSuffix(std::u16string_view suffix) const { return {path.WithSuffix(suffix), folder}; }
    // Another name in the same folder.
    FileAt Sibling(std::u16string_view name) const { return {path.Parent().Join(name), folder}; }
};

// CreateFileW's open (platform::OpenFileHandle), by path or relative to the held folder.
bool OpenFileAt(const FileAt& file, std::uint32_t access, std::uint32_t share, platform::Disposition disposition,
                platform::FileHandle& handle, std::uint32_t& error);
// Moves the open `handle` (DELETE access) to `target`, in the same folder: over a file there
// with `replace`; without it, only while nothing stands there.
bool MoveFileTo(platform::FileHandle handle, const FileAt& target, bool replace, std::uint32_t& error);
// The names in the folder that holds `file`.
bool ListFolderOf(const FileAt& file, std::vector<platform::FolderEntry>& entries, std::uint32_t& error);
// Removes the file (in the held folder: only a plain file of one name).
bool RemoveFile(const FileAt& file, std::uint32_t& error);
// Whether anything stands there, as PathExists tells it.
PathState FileState(const FileAt& file);
// Its times, as QueryFileTimes gives them; false with the error (as PathExists takes it: one
// query tells both whether something stands there and its times).
bool FileTimesOf(const FileAt& file, platform::FileTimes& times, std::uint32_t& error);

}  // namespace quorvel

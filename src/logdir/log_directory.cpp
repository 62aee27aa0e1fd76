#include "logdir/log_directory.h"

#include "userfolder/user_folder.h"
#include "util/platform.h"

namespace quorvel {

namespace {

// A plain file stands at the path: no log can be written there, and the file is someone else's,
// left as it is. Attributes that can't be read tell nothing of the kind: that counts as the folder.
bool PlainFileAt(const platform::WideChar* path) {
    std::uint32_t error = 0;
    return platform::QueryFileAttributes(path, error) && !platform::IsFolder(path);
}

// The folder's path fits the path limit (a cut-off path would name another folder).
bool Fits(const Path& folder) {
    return !folder.Empty() && folder.Length() < platform::kMaxPath;
}

}  // namespace

ResultCode ResolveLogDirectory(Path& path) {
    UserFolder folder(UserFolder::Make::Folders);
    Path logs;
    if (!folder.Found() || !Fits(folder.FolderPath().Join(kLogsFolderName)) ||
        !folder.EnsureSubfolder(kLogsFolderName, logs)) {
        return LogsFolderUnavailable;
    }
    path = std::move(logs);
    return Success;
}

bool FindLogDirectory(Path& path) {
    Path folder;
    if (!FindUserFolderPath(folder)) return false;
    Path logs = folder.Join(kLogsFolderName);
    if (!Fits(logs)) return false;
    path = std::move(logs);
    return true;
}

bool PlainFileAt(const Path& path) {
    return !path.Empty() && !path.Broken() && PlainFileAt(path.c_str());
}

}  // namespace quorvel

#include "logdir/log_directory.h"

#include "util/file_system.h"
#include "util/links.h"
#include "util/platform.h"
#include "util/user_folder.h"

namespace quorvel {

namespace {

// The folder's path in `buffer`: false when the roaming folder is not reported or the names
// don't fit (a cut-off path would name another folder).
bool LogDirectoryInto(platform::WideChar* buffer, bool createRoaming) {
    return UserFolderInto(buffer, createRoaming) && platform::AppendPath(buffer, u"\\Logs");
}

// A plain file stands at the path: no log can be written there, and the file is someone else's,
// left as it is. Attributes that can't be read tell nothing of the kind: that counts as the folder.
bool PlainFileAt(const platform::WideChar* path) {
    std::uint32_t error = 0;
    return platform::QueryFileAttributes(path, error) && !platform::IsFolder(path);
}

}  // namespace

ResultCode ResolveLogDirectory(Path& path) {
    platform::WideChar buffer[platform::kMaxPath] = {};
    if (!LogDirectoryInto(buffer, true)) return LogsFolderUnavailable;
    Path folder(buffer);
    // An elevated host makes nothing through a link in the user's folders, nor hands one out:
    // the folder it reports is where its name says, before it makes it and after.
    const auto withoutLinks = [&] { return UserFilesWithoutLinks(folder.Parent(), folder.Name()); };
    if (folder.Empty() || !withoutLinks() || !EnsureFolder(folder)) return LogsFolderUnavailable;
    // A missing folder looks present while its attributes are refused (a name pending deletion,
    // a scanner): asked once more, it is made.
    if (!platform::IsFolder(folder.c_str()) && !EnsureFolder(folder)) return LogsFolderUnavailable;
    if (PlainFileAt(folder.c_str()) || !withoutLinks()) return LogsFolderUnavailable;
    path = std::move(folder);
    return Success;
}

bool FindLogDirectory(Path& path) {
    platform::WideChar buffer[platform::kMaxPath] = {};
    if (!LogDirectoryInto(buffer, false)) return false;
    Path folder(buffer);
    if (folder.Empty()) return false;
    path = std::move(folder);
    return true;
}

bool PlainFileAt(const Path& path) {
    return !path.Empty() && !path.Broken() && PlainFileAt(path.c_str());
}

}  // namespace quorvel

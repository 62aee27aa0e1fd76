#include "logdir/log_directory.h"

#include "util/file_system.h"
#include "util/platform.h"
#include "util/text.h"
#include "util/user_folder.h"

namespace quorvel {

namespace {

// The folder's path in `buffer`: false when the roaming folder is not reported or the names
// don't fit (a cut-off path would name another folder).
bool LogDirectoryInto(platform::WideChar* buffer, bool createRoaming) {
    return UserFolderInto(buffer, createRoaming) && platform::AppendPath(buffer, u"\\Logs");
}

}  // namespace

ResultCode ResolveLogDirectory(std::string& path) {
    platform::WideChar buffer[platform::kMaxPath] = {};
    if (!LogDirectoryInto(buffer, true)) return LogsFolderUnavailable;
    std::string text = Utf8FromWide(buffer);
    if (text.empty() || !EnsureFolder(text, buffer)) return LogsFolderUnavailable;
    // A missing folder looks present while its attributes are refused (a name pending deletion,
    // a scanner): asked once more, it is made.
    if (!platform::IsFolder(buffer) && !EnsureFolder(text, buffer)) return LogsFolderUnavailable;
    path = std::move(text);
    return Success;
}

LogDirectoryView InspectLogDirectory() {
    LogDirectoryView view;
    platform::WideChar buffer[platform::kMaxPath] = {};
    if (!LogDirectoryInto(buffer, false)) return view;
    view.path = Utf8FromWide(buffer);
    if (view.path.empty()) return view;
    switch (PathExists(view.path)) {
        case PathState::InvalidPath:
            return view;
        case PathState::Present:
            // Anything there counts as the folder: GetLogDirectory reports its path all the same.
            view.result = Success;
            view.blockingFile = BlockingFile(view.path);
            view.state = view.blockingFile.empty() ? LogDirectoryView::State::Present : LogDirectoryView::State::Blocked;
            break;
        case PathState::Absent:
            // A file above it makes the creation fail.
            view.blockingFile = BlockingFile(view.path);
            view.state = view.blockingFile.empty() ? LogDirectoryView::State::Absent : LogDirectoryView::State::Blocked;
            view.result = view.blockingFile.empty() ? Success : LogsFolderUnavailable;
            break;
    }
    if (view.state == LogDirectoryView::State::Present) {
        std::uint32_t error = 0;
        view.listed = platform::CountFolderFiles(buffer, view.files, error);
    }
    return view;
}

}  // namespace quorvel

#include "agent/agent_trust.h"

#include <vector>

#include "util/path_root.h"
#include "util/platform.h"

namespace quorvel {
namespace {

namespace pf = platform;

constexpr std::uint32_t kFileWriteData = 0x0002;
constexpr std::uint32_t kFileAppendData = 0x0004;
constexpr std::uint32_t kFileAddFile = 0x0002;
constexpr std::uint32_t kFileAddSubdirectory = 0x0004;
constexpr std::uint32_t kFileDeleteChild = 0x0040;
constexpr std::uint32_t kDelete = 0x00010000;
constexpr std::uint32_t kWriteDac = 0x00040000;
constexpr std::uint32_t kWriteOwner = 0x00080000;

// The file itself: rewritten, or deleted and made anew, or its permissions or owner changed.
constexpr std::uint32_t kFileRights = kFileWriteData | kFileAppendData | kWriteDac | kWriteOwner | kDelete;
// Its folder: the same, and a file added beside it (a DLL the agent loads from its own folder).
constexpr std::uint32_t kOwnFolderRights =
    kFileAddFile | kFileAddSubdirectory | kFileDeleteChild | kWriteDac | kWriteOwner | kDelete;
// A folder further up: whatever lets the folder below it be deleted, renamed away or replaced.
// Adding a file or folder there changes nothing on the way to the agent (the root of a system
// drive lets every user add folders to it).
constexpr std::uint32_t kAncestorRights = kFileDeleteChild | kWriteDac | kWriteOwner | kDelete;

struct Object {
    WideString path;
    bool folder = false;
    std::uint32_t rights = 0;
};

// The file, its folder, and every folder above it up to the root ("C:\" or "\\host\share\"), as
// prefixes of the path as written: Windows resolves "." and ".." in each of them, so every
// folder on the resolved way is among them. False for a path with no drive or share root.
bool ObjectsOnTheWay(const WideString& written, std::vector<Object>& objects) {
    WideString path = written;
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    // The root with its backslash ("C:\", "\\host\share\"); nothing behind "\\?\" or "\\.\".
    const PathRoot root = ParsePathRoot(path);
    if (root.prefix != 0 || root.end >= path.size() || path[root.end] != u'\\') return false;
    const bool drive = root.kind == PathRoot::Kind::Drive && root.end == 2;
    const bool share = root.kind == PathRoot::Kind::Network && root.hostEnd > 2 && root.end > root.hostEnd + 1;
    if (!drive && !share) return false;
    const std::size_t rootLength = root.end + 1;
    const WideString rootFolder = path.substr(0, rootLength);
    std::vector<WideString> elements;
    for (std::size_t start = rootLength; start < path.size();) {
        std::size_t end = path.find(u'\\', start);
        if (end == WideString::npos) end = path.size();
        if (end > start) elements.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (elements.empty()) return false;
    objects.push_back({path, false, kFileRights});
    WideString folder = rootFolder;
    std::vector<WideString> folders = {rootFolder};
    for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
        folder += (i == 0 ? u"" : u"\\") + elements[i];
        folders.push_back(folder);
    }
    for (std::size_t i = folders.size(); i-- > 0;) {
        objects.push_back({folders[i], true, i + 1 == folders.size() ? kOwnFolderRights : kAncestorRights});
    }
    return true;
}

}  // namespace

bool RunsElevatedOverSplitToken() {
    pf::ElevationType type = pf::ElevationType::Default;
    std::uint32_t error = 0;
    return !pf::QueryProcessElevationType(type, error) || type == pf::ElevationType::Full;
}

UnelevatedChange CheckUnelevatedChange(const Path& path) {
    UnelevatedChange answer;
    std::vector<Object> objects;
    if (!ObjectsOnTheWay(path.Wide(), objects)) {
        answer.object = path;
        answer.error = pf::kErrorInvalidName;
        return answer;
    }
    const pf::AccessToken token = pf::OpenLinkedToken(answer.error);
    if (token == nullptr) {
        answer.object = objects.front().path;
        return answer;
    }
    answer.verdict = UnelevatedChange::Verdict::Protected;
    for (const Object& object : objects) {
        std::uint32_t granted = 0;
        std::uint32_t error = 0;
        const bool checked = pf::CheckFileAccess(token, object.path.c_str(), pf::kMaximumAllowed, granted, error);
        if (checked && (granted & object.rights) == 0) continue;
        answer.verdict = checked ? UnelevatedChange::Verdict::Changeable : UnelevatedChange::Verdict::Unchecked;
        answer.object = object.path;
        answer.objectIsFolder = object.folder;
        answer.rights = checked ? granted & object.rights : 0;
        answer.error = checked ? 0 : error;
        break;
    }
    pf::CloseAccessToken(token);
    return answer;
}

}  // namespace quorvel

// Names opened, made, renamed to and listed relative to a folder the process holds open, as
// NtCreateFile and FileRenameInfo take them with a RootDirectory: the held folder's node plus one
// name, which is neither trimmed nor followed; and what a handle tells of its object, and its
// last-write time set through it.
#include <optional>
#include <string_view>

#include "sim/machine.h"

namespace quorvel {
namespace simwin {
namespace {

using platform::InFolder;

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::size_t kLongestName = 255;  // NTFS, in UTF-16 units

bool Refuse(std::uint32_t& lastError, std::uint32_t error) {
    lastError = error;
    return false;
}

// The folder that a handle holds.
struct HeldFolder {
    std::string key;
    std::string spelling;
    Node* node = nullptr;
};

// The folder held by `folder`, or the error of a handle that holds none. A handle on a junction
// or a folder's symbolic link (opened as itself) reaches where the link points: whether Windows
// reparses there is left open, and following is the case that a refusal of links must stand.
std::uint32_t FolderOf(platform::FileHandle folder, HeldFolder& held) {
    const FileHandleState* handle = HandleOf(folder);
    Node* node = handle == nullptr ? nullptr : Find(handle->key);
    if (node == nullptr || !node->folder) return kErrorInvalidHandle;
    held = {handle->key, node->spelling, node};
    if (node->link == LinkKind::None) return 0;
    const Path target = FollowLinks(Resolve(node->linkTarget), true);
    Node* reached = Find(target);
    if (reached == nullptr || !reached->folder) return platform::kErrorPathNotFound;
    held = {target.Key(), reached->spelling, reached};
    return 0;
}

// One name as the file system takes it: no separator, no "." or "..", no character that no name
// may hold (a colon would name a stream), at most 255 units.
std::uint32_t NameError(const WideChar* name) {
    const std::u16string text(name, WideLength(name));
    if (text.empty() || text.size() > kLongestName || text == u"." || text == u"..") return platform::kErrorInvalidName;
    for (const char16_t c : text) {
        if (c < 0x20 || std::u16string_view(u"<>:\"|?*\\/").find(c) != std::u16string_view::npos) {
            return platform::kErrorInvalidName;
        }
    }
    return 0;
}

// The node a handle is open on, with the handle; none for a handle that is not open.
Node* NodeOf(platform::FileHandle object, const FileHandleState*& handle) {
    handle = HandleOf(object);
    return handle == nullptr ? nullptr : Find(handle->key);
}

}  // namespace
}  // namespace simwin

using namespace simwin;

namespace platform {

bool OpenInFolder(FileHandle folder, const WideChar* name, std::uint32_t access, std::uint32_t share, InFolder how,
                  FileHandle& object, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::OpenInFolder, lastError)) return false;
    HeldFolder held;
    if (const std::uint32_t error = FolderOf(folder, held)) return Refuse(lastError, error);
    if (const std::uint32_t error = NameError(name)) return Refuse(lastError, error);
    const std::string key = KeyIn(held.key, Narrow(name));
    access |= kSynchronize;
    if (Node* node = Find(key)) {
        if (node->denied || node->deletePending) return Refuse(lastError, kErrorAccessDenied);
        if (how == InFolder::CreateFile) return Refuse(lastError, kErrorFileExists);
        if (how == InFolder::CreateFolder) return Refuse(lastError, kErrorAlreadyExists);
        if (!node->folder && node->readOnly && (FileRights(access) & (kWriteData | kAppendData))) {
            return Refuse(lastError, kErrorAccessDenied);
        }
        if (const std::uint32_t error = SharingError(*node, key, access, share)) return Refuse(lastError, error);
    } else {
        if (how == InFolder::OpenExisting) return Refuse(lastError, kErrorFileNotFound);
        const Node& parent = *held.node;
        if (parent.denied || parent.deletePending || (how == InFolder::CreateFile && parent.noNewFiles)) {
            return Refuse(lastError, kErrorAccessDenied);
        }
        Node& made = TheMachine().nodes[key];
        made.spelling = SpellingIn(held.spelling, Narrow(name));
        made.folder = how == InFolder::CreateFolder;
        made.creation = made.lastWrite = Now();
        RecordMade(key);
    }
    object = NewHandle();
    TheMachine().files[HandleValue(object)] = FileHandleState{key, access, share, 0};
    return true;
}

bool RenameInFolder(FileHandle file, FileHandle folder, const WideChar* name, bool replace, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::RenameInFolder, lastError)) return false;
    const FileHandleState* handle = nullptr;
    if (NodeOf(file, handle) == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!(FileRights(handle->access) & kDeleteAccess)) return Refuse(lastError, kErrorAccessDenied);
    HeldFolder held;
    if (const std::uint32_t error = FolderOf(folder, held)) return Refuse(lastError, error);
    if (const std::uint32_t error = NameError(name)) return Refuse(lastError, error);
    const std::string from = handle->key;
    const std::string key = KeyIn(held.key, Narrow(name));
    if (key == from) return true;
    std::string spelling = SpellingIn(held.spelling, Narrow(name));
    std::optional<Node> replaced;
    if (Node* existing = Find(key)) {
        if (!replace) return Refuse(lastError, kErrorAlreadyExists);
        if (const std::uint32_t error = ReplaceError(*existing, key, file)) return Refuse(lastError, error);
        spelling = existing->spelling;
        replaced = *existing;
    }
    Rename(from, key, spelling, replaced);
    return true;
}

bool ListFolderNames(FileHandle folder, std::vector<FolderName>& names, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::ListFolderNames, lastError)) return false;
    const FileHandleState* handle = nullptr;
    const Node* node = NodeOf(folder, handle);
    if (node == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!node->folder) return Refuse(lastError, kErrorInvalidParameter);  // a file has no entries to list
    if (!(FileRights(handle->access) & kListFolder)) return Refuse(lastError, kErrorAccessDenied);
    HeldFolder held;
    if (const std::uint32_t error = FolderOf(folder, held)) return Refuse(lastError, error);
    names.clear();
    const std::string below = KeyIn(held.key, "");
    for (const auto& [key, entry] : TheMachine().nodes) {
        if (key.size() <= below.size() || key.compare(0, below.size(), below) != 0) continue;
        if (key.find('\\', below.size()) != std::string::npos) continue;  // deeper down
        names.push_back({Widen(entry.spelling.substr(entry.spelling.find_last_of('\\') + 1)), AttributesOf(entry)});
    }
    return true;
}

bool QueryObjectInformation(FileHandle object, ObjectInformation& information, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::ObjectInformation, lastError)) return false;
    const FileHandleState* handle = nullptr;
    const Node* node = NodeOf(object, handle);
    if (node == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    information.attributes = AttributesOf(*node);
    information.times = {node->creation, node->lastWrite};
    information.size = node->folder ? 0 : node->bytes.size();
    information.names = static_cast<std::uint32_t>(NameCountOf(handle->key));
    return true;
}

bool SetLastWriteTime(FileHandle file, std::uint64_t lastWrite, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::SetLastWriteTime, lastError)) return false;
    const FileHandleState* handle = nullptr;
    Node* node = NodeOf(file, handle);
    if (node == nullptr) return Refuse(lastError, kErrorInvalidHandle);
    if (!(FileRights(handle->access) & kWriteAttributes)) return Refuse(lastError, kErrorAccessDenied);
    RecordChanged(handle->key, *node);
    node->lastWrite = lastWrite;
    return true;
}

}  // namespace platform
}  // namespace quorvel

// The simulated files and folders as objects: opened without following a link at their name,
// their attributes and reparse tags, final paths, full-path resolution, and the links
// themselves.
#include "sim/machine.h"

namespace quorvel {
namespace simwin {
namespace {

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003u;  // a junction
constexpr std::uint32_t kReparseTagSymlink = 0xA000000Cu;
constexpr std::uint32_t kAttributeArchive = 0x20;

// The node a handle is open on; none, with the error Windows gives, for a handle that is not open.
const Node* NodeOf(platform::FileHandle object, std::uint32_t& lastError) {
    const auto found = TheMachine().files.find(HandleValue(object));
    const Node* node = found == TheMachine().files.end() ? nullptr : Find(found->second.key);
    if (node == nullptr) lastError = kErrorInvalidHandle;
    return node;
}

}  // namespace

std::uint32_t AttributesOf(const Node& node) {
    std::uint32_t attributes = node.folder ? platform::kAttributeDirectory : kAttributeArchive;
    if (node.readOnly) attributes |= kAttributeReadOnly;
    if (node.link != LinkKind::None) attributes |= platform::kAttributeReparsePoint;
    return attributes;
}

}  // namespace simwin

using namespace simwin;

namespace platform {

bool OpenObject(const WideChar* path, std::uint32_t access, std::uint32_t share, FileHandle& object,
                std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::OpenObject, lastError)) return false;
    const Path resolved = ResolveObjectWide(path);
    if (resolved.error != 0) {
        lastError = resolved.error;
        return false;
    }
    if (!resolved.verbatim && !FitsMaxPath(resolved.Spelling())) {
        lastError = kErrorPathNotFound;
        return false;
    }
    const std::string key = resolved.Key();
    Node* node = Find(key);
    std::uint32_t error = node == nullptr ? MissingError(resolved) : node->denied || node->deletePending ? std::uint32_t{kErrorAccessDenied} : 0u;
    if (error == 0) error = SharingError(*node, key, access, share);
    if (error != 0) {
        lastError = error;
        return false;
    }
    object = NewHandle();
    TheMachine().files[HandleValue(object)] = FileHandleState{key, access, share, 0};
    return true;
}

bool QueryObjectAttributes(FileHandle object, ObjectAttributes& attributes, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::ObjectAttributes, lastError)) return false;
    const Node* node = NodeOf(object, lastError);
    if (node == nullptr) return false;
    attributes.attributes = AttributesOf(*node);
    attributes.reparseTag = node->link == LinkKind::None       ? 0
                            : node->link == LinkKind::Junction ? kReparseTagMountPoint
                                                               : kReparseTagSymlink;
    return true;
}

bool QueryFinalPath(FileHandle object, std::u16string& path, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::FinalPath, lastError)) return false;
    const Node* node = NodeOf(object, lastError);
    if (node == nullptr) return false;
    const std::string& spelling = node->spelling;
    const bool network = spelling.rfind("\\\\", 0) == 0;
    path = Widen((network ? "\\\\?\\UNC\\" + spelling.substr(2) : "\\\\?\\" + spelling));
    return true;
}

bool FullPathName(const WideChar* path, std::u16string& full, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::FullPathName, lastError)) return false;
    std::string text = Narrow(path);
    // Behind "\\?\" the same rules apply, and the prefix stays.
    const bool prefixed = text.rfind("\\\\?\\", 0) == 0;
    if (prefixed) text = text.substr(4);
    const Path resolved = Resolve(text);
    if (resolved.error == kErrorPathNotFound) {  // the empty path
        lastError = resolved.error;
        return false;
    }
    std::string spelling = resolved.Spelling();
    // Only the names are checked by the calls that take the path, not by the resolution.
    if (resolved.error == 0 && !text.empty() && (text.back() == '\\' || text.back() == '/') &&
        !resolved.elements.empty()) {
        spelling += '\\';
    }
    full = Widen((prefixed ? "\\\\?\\" : "") + (resolved.error == 0 ? spelling : text));
    return true;
}

}  // namespace platform

namespace simwin {
namespace {

void PutLink(const Path& path, const std::string& target, sim::Link kind) {
    RemoveTree(path.Key());
    MakeParents(path);
    Node& node = MakeNode(path, path.elements.size(), kind != sim::Link::FileSymlink);
    node.link = kind == sim::Link::Junction        ? LinkKind::Junction
                : kind == sim::Link::FolderSymlink ? LinkKind::FolderSymlink
                                                   : LinkKind::FileSymlink;
    node.linkTarget = target;
}

}  // namespace
}  // namespace simwin

namespace sim {

void MakeLink(const std::string& path, const std::string& target, Link kind) {
    Lock lock(MachineMutex());
    Settle();
    const Path resolved = Resolve(path);
    if (resolved.error != 0 || resolved.elements.empty()) return;
    PutLink(resolved, target, kind);
}

// Another process renames the name away (it opens it with DELETE, sharing everything, which a
// handle here that shares no deleting refuses), then makes the link at the free name.
bool SwapForLink(const std::string& path, const std::string& target, Link kind) {
    Lock lock(MachineMutex());
    const Path resolved = Resolve(path);
    if (resolved.error != 0 || resolved.elements.empty()) return false;
    const std::string key = resolved.Key();
    if (const Node* standing = Find(key)) {
        const std::string away = key + ".moved";
        if (HeldAgainstMove(key) || (Find(away) != nullptr && HeldAgainstRemoval(away))) return false;
        Settle();
        RemoveTree(away);
        MoveTree(key, away, standing->spelling + ".moved");
    }
    Settle();
    PutLink(resolved, target, kind);
    return true;
}

}  // namespace sim
}  // namespace quorvel

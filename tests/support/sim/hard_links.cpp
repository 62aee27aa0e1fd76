// Files with more than one name. Each name is a node of its own, and the names of one file carry
// the same fileId; whatever a call changes through one name (bytes, times, attributes, owner,
// rights, holds, range locks, what is on the disk) is copied to the others when the call ends, so
// every call meets one file through either name. Per name stay its spelling and its
// delete-pending mark.
#include <tuple>

#include "sim/machine.h"

namespace quorvel {
namespace simwin {
namespace {

// The parts of a node that belong to the file rather than to the name.
auto FileState(Node& node) {
    return std::tie(node.bytes, node.creation, node.lastWrite, node.denied, node.readOnly,
                    node.heldWithoutDeleteSharing, node.heldWithoutSharing, node.heldMs, node.periodMs, node.phaseMs,
                    node.loadable, node.strings, node.unelevatedAccess, node.descriptorError, node.owner,
                    node.ownerRightsEntry, node.rangeLocks, node.onDisk, node.unflushed, node.sizeOnDisk);
}

}  // namespace

int NameCountOf(const std::string& key) {
    const Node* node = Find(key);
    if (node == nullptr) return 0;
    if (node->fileId == 0) return 1;
    int names = 0;
    for (const auto& [other, name] : TheMachine().nodes) names += name.fileId == node->fileId;
    return names;
}

void SyncHardLinks() {
    Machine& m = TheMachine();
    for (auto file = m.hardLinks.begin(); file != m.hardLinks.end();) {
        std::vector<Node*> names;
        for (auto& [key, node] : m.nodes) {
            if (node.fileId == file->first) names.push_back(&node);
        }
        if (names.empty()) {
            file = m.hardLinks.erase(file);
            continue;
        }
        for (Node* name : names) {
            if (FileState(*name) != FileState(file->second)) {
                FileState(file->second) = FileState(*name);
                break;
            }
        }
        for (Node* name : names) FileState(*name) = FileState(file->second);
        ++file;
    }
}

}  // namespace simwin

using namespace simwin;

namespace sim {

// Another process removes what stands at `path` (refused while a handle here is open on it) and
// adds the name to the file.
bool MakeHardLink(const std::string& path, const std::string& existing) {
    Lock lock(MachineMutex());
    const Path name = Resolve(path);
    const Path file = Resolve(existing);
    if (name.error != 0 || name.elements.empty() || file.error != 0) return false;
    Node* target = Find(file);
    if (target == nullptr || target->folder || name.Key() == file.Key()) return false;
    if (const Node* standing = Find(name)) {
        if (standing->fileId != 0 && standing->fileId == target->fileId) return true;
        if (HeldAgainstRemoval(name.Key())) return false;
    }
    Settle();
    RemoveTree(name.Key());
    MakeParents(name);
    target = Find(file);
    Machine& m = TheMachine();
    if (target->fileId == 0) {
        target->fileId = ++m.lastFileId;
        m.hardLinks[target->fileId] = *target;
    }
    Node second = *target;
    second.spelling = name.Spelling();
    second.deletePending = false;
    m.nodes[name.Key()] = second;
    return true;
}

int NameCount(const std::string& path) {
    Lock lock(MachineMutex());
    const Path resolved = Resolve(path);
    return resolved.error != 0 ? 0 : NameCountOf(resolved.Key());
}

}  // namespace sim
}  // namespace quorvel

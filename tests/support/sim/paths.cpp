// Path resolution and the nodes of the simulated file tree.
#include "sim/machine.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quorvel {
namespace simwin {

namespace {

bool IsForbiddenInName(unsigned char c) {
    return c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr;
}

std::vector<std::string> SplitElements(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : text) {
        if (c == '\\') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

}  // namespace

// The working folder's part below its drive's root, when it is on the drive `root` ("C:\").
std::string CurrentFolderBelow(const std::string& root) {
    const std::string& current = TheMachine().currentFolder;
    if (current.size() < 3 || Lower(current.substr(0, 3)) != Lower(root)) return {};
    return current.substr(3);
}

// A path behind "\\?\": its names as written, on a drive ("\\?\C:\...") or a share
// ("\\?\UNC\host\share\...").
Path ResolveVerbatim(const std::string& text) {
    Path path;
    path.verbatim = true;
    std::string rest = text.substr(4);
    if (Lower(rest.substr(0, 4)) == "unc\\") {
        const std::vector<std::string> parts = SplitElements(rest.substr(4));
        path.network = true;
        path.root = "\\\\" + (parts.empty() ? std::string() : parts[0]);
        if (parts.size() > 1) path.root += "\\" + parts[1];
        for (std::size_t i = 2; i < parts.size(); ++i) path.elements.push_back(parts[i]);
    } else if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        path.root = std::string(1, static_cast<char>(std::toupper(rest[0]))) + ":\\";
        path.elements = SplitElements(rest.substr(3));
    } else {
        path.error = platform::kErrorInvalidName;
        return path;
    }
    for (const std::string& element : path.elements) {
        for (const char c : element) {
            if (IsForbiddenInName(static_cast<unsigned char>(c))) path.error = platform::kErrorInvalidName;
        }
    }
    return path;
}

Path Resolve(std::string text) {
    Path path;
    if (text.rfind("\\\\?\\", 0) == 0) return ResolveVerbatim(text);
    std::replace(text.begin(), text.end(), '/', '\\');
    if (text.empty()) {
        path.error = platform::kErrorPathNotFound;
        return path;
    }
    const bool endsInSeparator = text.back() == '\\';
    std::string rest;
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
        const std::vector<std::string> parts = SplitElements(text.substr(2));
        path.network = true;
        path.root = "\\\\" + (parts.empty() ? std::string() : parts[0]);
        if (parts.size() > 1) path.root += "\\" + parts[1];
        for (std::size_t i = 2; i < parts.size(); ++i) rest += parts[i] + "\\";
    } else if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        path.root = std::string(1, static_cast<char>(std::toupper(text[0]))) + ":\\";
        path.relative = text.size() == 2 || text[2] != '\\';
        rest = text.substr(2);
        if (path.relative) rest = CurrentFolderBelow(path.root) + "\\" + rest;
    } else {
        const std::string& current = TheMachine().currentFolder;
        path.root = current.size() >= 3 ? std::string(1, static_cast<char>(std::toupper(current[0]))) + ":\\"
                                        : std::string("C:\\");
        path.relative = true;
        rest = text[0] == '\\' ? text : CurrentFolderBelow(path.root) + "\\" + text;
    }
    const std::vector<std::string> elements = SplitElements(rest);
    for (std::string element : elements) {
        for (const char c : element) {
            if (IsForbiddenInName(static_cast<unsigned char>(c))) {
                path.error = platform::kErrorInvalidName;
                return path;
            }
        }
        if (element == ".") continue;
        if (element == "..") {
            if (!path.elements.empty()) path.elements.pop_back();
            continue;
        }
        // One period ending a name goes ("Win.." is "Win."); the last name also loses its
        // trailing periods and spaces, unless a separator follows it. A folder "Tools " is
        // reached as "C:\Tools \x".
        if (element.back() == '.') element.pop_back();
        if (!element.empty()) path.elements.push_back(element);
    }
    // The last name is the one left after "." and "..": "C:\\Tools \\." is "C:\\Tools".
    if (!endsInSeparator && !path.elements.empty()) {
        std::string& last = path.elements.back();
        while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.pop_back();
        if (last.empty()) path.elements.pop_back();
    }
    return path;
}

Path FollowLinks(Path path, bool followLast) {
    // Windows gives up after 63 reparse points on one path (ERROR_CANT_RESOLVE_FILENAME).
    constexpr std::uint32_t kErrorCantResolveFilename = 1921;
    for (int followed = 0; path.error == 0;) {
        bool again = false;
        for (std::size_t count = 1; count <= path.elements.size(); ++count) {
            if (count == path.elements.size() && !followLast) break;
            const Node* node = Find(path.Key(count));
            if (node == nullptr || node->link == LinkKind::None) continue;
            if (++followed > 63) {
                path.error = kErrorCantResolveFilename;
                return path;
            }
            Path target = Resolve(node->linkTarget);
            if (target.error != 0) return target;
            for (std::size_t i = count; i < path.elements.size(); ++i) target.elements.push_back(path.elements[i]);
            target.verbatim = path.verbatim;
            path = target;
            again = true;
            break;
        }
        if (!again) break;
    }
    return path;
}

Path ResolveWide(const WideChar* wide) {
    return FollowLinks(Resolve(Narrow(wide)), true);
}

Path ResolveObjectWide(const WideChar* wide) {
    return FollowLinks(Resolve(Narrow(wide)), false);
}

Node* Find(const std::string& key) {
    auto found = TheMachine().nodes.find(key);
    return found == TheMachine().nodes.end() ? nullptr : &found->second;
}

Node* Find(const Path& path) {
    return path.error != 0 ? nullptr : Find(path.Key());
}

bool ParentIsFolder(const Path& path) {
    if (path.elements.empty()) return false;
    const Node* parent = Find(path.Key(path.elements.size() - 1));
    return parent != nullptr && parent->folder;
}

// The error of a path that names nothing: 2 when only the last element is missing, 3 when a
// folder on the way is (53 for a missing network share).
std::uint32_t MissingError(const Path& path) {
    if (path.error != 0) return path.error;
    const Node* root = Find(path.Key(0));
    if (root == nullptr) return path.network ? platform::kErrorBadNetPath : platform::kErrorPathNotFound;
    return ParentIsFolder(path) ? platform::kErrorFileNotFound : platform::kErrorPathNotFound;
}

Node& MakeNode(const Path& path, std::size_t count, bool folder) {
    Node& node = TheMachine().nodes[path.Key(count)];
    if (node.spelling.empty()) {
        node.spelling = path.Spelling(count);
        node.creation = node.lastWrite = Now();
    }
    node.folder = folder;
    return node;
}

void MakeParents(const Path& path) {
    for (std::size_t count = 0; count < path.elements.size(); ++count) MakeNode(path, count, true);
}

void RemoveTree(const std::string& key) {
    auto& nodes = TheMachine().nodes;
    const std::string below = key.back() == '\\' ? key : key + "\\";
    for (auto it = nodes.begin(); it != nodes.end();) {
        const bool inside = it->first == key || it->first.compare(0, below.size(), below) == 0;
        it = inside ? nodes.erase(it) : std::next(it);
    }
}

// Copies `text` with its terminator into a buffer of `size` units; false when it does not fit.
bool CopyOut(const std::u16string& text, WideChar* buffer, std::size_t size) {
    if (text.size() + 1 > size) return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
}

void MakeFolderUnlocked(const std::string& path) {
    const Path resolved = Resolve(path);
    if (resolved.error != 0) return;
    MakeParents(resolved);
    Node& node = MakeNode(resolved, resolved.elements.size(), true);
    node.bytes.clear();
}

Node* FindByText(const std::string& path) {
    return Find(Resolve(path));
}

void MoveNodes(std::map<std::string, Node>& nodes, const std::string& from, const std::string& to,
               const std::string& spelling) {
    const auto top = nodes.find(from);
    if (top == nodes.end()) return;
    const std::size_t spelled = top->second.spelling.size();
    std::vector<std::pair<std::string, Node>> moved;
    for (auto it = top; it != nodes.end() && it->first.compare(0, from.size(), from) == 0;) {
        if (it->first.size() == from.size() || it->first[from.size()] == '\\') {
            moved.emplace_back(to + it->first.substr(from.size()), std::move(it->second));
            it = nodes.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, node] : moved) {
        node.spelling = spelling + node.spelling.substr(spelled);
        nodes[key] = std::move(node);
    }
}

void MoveTree(const std::string& from, const std::string& to, const std::string& spelling) {
    MoveNodes(TheMachine().nodes, from, to, spelling);
    for (auto& [value, handle] : TheMachine().files) {
        if (handle.key.compare(0, from.size(), from) != 0) continue;
        if (handle.key.size() == from.size() || handle.key[from.size()] == '\\') {
            handle.key = to + handle.key.substr(from.size());
        }
    }
}

std::string KeyIn(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '\\' ? "" : "\\") + Lower(name);
}

std::string SpellingIn(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '\\' ? "" : "\\") + name;
}

std::string HostFolderOf(const std::string& executable) {
    const std::size_t cut = executable.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : executable.substr(0, cut);
}

}  // namespace simwin

using namespace simwin;

}  // namespace quorvel

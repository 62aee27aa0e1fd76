// The simulated Windows of the native build: platform.h carried out over an in-memory file
// tree, registry and module table, with the error codes the real calls give; platform_sim.h
// sets the stage and injects failures.
#include "util/platform_sim.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "util/platform.h"

namespace quorvel {
namespace {

using platform::WideChar;

// --- UTF-8 <-> UTF-16 as CP_UTF8 without flags: malformed input becomes U+FFFD.

constexpr char32_t kReplacement = 0xFFFD;

// Code points above U+FFFF become a surrogate pair: the offset from 0x10000 is 20 bits, the upper
// ten going to the high unit and the lower ten to the low one. U+1F600 gives offset 0xF600, so
// 0xD83D then 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Picks the shortest form by range and spreads the bits six at a time over the continuation bytes.
// U+20AC falls in the three-byte range and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Lead byte -> number of continuation bytes and the allowed range of the first of them (which
// rules out overlong forms, encoded surrogates and values above U+10FFFF). Each maximal
// ill-formed part becomes one U+FFFD.
struct LeadRule {
    int continuations;
    unsigned char low;
    unsigned char high;
};

// A stray continuation byte, C0, C1 and F5 and above fall through to zero continuations, which the
// decoder takes as ill-formed on their own. ED has to be tested before the E1 to EF range that
// contains it, or encoded surrogates would pass.
LeadRule RuleOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    if (lead == 0xED) return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

// The lead byte is consumed before its continuations are looked at, so every turn moves forward
// even on garbage. A NUL byte is decoded like other ASCII, so the length alone ends the loop.
std::u16string DecodeUtf8(const char* bytes, std::size_t length) {
    std::u16string out;
    std::size_t at = 0;
    while (at < length) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++at;
            continue;
        }
        const LeadRule rule = RuleOf(lead);
        ++at;
        if (rule.continuations == 0) {
            AppendUtf16(out, kReplacement);
            continue;
        }
        // The mask keeps the payload bits of the lead: 0x1F for one continuation, 0x0F for two,
        // 0x07 for three.
        char32_t cp = lead & (0x3F >> rule.continuations);
        bool complete = true;
        for (int i = 0; i < rule.continuations; ++i) {
            const unsigned char low = i == 0 ? rule.low : 0x80;
            const unsigned char high = i == 0 ? rule.high : 0xBF;
            const auto next = at < length ? static_cast<unsigned char>(bytes[at]) : 0;
            // The offending byte is not consumed, because it may start a character of its own. E2
            // 82 41 yields one U+FFFD and then "A", while ED A0 80 yields three U+FFFD, since A0
            // is already outside the range allowed after ED.
            if (at >= length || next < low || next > high) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
            ++at;
        }
        AppendUtf16(out, complete ? cp : kReplacement);
    }
    return out;
}

// Reverses DecodeUtf8 for well-formed text. A high surrogate counts as half of a pair only when a
// low one follows within `length`; D83D DE00 joins to U+1F600 and comes out as F0 9F 98 80.
std::string EncodeUtf8(const WideChar* wide, std::size_t length) {
    std::string out;
    for (std::size_t at = 0; at < length; ++at) {
        const char16_t unit = wide[at];
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < length && wide[at + 1] >= 0xDC00 &&
            wide[at + 1] <= 0xDFFF) {
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (wide[at + 1] - 0xDC00);
            // Steps over the low surrogate just used, which would otherwise be met again as a lone
            // one.
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Counts units up to the terminator, so the text must be non-null and terminated. Narrow tests for
// null before it comes here.
std::size_t WideLength(const WideChar* wide) {
    std::size_t length = 0;
    while (wide[length] != 0) ++length;
    return length;
}

std::string Narrow(const WideChar* wide) {
    return wide == nullptr ? std::string() : EncodeUtf8(wide, WideLength(wide));
}

std::u16string Widen(const std::string& narrow) {
    return DecodeUtf8(narrow.data(), narrow.size());
}

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters stay as they are, so two names
// that differ in the case of an accented letter are different keys.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// --- Paths, resolved as Win32 does before the file system sees them: either separator,
// repeated separators collapsed, "." and ".." applied, trailing periods and spaces dropped.
// A path without a drive is taken relative to "C:\", the simulated working folder.

struct Path {
    // When this is set, the remaining fields may be half filled and must not be used to look
    // anything up; Find(const Path&) checks it first.
    std::uint32_t error = 0;  // 123 for a character no name may hold, 3 for the empty path
    // Set for a path without a drive and for a drive without a following separator, such as "C:a".
    // Both still resolve from the drive's root, but CreateDirectoryTree refuses them.
    bool relative = false;
    bool network = false;
    std::string root;  // "C:\" or "\\host\share"
    std::vector<std::string> elements;

    // Joins the root and the first `count` elements, so a count of 0 names the root and size() - 1
    // names the parent. A drive root already ends in a separator while a network root does not,
    // hence the test for the first element.
    std::string Spelling(std::size_t count) const {
        std::string text = root;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0 || network) text += '\\';
            text += elements[i];
        }
        return text;
    }
    std::string Spelling() const { return Spelling(elements.size()); }
    // The lowercase spelling is the key of the node map, which is what makes lookups ignore ASCII
    // case while nodes keep the spelling they were made with.
    std::string Key(std::size_t count) const { return Lower(Spelling(count)); }
    std::string Key() const { return Key(elements.size()); }
};

// The control-character test also catches NUL, for which strchr would otherwise report a match on
// the string's own terminator. Separators are not listed because the text is already split when
// this runs.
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

// Turns text into a root and clean elements without looking at the tree, so a resolved path need
// not exist. For example "c:/Data//x/../log. " becomes root "C:\" with elements "Data" and "log".
Path Resolve(std::string text) {
    Path path;
    std::replace(text.begin(), text.end(), '/', '\\');
    if (text.empty()) {
        path.error = platform::kErrorPathNotFound;
        return path;
    }
    std::string rest;
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
        const std::vector<std::string> parts = SplitElements(text.substr(2));
        path.network = true;
        path.root = "\\\\" + (parts.empty() ? std::string() : parts[0]);
        if (parts.size() > 1) path.root += "\\" + parts[1];
        // Host and share belong to the root, so ".." cannot climb above the share, and they are
        // not run through the name check below.
        for (std::size_t i = 2; i < parts.size(); ++i) rest += parts[i] + "\\";
    } else if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        path.root = std::string(1, static_cast<char>(std::toupper(text[0]))) + ":\\";
        path.relative = text.size() == 2 || text[2] != '\\';
        // The drive's colon is cut off here; any later colon is then rejected as a forbidden
        // character.
        rest = text.substr(2);
    } else {
        path.root = "C:\\";
        path.relative = true;
        rest = text;
    }
    for (std::string element : SplitElements(rest)) {
        for (const char c : element) {
            if (IsForbiddenInName(static_cast<unsigned char>(c))) {
                path.error = platform::kErrorInvalidName;
                return path;
            }
        }
        if (element == ".") continue;
        if (element == "..") {
            // At the root ".." has nothing to remove and is ignored, so "C:\..\a" is "C:\a".
            if (!path.elements.empty()) path.elements.pop_back();
            continue;
        }
        while (!element.empty() && (element.back() == '.' || element.back() == ' ')) element.pop_back();
        // An element made of nothing but periods and spaces, such as "...", is empty by now and is
        // dropped instead of naming a node.
        if (!element.empty()) path.elements.push_back(element);
    }
    return path;
}

Path ResolveWide(const WideChar* wide) {
    return Resolve(Narrow(wide));
}

// --- The simulated machine.

struct Node {
    // The path as first written, for listing. An empty spelling marks a node that the map has just
    // created, which MakeNode relies on.
    std::string spelling;
    bool folder = false;
    std::string bytes;
    std::uint64_t creation = 0;
    std::uint64_t lastWrite = 0;
    // Makes reads and queries of this node fail, and for a folder also the creation of entries
    // directly in it. It is not inherited by what lies below.
    bool denied = false;
    // Stands for another process that keeps the file open: WriteWholeFile can then not move a new
    // file over it and rewrites it in place.
    bool heldWithoutDeleteSharing = false;
    bool loadable = false;
    // String resources by id, handed out only through a module loaded from this file.
    std::map<std::uint32_t, std::u16string> strings;
};

struct RegistryHandle {
    std::string key;  // lowercase, "" for the user's root
    std::uint32_t access = 0;
};

// `remaining` is the number of calls still to fail; 0 switches the failure off and a negative
// number makes it last until it is replaced or the machine is reset.
struct Failure {
    std::uint32_t error = 0;
    int remaining = 0;
};

struct Machine {
    // A flat map rather than a tree: a parent is found by building the shorter key, and a subtree
    // is the set of keys sharing a prefix.
    std::map<std::string, Node> nodes;  // by lowercase resolved path
    std::string hostExecutable;
    std::string roamingFolder;
    std::int64_t clock = 0;

    std::map<std::string, std::map<std::string, std::vector<std::uint8_t>>> registry;
    std::map<std::uintptr_t, RegistryHandle> registryHandles;
    std::map<std::uintptr_t, std::map<std::uint32_t, std::u16string>> modules;
    std::set<std::uintptr_t> locks;
    // Registry keys, modules and locks draw from this one counter, so a handle of one kind is not
    // found in another kind's table.
    std::uintptr_t nextHandle = 0x1000;

    std::vector<sim::ProcessStart> processStarts;
    std::map<sim::Op, Failure> failures;
    std::map<sim::Op, std::vector<std::function<void()>>> hooks;
    std::map<sim::Op, int> calls;
};

// Recursive because hooks run while the platform call holds the lock and may themselves call
// functions that take it. It lives outside Machine so that Reset() can replace the machine while
// holding it, and as a local static it exists on first use, whatever the order of static
// initialisation.
std::recursive_mutex& MachineMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

Machine& TheMachine() {
    static Machine machine;
    return machine;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Steps by 4 from 0x1000, so the first handle after a reset is 0x1004 and null stays free to mean
// failure.
void* NewHandle() {
    Machine& m = TheMachine();
    m.nextHandle += 4;
    return reinterpret_cast<void*>(m.nextHandle);
}

std::uintptr_t HandleValue(void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

std::uint64_t Now() {
    return sim::FileTimeOf(TheMachine().clock);
}

// Every operation starts here: counts the call, runs the hooks waiting for it, and tells
// whether an injected failure takes this call (with its error code).
bool Failing(sim::Op op, std::uint32_t& error) {
    // Hooks may add, remove or replace nodes and handles, so callers run this before they look
    // anything up; a pointer fetched earlier could dangle.
    Machine& m = TheMachine();
    ++m.calls[op];
    std::vector<std::function<void()>> hooks;
    // Taking the list out first makes each hook run once, and a hook that registers another for
    // the same operation queues it for the next call instead of changing the list being walked.
    hooks.swap(m.hooks[op]);
    for (const auto& hook : hooks) hook();
    // Looked up after the hooks, so a hook that calls sim::Fail can make this very call fail. With
    // a count of 2 this call and the next fail and the third goes through.
    auto found = m.failures.find(op);
    if (found == m.failures.end() || found->second.remaining == 0) return false;
    if (found->second.remaining > 0) --found->second.remaining;
    error = found->second.error;
    return true;
}

// For operations whose result has no room for an error code; the injected code is dropped.
bool Failing(sim::Op op) {
    std::uint32_t ignored = 0;
    return Failing(op, ignored);
}

// For the calls whose status 0 means success, a failure injected without a code reports 5.
long FailureStatus(std::uint32_t error) {
    return error == 0 ? static_cast<long>(platform::kErrorAccessDenied) : static_cast<long>(error);
}

// The pointer stays good while other nodes are inserted, as std::map does not move its elements,
// but not after this node is erased or the machine is reset.
Node* Find(const std::string& key) {
    auto found = TheMachine().nodes.find(key);
    return found == TheMachine().nodes.end() ? nullptr : &found->second;
}

Node* Find(const Path& path) {
    return path.error != 0 ? nullptr : Find(path.Key());
}

// A root has no parent and answers false, which also keeps size() - 1 from wrapping. Callers that
// got true may therefore look up the parent without testing for null.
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

// Finds or creates the node for the first `count` elements. An existing node keeps its spelling,
// times, contents and flags; only its kind is set anew.
Node& MakeNode(const Path& path, std::size_t count, bool folder) {
    Node& node = TheMachine().nodes[path.Key(count)];
    if (node.spelling.empty()) {
        node.spelling = path.Spelling(count);
        node.creation = node.lastWrite = Now();
    }
    node.folder = folder;
    return node;
}

// Covers the root up to the parent and leaves out the last element: for "C:\a\b" it makes "C:\"
// and "C:\a".
void MakeParents(const Path& path) {
    for (std::size_t count = 0; count < path.elements.size(); ++count) MakeNode(path, count, true);
}

void RemoveTree(const std::string& key) {
    auto& nodes = TheMachine().nodes;
    // The trailing separator keeps siblings with a common beginning apart: removing "c:\a" must
    // not take "c:\ab". The key of a drive root already ends in one.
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

// The second half of the conversion contract: 0 asks for the size, too small a buffer fails.
template <typename Text>
int ConvertOut(const Text& converted, typename Text::value_type* out, int outSize) {
    const int needed = static_cast<int>(converted.size());
    if (outSize == 0) return needed;
    if (outSize < needed) return 0;  // ERROR_INSUFFICIENT_BUFFER
    std::copy(converted.begin(), converted.end(), out);
    return needed;
}

// --- Registry helpers: keys and value names are compared without ASCII case.

std::string RegistryKeyName(std::string text) {
    while (!text.empty() && text.front() == '\\') text.erase(text.begin());
    while (!text.empty() && text.back() == '\\') text.pop_back();
    // Only separators at the ends are trimmed, so "\Software\App\" and "software\app" name the
    // same key.
    return Lower(text);
}

// An empty sub key means the parent itself, and an empty parent is the user's root, which must not
// put a separator in front of the child.
std::string JoinKey(const std::string& parent, const std::string& sub) {
    const std::string child = RegistryKeyName(sub);
    if (parent.empty()) return child;
    return child.empty() ? parent : parent + "\\" + child;
}

// Creates each missing level on the way: "a\b\c" gives "a", "a\b" and "a\b\c". Indexing the map
// leaves the values of keys that exist alone.
void MakeRegistryKey(const std::string& key) {
    auto& registry = TheMachine().registry;
    for (std::size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1)) {
        registry[key.substr(0, at)];
    }
    registry[key];
}

// Returns null for a handle that was closed or never given out, which the registry calls report as
// an invalid handle.
RegistryHandle* FindRegistryHandle(void* key) {
    auto& handles = TheMachine().registryHandles;
    auto found = handles.find(HandleValue(key));
    return found == handles.end() ? nullptr : &found->second;
}

// Each open gets a handle and access mask of its own, even for the same key, and each stays
// counted until CloseRegistryKey.
void* OpenRegistryHandle(const std::string& key, std::uint32_t access) {
    void* handle = NewHandle();
    TheMachine().registryHandles[HandleValue(handle)] = RegistryHandle{key, access};
    return handle;
}

constexpr std::uint32_t kKeySetValue = 0x0002;
constexpr int kErrorBadPathname = 161;
constexpr long kErrorInvalidHandle = 6;
constexpr long kErrorMoreData = 234;

}  // namespace

// ============================================================================================
// platform.h on the simulated machine
// ============================================================================================
namespace platform {

// A length of -1 includes the terminator in the conversion and in the returned size: "abc" gives
// 4, whereas an explicit length of 3 gives 3 and no terminator. An empty input of length 0 is an
// error, so 0 as a result means failure.
int WideToUtf8(const WideChar* wide, int wideLength, char* out, int outSize) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::WideToUtf8)) return 0;
    if (wide == nullptr || wideLength == 0 || wideLength < -1 || outSize < 0) return 0;
    if (outSize > 0 && out == nullptr) return 0;
    const std::size_t length = wideLength == -1 ? WideLength(wide) + 1 : static_cast<std::size_t>(wideLength);
    return ConvertOut(EncodeUtf8(wide, length), out, outSize);
}

// The counterpart of WideToUtf8 with the same rules for lengths, sizes and the terminator. Sizes
// here count UTF-16 units, so a character above U+FFFF takes two.
int Utf8ToWide(const char* bytes, int byteLength, WideChar* out, int outSize) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::Utf8ToWide)) return 0;
    if (bytes == nullptr || byteLength == 0 || byteLength < -1 || outSize < 0) return 0;
    if (outSize > 0 && out == nullptr) return 0;
    const std::size_t length = byteLength == -1 ? std::strlen(bytes) + 1 : static_cast<std::size_t>(byteLength);
    return ConvertOut(DecodeUtf8(bytes, length), out, outSize);
}

std::uint32_t HostModuleFileName(WideChar* buffer, std::uint32_t size) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::HostModuleFileName) || buffer == nullptr || size == 0) return 0;
    // Like GetModuleFileNameW: a name that does not fit is cut, terminated, and `size` returned.
    const std::u16string name = Widen(TheMachine().hostExecutable);
    const std::size_t copied = std::min<std::size_t>(name.size(), size - 1);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(copied), buffer);
    buffer[copied] = 0;
    // A result equal to `size` is how the caller learns of the cut. A ten-unit name with size 5
    // leaves four units and a terminator and returns 5; a name of exactly `size` units is cut as
    // well, as the terminator needs a place.
    return name.size() < size ? static_cast<std::uint32_t>(name.size()) : size;
}

// The buffer must hold kMaxPath units. It receives the folder as the stage set it, not the
// resolved spelling.
bool RoamingAppDataFolder(WideChar* buffer) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::RoamingAppDataFolder) || buffer == nullptr) return false;
    const Path path = Resolve(TheMachine().roamingFolder);
    if (path.error != 0) return false;
    // CSIDL_FLAG_CREATE: the folder is made when it is missing.
    if (Find(path) == nullptr) {
        MakeParents(path);
        MakeNode(path, path.elements.size(), true);
    }
    // The node exists by now, found or just made; what can still fail is a file under that name or
    // a text too long for the buffer.
    return Find(path)->folder && CopyOut(Widen(TheMachine().roamingFolder), buffer, kMaxPath);
}

// Joins in place with exactly one separator: "C:\a" and "\b" give "C:\a\b". When nothing but
// separators is appended the buffer keeps its text, without a separator added. "." and ".." are
// left for the later resolution.
bool AppendPath(WideChar* buffer, const WideChar* more) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::AppendPath) || buffer == nullptr || more == nullptr) return false;
    std::u16string joined(buffer, WideLength(buffer));
    const WideChar* tail = more;
    while (*tail == u'\\') ++tail;
    if (*tail != 0) {
        if (!joined.empty() && joined.back() != u'\\') joined += u'\\';
        joined.append(tail);
    }
    if (CopyOut(joined, buffer, kMaxPath)) return true;
    buffer[0] = 0;  // as PathAppendW leaves it when the result does not fit
    return false;
}

// Walks down from the root and makes the levels that are missing. Success means the last level was
// created by this call; a target that was there already is reported as kErrorAlreadyExists, which
// callers have to tell from real failures.
int CreateDirectoryTree(const WideChar* path) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::CreateDirectoryTree, error)) return static_cast<int>(FailureStatus(error));
    const Path resolved = ResolveWide(path);
    if (resolved.error != 0) return static_cast<int>(resolved.error);
    if (resolved.relative) return kErrorBadPathname;
    if (Find(resolved.Key(0)) == nullptr) return resolved.network ? kErrorBadNetPath : kErrorPathNotFound;
    for (std::size_t count = 1; count <= resolved.elements.size(); ++count) {
        const Node* level = Find(resolved.Key(count));
        const bool last = count == resolved.elements.size();
        if (level == nullptr) {
            const Node* parent = Find(resolved.Key(count - 1));
            // The parent is never null: the root was checked above and each later level was found
            // or made in the turn before.
            if (parent->denied) return kErrorAccessDenied;
            MakeNode(resolved, count, true);
        } else if (last) {
            return kErrorAlreadyExists;  // a folder or a file: either way the name is taken
        } else if (!level->folder) {
            return kErrorPathNotFound;
        }
    }
    return resolved.elements.empty() ? kErrorAlreadyExists : kErrorSuccess;
}

// Works for folders as well as files, and writes `times` only on success.
bool QueryFileTimes(const WideChar* path, FileTimes& times) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::QueryFileTimes)) return false;
    const Node* node = Find(ResolveWide(path));
    if (node == nullptr || node->denied) return false;
    times.creation = node->creation;
    times.lastWrite = node->lastWrite;
    return true;
}

// Compares instead of subtracting, since the difference of two unsigned 64-bit values does not fit
// the sign of an int.
int CompareFileTimes(std::uint64_t first, std::uint64_t second) {
    return first > second ? 1 : (first < second ? -1 : 0);
}

// True when the node exists and is accessible. `lastError` separates a denied path from a missing
// one, and an injected code is passed on unchanged.
bool QueryFileAttributes(const WideChar* path, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::QueryFileAttributes, lastError)) return false;
    const Path resolved = ResolveWide(path);
    const Node* node = Find(resolved);
    lastError = node == nullptr ? MissingError(resolved) : (node->denied ? kErrorAccessDenied : kErrorSuccess);
    return lastError == 0;
}

// The order of the tests decides which error wins when several apply: the source comes first, then
// the target's name, then an existing target, then the target's folder.
bool CopyFileFailIfExists(const WideChar* source, const WideChar* target, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::CopyFile, lastError)) return false;
    const Path from = ResolveWide(source);
    const Path to = ResolveWide(target);
    const Node* original = Find(from);
    if (original == nullptr) {
        lastError = MissingError(from);
    } else if (original->folder || original->denied) {
        lastError = kErrorAccessDenied;
    } else if (to.error != 0) {
        lastError = to.error;
    } else if (const Node* existing = Find(to)) {
        lastError = existing->folder ? kErrorAccessDenied : kErrorFileExists;
    } else if (!ParentIsFolder(to)) {
        lastError = kErrorPathNotFound;
    } else if (Find(to.Key(to.elements.size() - 1))->denied) {
        lastError = kErrorAccessDenied;
    } else {
        // A full copy by value, so string resources and the loadable mark travel with the file;
        // another process's hold on the source does not.
        Node copy = *original;
        copy.spelling = to.Spelling();
        copy.creation = Now();  // the last-write time stays the source's
        copy.heldWithoutDeleteSharing = false;
        TheMachine().nodes[to.Key()] = copy;
        lastError = 0;
        return true;
    }
    return false;
}

// A file held open by another process still counts as readable; only absence, a folder or denied
// access says no.
bool CanOpenForReading(const WideChar* path) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::OpenForReading)) return false;
    const Node* node = Find(ResolveWide(path));
    return node != nullptr && !node->folder && !node->denied;
}

ReadResult ReadWholeFile(const WideChar* path, std::string& bytes) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::ReadWholeFile, error)) {
        // Only injected codes 2 and 3 read as a missing file; any other code, 0 included, reads as
        // present but unreadable. `bytes` changes only when the result is Read.
        const bool missing = error == kErrorFileNotFound || error == kErrorPathNotFound;
        return missing ? ReadResult::Missing : ReadResult::Unreadable;
    }
    const Node* node = Find(ResolveWide(path));
    if (node == nullptr) return ReadResult::Missing;
    if (node->folder || node->denied) return ReadResult::Unreadable;
    bytes = node->bytes;
    return ReadResult::Read;
}

// Simulates writing a temporary file and moving it over the target, with one injectable operation
// for each half. The result tells whether the file was replaced by a new one or rewritten in
// place, which shows in its creation time.
WriteResult WriteWholeFile(const WideChar* path, const std::string& bytes) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::WriteTempFile)) return WriteResult::Failed;
    const Path resolved = ResolveWide(path);
    if (resolved.error != 0 || !ParentIsFolder(resolved)) return WriteResult::Failed;
    if (Find(resolved.Key(resolved.elements.size() - 1))->denied) return WriteResult::Failed;
    if (const Node* existing = Find(resolved); existing != nullptr && existing->folder) {
        return WriteResult::Failed;
    }
    // The temporary file is written; now it is moved over the target.
    std::uint32_t error = 0;
    const bool moveFailed = Failing(sim::Op::ReplaceFile, error);
    // Looked up only after the move's hooks have run, as these may have created, removed or held
    // the target in the meantime.
    Node* target = Find(resolved);
    const bool held = target != nullptr && target->heldWithoutDeleteSharing;
    // Only a sharing violation or denied access on the move leads to the in-place rewrite; other
    // injected codes end the write with the old contents intact.
    if (moveFailed && error != kErrorSharingViolation && error != kErrorAccessDenied) {
        return WriteResult::Failed;
    }
    if (moveFailed || held) {
        // In-place rewrite: the file keeps its identity and creation time.
        if (target != nullptr && target->denied) return WriteResult::Failed;
        Node& node = target != nullptr ? *target : MakeNode(resolved, resolved.elements.size(), false);
        node.bytes = bytes;
        node.lastWrite = Now();
        return WriteResult::RewrittenInPlace;
    }
    if (target != nullptr && target->denied) return WriteResult::Failed;
    Node fresh;
    // The new file takes over the old one's spelling but nothing else: creation time, marks and
    // string resources start afresh.
    fresh.spelling = target != nullptr ? target->spelling : resolved.Spelling();
    fresh.bytes = bytes;
    fresh.creation = fresh.lastWrite = Now();
    TheMachine().nodes[resolved.Key()] = fresh;
    return WriteResult::Replaced;
}

// Name and timeout play no part: each call is granted at once with a new handle unless a failure
// is injected. The set exists so that HeldLockCount can show locks not yet released.
NamedLock AcquireNamedLock(const WideChar* /*name*/, std::uint32_t /*timeoutMs*/) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::AcquireLock)) return nullptr;
    void* handle = NewHandle();
    TheMachine().locks.insert(HandleValue(handle));
    return handle;
}

// Releasing a null or unknown handle changes nothing.
void ReleaseNamedLock(NamedLock held) {
    Lock lock(MachineMutex());
    TheMachine().locks.erase(HandleValue(held));
}

// The root has the empty key, so names opened below it are used without a prefix.
long OpenCurrentUserKey(std::uint32_t access, RegistryKey& root) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::OpenCurrentUser, error)) return FailureStatus(error);
    root = OpenRegistryHandle("", access);
    return 0;
}

long OpenRegistryKey(RegistryKey parent, const WideChar* subKey, std::uint32_t access, RegistryKey& key) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::OpenKey, error)) return FailureStatus(error);
    const RegistryHandle* base = FindRegistryHandle(parent);
    if (base == nullptr) return kErrorInvalidHandle;
    const std::string name = JoinKey(base->key, Narrow(subKey));
    if (TheMachine().registry.count(name) == 0) return kErrorFileNotFound;
    key = OpenRegistryHandle(name, access);
    return 0;
}

// Opens the key when it exists, with its values kept, and otherwise creates it with all levels
// above. The new handle has full access.
long CreateRegistryKey(RegistryKey parent, const WideChar* subKey, RegistryKey& key) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::CreateKey, error)) return FailureStatus(error);
    const RegistryHandle* base = FindRegistryHandle(parent);
    if (base == nullptr) return kErrorInvalidHandle;
    const std::string name = JoinKey(base->key, Narrow(subKey));
    MakeRegistryKey(name);
    key = OpenRegistryHandle(name, kKeyAllAccess);
    return 0;
}

// `size` is the room on entry and the value's full size on return, in bytes. A null `data` asks
// for the size only. With room 4 for an 8-byte value the call returns 234, sets `size` to 8 and
// copies nothing; when the value is missing `size` is untouched.
long QueryRegistryValue(RegistryKey key, const WideChar* name, std::uint8_t* data, std::uint32_t& size) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::QueryValue, error)) return FailureStatus(error);
    const RegistryHandle* handle = FindRegistryHandle(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if ((handle->access & kKeyQueryValue) == 0) return kErrorAccessDenied;
    const auto& values = TheMachine().registry[handle->key];
    const auto found = values.find(Lower(Narrow(name)));
    if (found == values.end()) return kErrorFileNotFound;
    const auto& value = found->second;
    const std::uint32_t room = size;
    size = static_cast<std::uint32_t>(value.size());
    if (data == nullptr) return 0;
    if (room < value.size()) return kErrorMoreData;
    std::copy(value.begin(), value.end(), data);
    return 0;
}

long DeleteRegistryValue(RegistryKey key, const WideChar* name) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::DeleteValue, error)) return FailureStatus(error);
    const RegistryHandle* handle = FindRegistryHandle(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    // Deleting needs the set-value right; a handle opened for querying alone is refused.
    if ((handle->access & kKeySetValue) == 0) return kErrorAccessDenied;
    return TheMachine().registry[handle->key].erase(Lower(Narrow(name))) == 1 ? kErrorSuccess : kErrorFileNotFound;
}

void CloseRegistryKey(RegistryKey key) {
    Lock lock(MachineMutex());
    TheMachine().registryHandles.erase(HandleValue(key));
}

// The module takes a copy of the file's strings, so later changes to the file, or its removal, do
// not reach a module already loaded.
ModuleHandle LoadImageResources(const WideChar* path) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::LoadModule)) return nullptr;
    const Node* node = Find(ResolveWide(path));
    if (node == nullptr || node->folder || node->denied || !node->loadable) return nullptr;
    void* handle = NewHandle();
    TheMachine().modules[HandleValue(handle)] = node->strings;
    return handle;
}

int LoadStringResource(ModuleHandle module, std::uint32_t id, WideChar* buffer, int size) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::LoadString) || buffer == nullptr || size <= 0) return 0;
    const auto found = TheMachine().modules.find(HandleValue(module));
    if (found == TheMachine().modules.end()) return 0;
    const auto text = found->second.find(id);
    if (text == found->second.end()) return 0;
    // LoadStringW: at most size - 1 units, always terminated.
    const std::size_t copied = std::min<std::size_t>(text->second.size(), static_cast<std::size_t>(size - 1));
    std::copy(text->second.begin(), text->second.begin() + static_cast<std::ptrdiff_t>(copied), buffer);
    buffer[copied] = 0;
    return static_cast<int>(copied);
}

void FreeModule(ModuleHandle module) {
    Lock lock(MachineMutex());
    TheMachine().modules.erase(HandleValue(module));
}

// Starts nothing; the command line is recorded for sim::ProcessStarts().
bool StartProcessWithoutWindow(WideChar* commandLine) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::CreateProcess) || commandLine == nullptr) return false;
    TheMachine().processStarts.push_back({std::u16string(commandLine, WideLength(commandLine))});
    return true;
}

std::int64_t CurrentTime() {
    Lock lock(MachineMutex());
    return TheMachine().clock;
}

// The lock covers the injection check alone; the conversion uses no simulated state. It follows
// the time zone of the machine running the program, so results differ between zones even with a
// fixed clock.
bool LocalTime(std::int64_t time, std::tm& local) {
    {
        Lock lock(MachineMutex());
        if (Failing(sim::Op::LocalTime)) return false;
    }
    const std::time_t value = static_cast<std::time_t>(time);
    return localtime_r(&value, &local) != nullptr;
}

}  // namespace platform

// ============================================================================================
// platform_sim.h: setting the stage and reading it back
// ============================================================================================
namespace sim {

namespace {

const char* const kDefaultHost = "C:\\Program Files\\Host\\host.exe";
const char* const kDefaultRoaming = "C:\\Users\\user\\AppData\\Roaming";
constexpr std::int64_t kDefaultClock = 1773144000;  // 2026-03-10 12:00:00 UTC

// The caller must hold the machine's lock. Stage functions do not go through Failing, so they
// neither count as calls nor meet injected failures.
void MakeFolderUnlocked(const std::string& path) {
    const Path resolved = Resolve(path);
    if (resolved.error != 0) return;
    MakeParents(resolved);
    Node& node = MakeNode(resolved, resolved.elements.size(), true);
    // A file under this name is turned into a folder, so its contents have to go.
    node.bytes.clear();
}

Node* FindByText(const std::string& path) {
    return Find(Resolve(path));
}

// Cuts at the last separator of either kind: "C:\Program Files\Host\host.exe" gives "C:\Program
// Files\Host", and a bare file name gives an empty text.
std::string HostFolderOf(const std::string& executable) {
    const std::size_t cut = executable.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : executable.substr(0, cut);
}

}  // namespace

// Assigning a fresh Machine also drops open handles, held locks, hooks, injected failures and call
// counts, so nothing carries over from one test to the next.
void Reset() {
    Lock lock(MachineMutex());
    TheMachine() = Machine{};
    Machine& m = TheMachine();
    // Has to come before the folders are made, because MakeNode stamps them with the current time.
    m.clock = kDefaultClock;
    m.hostExecutable = kDefaultHost;
    m.roamingFolder = kDefaultRoaming;
    MakeFolderUnlocked("C:\\");
    MakeFolderUnlocked(HostFolderOf(kDefaultHost));
    MakeFolderUnlocked(kDefaultRoaming);
}

void SetHostExecutable(const std::string& path) {
    Lock lock(MachineMutex());
    TheMachine().hostExecutable = path;
    // A running executable always sits in an existing folder.
    if (!HostFolderOf(path).empty() && FindByText(HostFolderOf(path)) == nullptr) {
        MakeFolderUnlocked(HostFolderOf(path));
    }
}

// Does not create the folder; platform::RoamingAppDataFolder makes it when first asked, so a test
// can watch that happen.
void SetRoamingFolder(const std::string& path) {
    Lock lock(MachineMutex());
    TheMachine().roamingFolder = path;
}

// The clock stands still between calls to this, so files written without moving it get equal
// times. Times already stored do not change.
void SetClock(std::int64_t unixSeconds) {
    Lock lock(MachineMutex());
    TheMachine().clock = unixSeconds;
}

std::int64_t Clock() {
    Lock lock(MachineMutex());
    return TheMachine().clock;
}

// Counts 100-nanosecond steps from 1601 instead of seconds from 1970: the epoch itself, 0, becomes
// 116444736000000000. The time must not lie before 1601, or the unsigned result wraps.
std::uint64_t FileTimeOf(std::int64_t unixSeconds) {
    return static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
}

void MakeFolder(const std::string& path) {
    Lock lock(MachineMutex());
    MakeFolderUnlocked(path);
}

// Puts a file in place whatever the access marks say, making missing folders on the way. An
// existing file keeps its creation time and marks and gets new contents and a new last-write time.
// A path that is only a root is ignored.
void WriteFile(const std::string& path, const std::string& bytes) {
    Lock lock(MachineMutex());
    const Path resolved = Resolve(path);
    if (resolved.error != 0 || resolved.elements.empty()) return;
    if (const Node* existing = Find(resolved); existing != nullptr && existing->folder) {
        // A folder in the way is removed with all it holds, or its entries would be left below a
        // file.
        RemoveTree(resolved.Key());
    }
    MakeParents(resolved);
    Node& node = MakeNode(resolved, resolved.elements.size(), false);
    node.bytes = bytes;
    node.lastWrite = Now();
}

// Ignores denied access, so a test can check contents the simulated program may not read. An empty
// file gives an empty string, a folder or missing file no value.
std::optional<std::string> ReadFile(const std::string& path) {
    Lock lock(MachineMutex());
    const Node* node = FindByText(path);
    if (node == nullptr || node->folder) return std::nullopt;
    return node->bytes;
}

bool Exists(const std::string& path) {
    Lock lock(MachineMutex());
    return FindByText(path) != nullptr;
}

bool IsFolder(const std::string& path) {
    Lock lock(MachineMutex());
    const Node* node = FindByText(path);
    return node != nullptr && node->folder;
}

// Takes a folder with everything below it; a path that names nothing is ignored.
void Remove(const std::string& path) {
    Lock lock(MachineMutex());
    const Path resolved = Resolve(path);
    if (resolved.error == 0) RemoveTree(resolved.Key());
}

// Takes FILETIME values, for which FileTimeOf converts. Like the marks set below it acts on an
// existing node and ignores a missing one, so the file has to be made first.
void SetFileTimes(const std::string& path, std::uint64_t creation, std::uint64_t lastWrite) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) {
        node->creation = creation;
        node->lastWrite = lastWrite;
    }
}

std::uint64_t CreationTime(const std::string& path) {
    Lock lock(MachineMutex());
    const Node* node = FindByText(path);
    return node == nullptr ? 0 : node->creation;
}

std::uint64_t LastWriteTime(const std::string& path) {
    Lock lock(MachineMutex());
    const Node* node = FindByText(path);
    return node == nullptr ? 0 : node->lastWrite;
}

// Sorted by lowercase path, with folders and roots included and each shown in the spelling it was
// created with.
std::vector<std::string> ListTree() {
    Lock lock(MachineMutex());
    std::vector<std::string> paths;
    for (const auto& [key, node] : TheMachine().nodes) paths.push_back(node.spelling);
    return paths;
}

void DenyAccess(const std::string& path, bool denied) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->denied = denied;
}

void HoldOpenWithoutDeleteSharing(const std::string& path, bool held) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->heldWithoutDeleteSharing = held;
}

void MarkLoadableModule(const std::string& path, bool loadable) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->loadable = loadable;
}

// Set strings before the module is loaded, as LoadImageResources copies them at that moment. The
// file must also be marked loadable for the load to succeed.
void SetStringResource(const std::string& path, std::uint32_t id, const std::u16string& text) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->strings[id] = text;
}

int LoadedModuleCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().modules.size());
}

void SetRegistryValue(const std::string& subKey, const std::string& name,
                      const std::vector<std::uint8_t>& data) {
    Lock lock(MachineMutex());
    const std::string key = RegistryKeyName(subKey);
    MakeRegistryKey(key);
    TheMachine().registry[key][Lower(name)] = data;
}

void SetRegistryText(const std::string& subKey, const std::string& name, const std::u16string& text) {
    // The units as given, little-endian: a terminator is stored only when `text` holds one.
    std::vector<std::uint8_t> data;
    for (const char16_t unit : text) {
        // Low byte first: U+20AC is stored as AC 20.
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    SetRegistryValue(subKey, name, data);
}

// Uses find rather than indexing, so looking does not create the key. No value means that key or
// name is missing; a stored empty value comes back as an empty vector.
std::optional<std::vector<std::uint8_t>> RegistryValue(const std::string& subKey, const std::string& name) {
    Lock lock(MachineMutex());
    const auto& registry = TheMachine().registry;
    const auto key = registry.find(RegistryKeyName(subKey));
    if (key == registry.end()) return std::nullopt;
    const auto value = key->second.find(Lower(name));
    if (value == key->second.end()) return std::nullopt;
    return value->second;
}

bool RegistryKeyExists(const std::string& subKey) {
    Lock lock(MachineMutex());
    return TheMachine().registry.count(RegistryKeyName(subKey)) == 1;
}

int OpenRegistryKeyCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().registryHandles.size());
}

// Refers to the machine's own list, in the order of the starts; it grows with later starts and
// Reset() empties it.
const std::vector<ProcessStart>& ProcessStarts() {
    Lock lock(MachineMutex());
    return TheMachine().processStarts;
}

int HeldLockCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().locks.size());
}

// Replaces an earlier setting for the operation. A positive count fails that many calls, a
// negative one fails them until changed, and 0 cancels.
void Fail(Op op, std::uint32_t error, int count) {
    Lock lock(MachineMutex());
    TheMachine().failures[op] = Failure{error, count};
}

// The action runs once, at the start of the next call of `op` and before the injected failure is
// looked up. Several actions run in the order they were added.
void Before(Op op, std::function<void()> action) {
    Lock lock(MachineMutex());
    TheMachine().hooks[op].push_back(std::move(action));
}

// Counts calls since the last Reset(), including those that an injected failure ended.
int CallCount(Op op) {
    Lock lock(MachineMutex());
    const auto found = TheMachine().calls.find(op);
    return found == TheMachine().calls.end() ? 0 : found->second;
}

}  // namespace sim
}  // namespace quorvel

// The machine starts in its initial state, so code that runs before any test's Reset() (static
// initialisers of a test program) meets the same world.
namespace {
const bool kMachineReady = (quorvel::sim::Reset(), true);
}

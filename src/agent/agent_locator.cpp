#include "agent/agent_locator.h"

#include <algorithm>

#include "agent/agent_path_cache.h"
#include "build_config.h"
#include "util/file_errors.h"
#include "util/file_system.h"
#include "util/path_root.h"
#include "util/platform.h"

namespace quorvel {
namespace {

namespace pf = platform;

constexpr const pf::WideChar* kAgentFileName = u"Quorvel.exe";
constexpr std::uint32_t kMakerStringId = 103;

// Opens the candidate and, when it opened, makes the maker check.
// The one path is what is opened, checked and, held, started.
AgentCandidate Examine(const Path& path) {
    AgentCandidate candidate;
    candidate.path = path;
    // A path beyond the limit can't be mapped to be checked, nor started (nor, without long-path
    // support, even opened): the candidate is not found, and no less genuine for that.
    if (path.Length() >= pf::kMaxPath) {
        candidate.state = CandidateState::TooLong;
        return candidate;
    }
    if (!pf::CanOpenForReading(path.c_str(), candidate.openError)) {
        // Only an absence error says the candidate is not there at all; any other failure (a folder of
        // that name, a drive not ready, ...) leaves a file that may open next time.
        candidate.state = IsAbsenceError(candidate.openError) ? CandidateState::Absent : CandidateState::CannotOpen;
        return candidate;
    }
    candidate.openError = 0;
    const MakerCheck check = InspectAgentMaker(candidate.path);
    candidate.state = check.state;
    candidate.makerText = check.text;
    return candidate;
}

bool Opened(const AgentCandidate& candidate) {
    return candidate.state != CandidateState::Absent && candidate.state != CandidateState::TooLong &&
           candidate.state != CandidateState::CannotOpen;
}

bool Opened(const std::optional<AgentCandidate>& candidate) {
    return candidate && Opened(*candidate);
}

ResultCode ResultFor(const AgentCandidate* picked) {
    return picked == nullptr ? AgentNotFound : picked->Usable() ? Success : AgentRejected;
}

}  // namespace

bool AgentCandidate::Usable() const {
    return state == CandidateState::Genuine && (!unelevated || unelevated->Trusted());
}

const AgentCandidate* AgentSearch::Picked() const {
    if (Opened(beside)) return &*beside;
    if (valueConsulted && Opened(registered)) return &*registered;
    return nullptr;
}

std::optional<AgentCandidate> RegisteredCandidate(const AgentValue& value) {
    if (!value.Read() || !IsAbsoluteFolder(value.folder)) return std::nullopt;
    const Path registered(value.folder + kAgentFileName);
    AgentCandidate candidate = Examine(registered);
    // The host's own folder is trusted as the host is; the registry and what it names may be the
    // work of the user's unelevated programs.
    if (Opened(candidate) && RunsElevatedOverSplitToken()) {
        const UnelevatedChange change = CheckUnelevatedChange(registered);
        // What passed is what is checked for its maker, held and started: the file by its full
        // path, as Windows resolves the value.
        if (change.Trusted()) {
            candidate.path = change.checkedPath;
            const MakerCheck check = InspectAgentMaker(candidate.path);
            candidate.state = check.state;
            candidate.makerText = check.text;
        }
        candidate.unelevated = change;
    }
    return candidate;
}

AgentSearch SearchAgent(const std::optional<Path>& hostExecutable) {
    AgentSearch search;
    if (hostExecutable) search.beside = Examine(BesideExecutable(*hostExecutable, kAgentFileName));
    // The registry is not read at all once an agent opened beside the host.
    search.valueConsulted = !Opened(search.beside);
    if (!search.valueConsulted) {
        search.result = ResultFor(&*search.beside);
        return search;
    }
    search.value = ReadAgentValue();
    search.registered = RegisteredCandidate(search.value);
    if (search.value.Read() && !IsAbsoluteFolder(search.value.folder)) search.forget = ForgetReason::NotAbsolute;
    // A scanner or an installer holding the agent for a moment must not cost its registration.
    if (search.registered && search.registered->state == CandidateState::Absent) search.forget = ForgetReason::CandidateAbsent;
    search.result = ResultFor(search.Picked());
    return search;
}

Path AgentBesideHost() {
    const std::optional<Path> host = HostExecutable();
    return host ? BesideExecutable(*host, kAgentFileName) : Path();
}

ResultCode LocateAgent() {
    // Without the host's name there is no candidate beside it.
    const AgentSearch search = SearchAgent(HostExecutable());
    if (search.forget != ForgetReason::None) ForgetAgentFolder(search.value);
    // The path is held, or let go, only when a candidate was checked.
    if (const AgentCandidate* picked = search.Picked()) {
        HoldAgentPath(search.result == Success ? picked->path : Path());
    }
    return search.result;
}

// Only a drive path ("C:\...") or a network path ("\\host\...") names a folder on its own;
// anything else would be resolved against whatever folder the host happens to be in. Windows
// takes "/" for "\" in both ("C:/Tools/", "//host/share/").
bool IsAbsoluteFolder(const WideString& folder) {
    const auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    const PathRoot root = ParsePathRoot(folder);
    if (root.kind == PathRoot::Kind::Drive && root.prefix == 0) {
        return isLetter(folder[0]) && folder.size() > 2 && IsPathSeparator(folder[2]);
    }
    // A network host, or anything behind "\\?\" or "\\.\".
    return root.prefix != 0 || (root.kind == PathRoot::Kind::Network && root.hostEnd > 2);
}

AgentValue ReadAgentValue() {
    AgentValue value;
    pf::RegistryKey root = nullptr;
    if ((value.status = pf::OpenCurrentUserKey(pf::kKeyQueryValue, root)) != 0) return value;
    pf::RegistryKey key = nullptr;
    value.status = pf::OpenRegistryKey(root, kAgentUsageKey, pf::kKeyQueryValue, key);
    pf::CloseRegistryKey(root);
    if (value.status != 0) return value;

    // Aligned for reading as UTF-16.
    char16_t data[kAgentValueBytes / sizeof(char16_t)] = {};
    std::uint32_t size = kAgentValueBytes;
    value.status = pf::QueryRegistryValue(key, kAgentValueName, reinterpret_cast<std::uint8_t*>(data), size, &value.type);
    pf::CloseRegistryKey(key);
    value.size = size;
    if (value.status != 0) return value;

    // Up to the first NUL, never beyond the reported length; an odd trailing byte is dropped.
    const std::size_t bytes = std::min<std::size_t>(size, kAgentValueBytes);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(data);
    value.data.assign(raw, raw + bytes);
    const std::size_t units = bytes / sizeof(char16_t);
    std::size_t length = 0;
    while (length < units && data[length] != u'\0') ++length;
    value.folder.assign(data, length);
    return value;
}

bool ForgetAgentFolder(const AgentValue& read) {
    pf::RegistryKey root = nullptr;
    if (pf::OpenCurrentUserKey(pf::kKeyQueryValue, root) != 0) return false;
    pf::RegistryKey key = nullptr;
    if (pf::OpenRegistryKey(root, kAgentUsageKey, pf::kKeyAllAccess, key) != 0 &&
        pf::CreateRegistryKey(root, kAgentUsageKey, key) != 0) {
        pf::CloseRegistryKey(root);
        return false;
    }
    pf::CloseRegistryKey(root);
    std::uint8_t data[kAgentValueBytes] = {};
    std::uint32_t size = kAgentValueBytes;
    std::uint32_t type = 0;
    const bool unchanged = read.Read() && pf::QueryRegistryValue(key, kAgentValueName, data, size, &type) == 0 &&
                           type == read.type && size == read.size &&
                           std::equal(read.data.begin(), read.data.end(), data);
    if (unchanged) pf::DeleteRegistryValue(key, kAgentValueName);
    pf::CloseRegistryKey(key);
    return true;
}

MakerCheck InspectAgentMaker(const Path& path) {
    MakerCheck check;
    if (path.Empty() || path.Broken()) return check;
    // Mapped as an image resource only: none of the candidate's code, nor that of the DLLs it
    // imports, runs in the host before the candidate has passed the check.
    const pf::ModuleHandle module = pf::LoadImageResources(path.c_str());
    if (module == nullptr) return check;

    pf::WideChar text[pf::kMaxPath] = {};
    const int length = pf::LoadStringResource(module, kMakerStringId, text, pf::kMaxPath);
    pf::FreeImageResources(module);
    if (length <= 0) {
        check.state = CandidateState::NoMakerString;
        return check;
    }
    check.text.assign(text, static_cast<std::size_t>(length));
    check.state = check.text == QUORVEL_MAKER_TAG ? CandidateState::Genuine : CandidateState::WrongMaker;
    return check;
}

ResultCode CheckAgentMaker(const Path& path) {
    return InspectAgentMaker(path).state == CandidateState::Genuine ? Success : AgentRejected;
}

}  // namespace quorvel

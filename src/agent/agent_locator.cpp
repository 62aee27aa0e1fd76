#include "agent/agent_locator.h"

#include <algorithm>

#include "agent/agent_path_cache.h"
#include "build_config.h"
#include "util/platform.h"

namespace quorvel {
namespace {

namespace pf = platform;

constexpr const pf::WideChar* kUsageKey = u"Software\\Norvane\\CommonFiles\\Usage";
constexpr const pf::WideChar* kAgentValue = u"Agent";
constexpr const pf::WideChar* kAgentFileName = u"Quorvel.exe";
constexpr std::uint32_t kMakerStringId = 103;
constexpr std::uint32_t kAgentValueBytes = 1024;

// The host executable's folder followed by "\Quorvel.exe"; nothing when the module name can't
// be had (or didn't fit: a cut-off name would point at some other file).
bool HostFolderCandidate(WideString& candidate) {
    pf::WideChar buffer[pf::kMaxPath] = {};
    const std::uint32_t length = pf::HostModuleFileName(buffer, pf::kMaxPath);
    if (length == 0 || length >= pf::kMaxPath) return false;
    candidate.assign(buffer, length);
    const std::size_t slash = candidate.rfind(u'\\');
    if (slash != WideString::npos) candidate.resize(slash);
    candidate += u"\\";
    candidate += kAgentFileName;
    return true;
}

// Only a drive path ("C:\...") or a network path ("\\host\...") names a folder on its own;
// anything else would be resolved against whatever folder the host happens to be in. Windows
// takes "/" for "\" in both ("C:/Tools/", "//host/share/").
bool IsAbsoluteFolder(const WideString& folder) {
    const auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    const auto isSeparator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (folder.size() < 3) return false;
    if (isLetter(folder[0]) && folder[1] == u':' && isSeparator(folder[2])) return true;
    return isSeparator(folder[0]) && isSeparator(folder[1]) && !isSeparator(folder[2]);
}

// The errors of an open that say the candidate is not there at all: no such file, no such folder,
// drive or share on its way, or no name a file can have. Anything else (another process holding
// the file without sharing, access denied, a folder of that name, a drive not ready) leaves a
// file that may open next time.
bool IsAbsent(std::uint32_t openError) {
    switch (openError) {
        case pf::kErrorFileNotFound:
        case pf::kErrorPathNotFound:
        case pf::kErrorInvalidDrive:
        case pf::kErrorBadNetPath:
        case pf::kErrorBadNetName:
        case pf::kErrorInvalidName:
        case pf::kErrorBadPathname:
        case pf::kErrorFilenameTooLong:
            return true;
        default:
            return false;
    }
}

ResultCode CheckAndCache(const WideString& candidate) {
    const std::string path = Utf8FromWide(candidate);
    const ResultCode checked = CheckAgentMaker(path);
    HoldAgentPath(checked == Success ? path : std::string());
    return checked;
}

}  // namespace

ResultCode LocateAgent() {
    WideString candidate;
    std::uint32_t openError = 0;
    if (HostFolderCandidate(candidate) && pf::CanOpenForReading(candidate.c_str(), openError)) {
        return CheckAndCache(candidate);  // the registry is not read at all
    }

    WideString folder;
    if (!ReadAgentFolder(folder)) return AgentNotFound;
    candidate = folder + kAgentFileName;
    if (!IsAbsoluteFolder(folder)) {
        ForgetAgentFolder();
        return AgentNotFound;
    }
    if (pf::CanOpenForReading(candidate.c_str(), openError)) return CheckAndCache(candidate);
    // A scanner or an installer holding the agent for a moment must not cost its registration.
    if (IsAbsent(openError)) ForgetAgentFolder();
    return AgentNotFound;
}

bool ReadAgentFolder(WideString& folder) {
    pf::RegistryKey root = nullptr;
    if (pf::OpenCurrentUserKey(pf::kKeyQueryValue, root) != 0) return false;
    pf::RegistryKey key = nullptr;
    const long opened = pf::OpenRegistryKey(root, kUsageKey, pf::kKeyQueryValue, key);
    pf::CloseRegistryKey(root);
    if (opened != 0) return false;

    // Aligned for reading as UTF-16; the value's type is not asked for.
    char16_t data[kAgentValueBytes / sizeof(char16_t)] = {};
    std::uint32_t size = kAgentValueBytes;
    const long queried =
        pf::QueryRegistryValue(key, kAgentValue, reinterpret_cast<std::uint8_t*>(data), size);
    pf::CloseRegistryKey(key);
    if (queried != 0) return false;

    // Up to the first NUL, never beyond the reported length; an odd trailing byte is dropped.
    const std::size_t units = std::min<std::size_t>(size, kAgentValueBytes) / sizeof(char16_t);
    std::size_t length = 0;
    while (length < units && data[length] != u'\0') ++length;
    folder.assign(data, length);
    return true;
}

bool ForgetAgentFolder() {
    pf::RegistryKey root = nullptr;
    if (pf::OpenCurrentUserKey(pf::kKeyQueryValue, root) != 0) return false;
    pf::RegistryKey key = nullptr;
    if (pf::OpenRegistryKey(root, kUsageKey, pf::kKeyAllAccess, key) != 0 &&
        pf::CreateRegistryKey(root, kUsageKey, key) != 0) {
        pf::CloseRegistryKey(root);
        return false;
    }
    pf::CloseRegistryKey(root);
    pf::DeleteRegistryValue(key, kAgentValue);
    pf::CloseRegistryKey(key);
    return true;
}

ResultCode CheckAgentMaker(const std::string& path) {
    const WideString widePath = WideFromUtf8(path);
    if (widePath.empty()) return AgentRejected;
    // Mapped as an image resource only: none of the candidate's code, nor that of the DLLs it
    // imports, runs in the host before the candidate has passed the check.
    const pf::ModuleHandle module = pf::LoadImageResources(widePath.c_str());
    if (module == nullptr) return AgentRejected;

    pf::WideChar text[pf::kMaxPath] = {};
    const int length = pf::LoadStringResource(module, kMakerStringId, text, pf::kMaxPath);
    const ResultCode result =
        length > 0 && WideString(text, static_cast<std::size_t>(length)) == QUORVEL_MAKER_TAG
            ? Success
            : AgentRejected;
    pf::FreeModule(module);
    return result;
}

}  // namespace quorvel

// The simulated process token and the file security the locator asks about: the elevation type,
// the linked token, and per file or folder what AccessCheck grants that token.
#include "sim/machine.h"

namespace quorvel {
namespace simwin {
namespace {

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNoSuchLogonSession = 1312;  // no linked token

}  // namespace
}  // namespace simwin

using namespace simwin;

namespace platform {

bool QueryProcessElevationType(ElevationType& type, std::uint32_t& /*lastError*/) {
    Lock lock(MachineMutex());
    type = TheMachine().elevation;
    return true;
}

AccessToken OpenLinkedToken(std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (!TheMachine().linkedToken) {
        lastError = kErrorNoSuchLogonSession;
        return nullptr;
    }
    void* token = NewHandle();
    TheMachine().openTokens.insert(HandleValue(token));
    return token;
}

void CloseAccessToken(AccessToken token) {
    Lock lock(MachineMutex());
    TheMachine().openTokens.erase(HandleValue(token));
}

bool CheckFileAccess(AccessToken token, const WideChar* path, std::uint32_t desiredAccess, std::uint32_t& granted,
                     std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    const Path resolved = ResolveWide(path);
    const Node* node = Find(resolved);
    if (node == nullptr || node->descriptorError != 0) {
        lastError = node == nullptr ? MissingError(resolved) : node->descriptorError;
        return false;
    }
    if (TheMachine().openTokens.count(HandleValue(token)) == 0) {
        lastError = kErrorInvalidHandle;
        return false;
    }
    // MAXIMUM_ALLOWED asks for whatever is granted; other rights are granted all together or not at all.
    const std::uint32_t wanted = desiredAccess & ~kMaximumAllowed;
    const bool maximum = (desiredAccess & kMaximumAllowed) != 0;
    const bool all = (node->unelevatedAccess & wanted) == wanted;
    granted = !all ? 0 : maximum ? node->unelevatedAccess : wanted;
    return true;
}

}  // namespace platform

namespace sim {

void SetElevation(Elevation type, bool linkedToken) {
    Lock lock(MachineMutex());
    TheMachine().elevation = static_cast<platform::ElevationType>(type);
    TheMachine().linkedToken = linkedToken;
}

void SetUnelevatedAccess(const std::string& path, std::uint32_t granted) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->unelevatedAccess = granted;
}

void FailSecurityDescriptor(const std::string& path, std::uint32_t error) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->descriptorError = error;
}

int OpenTokenCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().openTokens.size());
}

}  // namespace sim
}  // namespace quorvel

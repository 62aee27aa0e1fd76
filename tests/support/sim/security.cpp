// The simulated process token and the file security the locator asks about: the elevation type,
// the linked token, and per file or folder its owner and what AccessCheck grants that token.
#include "sim/machine.h"

namespace quorvel {
namespace simwin {
namespace {

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNoSuchLogonSession = 1312;  // no linked token
constexpr std::uint32_t kOwnerImplicitRights = 0x00020000 | 0x00040000;  // READ_CONTROL, WRITE_DAC

// What AccessCheck grants the unelevated half. It runs as the user: on what the user owns, the
// owner's implicit rights come on top, unless an OWNER RIGHTS entry replaces them; a folder where
// the user may create no files grants no FILE_ADD_FILE. Generic rights, asked or granted, count
// as the file rights they map to. MAXIMUM_ALLOWED asks for whatever is granted; other rights are
// granted all together or not at all.
std::uint32_t Grant(const Node& node, std::uint32_t desiredAccess) {
    std::uint32_t access = FileRights(node.unelevatedAccess);
    if (node.owner == sim::Owner::User && !node.ownerRightsEntry) access |= kOwnerImplicitRights;
    if (node.folder && node.noNewFiles) access &= ~kWriteData;
    const std::uint32_t wanted = FileRights(desiredAccess & ~platform::kMaximumAllowed);
    const bool maximum = (desiredAccess & platform::kMaximumAllowed) != 0;
    if ((access & wanted) != wanted) return 0;
    return maximum ? access : wanted;
}

// The node whose security descriptor GetSecurityInfo reads through a handle: null with the
// error when the handle is none of this process's, lacks READ_CONTROL, or the read fails.
const Node* DescriptorOf(platform::FileHandle object, std::uint32_t& lastError) {
    const auto handle = TheMachine().files.find(HandleValue(object));
    const Node* node = handle == TheMachine().files.end() ? nullptr : Find(handle->second.key);
    lastError = node == nullptr                                       ? kErrorInvalidHandle
                : !(handle->second.access & platform::kReadControl) ? platform::kErrorAccessDenied
                                                                      : node->descriptorError;
    return lastError == 0 ? node : nullptr;
}

}  // namespace

std::uint32_t FileRights(std::uint32_t access) {
    constexpr std::uint32_t kGenericExecute = 0x20000000u, kGenericAll = 0x10000000u;
    constexpr std::uint32_t kFileGenericExecute = 0x001200A0u;
    std::uint32_t rights = access & ~(platform::kGenericRead | platform::kGenericWrite | kGenericExecute | kGenericAll);
    if (access & platform::kGenericRead) rights |= platform::kFileGenericRead;
    if (access & platform::kGenericWrite) rights |= platform::kFileGenericWrite;
    if (access & kGenericExecute) rights |= kFileGenericExecute;
    if (access & kGenericAll) rights |= sim::kAllFileAccess;
    return rights;
}

}  // namespace simwin

using namespace simwin;

namespace platform {

bool QueryProcessElevationType(ElevationType& type, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::ElevationType, lastError)) return false;
    type = TheMachine().elevation;
    return true;
}

AccessToken OpenLinkedToken(std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::LinkedToken, lastError)) return nullptr;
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
    if (Gone(sim::Op::CloseToken)) return;
    TheMachine().openTokens.erase(HandleValue(token));
}

// The simulated machine makes a token per call and keeps none.
void ReleaseKeptToken() {}

bool CheckObjectAccess(AccessToken token, FileHandle object, std::uint32_t desiredAccess, std::uint32_t& granted,
                       std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::ObjectAccess, lastError)) return false;
    const Node* node = DescriptorOf(object, lastError);
    if (node == nullptr) return false;
    if (TheMachine().openTokens.count(HandleValue(token)) == 0) {
        lastError = kErrorInvalidHandle;
        return false;
    }
    granted = Grant(*node, desiredAccess);
    return true;
}

bool QueryObjectOwner(FileHandle object, OwnerKind& owner, std::uint32_t& lastError) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::ObjectOwner, lastError)) return false;
    const Node* node = DescriptorOf(object, lastError);
    if (node == nullptr) return false;
    switch (node->owner) {
        case sim::Owner::Administrators: owner = OwnerKind::Administrators; break;
        case sim::Owner::System: owner = OwnerKind::System; break;
        case sim::Owner::TrustedInstaller: owner = OwnerKind::TrustedInstaller; break;
        case sim::Owner::User:
        case sim::Owner::OtherUser: owner = OwnerKind::Other; break;
    }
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

void SetOwner(const std::string& path, Owner owner) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->owner = owner;
}

void SetOwnerRightsEntry(const std::string& path, bool present) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->ownerRightsEntry = present;
}

int OpenTokenCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().openTokens.size());
}

}  // namespace sim
}  // namespace quorvel

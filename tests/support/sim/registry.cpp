// The simulated current-user registry: keys and value names compared without ASCII case.
#include "sim/machine.h"

#include <optional>

namespace quorvel {
namespace simwin {

namespace {

std::string RegistryKeyName(std::string text) {
    while (!text.empty() && text.front() == '\\') text.erase(text.begin());
    while (!text.empty() && text.back() == '\\') text.pop_back();
    return Lower(text);
}

std::string JoinKey(const std::string& parent, const std::string& sub) {
    const std::string child = RegistryKeyName(sub);
    if (parent.empty()) return child;
    return child.empty() ? parent : parent + "\\" + child;
}

void MakeRegistryKey(const std::string& key) {
    auto& registry = TheMachine().registry;
    for (std::size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1)) {
        registry[key.substr(0, at)];
    }
    registry[key];
}

RegistryHandle* FindRegistryHandle(void* key) {
    auto& handles = TheMachine().registryHandles;
    auto found = handles.find(HandleValue(key));
    return found == handles.end() ? nullptr : &found->second;
}

void* OpenRegistryHandle(const std::string& key, std::uint32_t access) {
    void* handle = NewHandle();
    TheMachine().registryHandles[HandleValue(handle)] = RegistryHandle{key, access};
    return handle;
}

constexpr std::uint32_t kKeySetValue = 0x0002;

constexpr long kErrorInvalidHandle = 6;
constexpr long kErrorMoreData = 234;

}  // namespace

}  // namespace simwin

using namespace simwin;

namespace platform {

long OpenCurrentUserKey(std::uint32_t access, RegistryKey& root) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::OpenCurrentUser, error)) return static_cast<long>(error);
    root = OpenRegistryHandle("", access);
    return 0;
}

long OpenRegistryKey(RegistryKey parent, const WideChar* subKey, std::uint32_t access, RegistryKey& key) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::OpenKey, error)) return static_cast<long>(error);
    const RegistryHandle* base = FindRegistryHandle(parent);
    if (base == nullptr) return kErrorInvalidHandle;
    const std::string name = JoinKey(base->key, Narrow(subKey));
    if (TheMachine().registry.count(name) == 0) return kErrorFileNotFound;
    key = OpenRegistryHandle(name, access);
    return 0;
}

long CreateRegistryKey(RegistryKey parent, const WideChar* subKey, RegistryKey& key) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::CreateKey, error)) return static_cast<long>(error);
    const RegistryHandle* base = FindRegistryHandle(parent);
    if (base == nullptr) return kErrorInvalidHandle;
    const std::string name = JoinKey(base->key, Narrow(subKey));
    MakeRegistryKey(name);
    key = OpenRegistryHandle(name, kKeyAllAccess);
    return 0;
}

long QueryRegistryValue(RegistryKey key, const WideChar* name, std::uint8_t* data, std::uint32_t& size,
                        std::uint32_t* type) {
    Lock lock(MachineMutex());
    std::uint32_t error = 0;
    if (Failing(sim::Op::QueryValue, error)) return static_cast<long>(error);
    const RegistryHandle* handle = FindRegistryHandle(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if ((handle->access & kKeyQueryValue) == 0) return kErrorAccessDenied;
    const auto& values = TheMachine().registry[handle->key];
    const auto found = values.find(Lower(Narrow(name)));
    if (found == values.end()) return kErrorFileNotFound;
    const auto& value = found->second;
    if (type != nullptr) {
        const auto& types = TheMachine().registryTypes[handle->key];
        const auto typed = types.find(found->first);
        *type = typed == types.end() ? 1 : typed->second;
    }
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
    if (Failing(sim::Op::DeleteValue, error)) return static_cast<long>(error);
    const RegistryHandle* handle = FindRegistryHandle(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if ((handle->access & kKeySetValue) == 0) return kErrorAccessDenied;
    TheMachine().registryTypes[handle->key].erase(Lower(Narrow(name)));
    return TheMachine().registry[handle->key].erase(Lower(Narrow(name))) == 1 ? kErrorSuccess : kErrorFileNotFound;
}

void CloseRegistryKey(RegistryKey key) {
    Lock lock(MachineMutex());
    if (Gone(sim::Op::CloseKey)) return;
    TheMachine().registryHandles.erase(HandleValue(key));
}

}  // namespace platform

namespace sim {

void SetRegistryValue(const std::string& subKey, const std::string& name,
                      const std::vector<std::uint8_t>& data, std::uint32_t type) {
    Lock lock(MachineMutex());
    const std::string key = RegistryKeyName(subKey);
    MakeRegistryKey(key);
    TheMachine().registry[key][Lower(name)] = data;
    TheMachine().registryTypes[key][Lower(name)] = type;
}

void SetRegistryText(const std::string& subKey, const std::string& name, const std::u16string& text) {
    // The units as given, little-endian: a terminator is stored only when `text` holds one.
    std::vector<std::uint8_t> data;
    for (const char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    SetRegistryValue(subKey, name, data);
}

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

}  // namespace sim
}  // namespace quorvel

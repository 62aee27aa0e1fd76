// The simulated host executable, other modules' string resources, and process starts.
#include "sim/machine.h"

#include <algorithm>

namespace quorvel {
using namespace simwin;

namespace platform {

std::uint32_t HostModuleFileName(WideChar* buffer, std::uint32_t size) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::HostModuleFileName) || buffer == nullptr || size == 0) return 0;
    // Like GetModuleFileNameW: a name that does not fit is cut, terminated, and `size` returned.
    const std::u16string name = Widen(TheMachine().hostExecutable);
    const std::size_t copied = std::min<std::size_t>(name.size(), size - 1);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(copied), buffer);
    buffer[copied] = 0;
    return name.size() < size ? static_cast<std::uint32_t>(name.size()) : size;
}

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

void FreeImageResources(ModuleHandle module) {
    Lock lock(MachineMutex());
    if (Gone(sim::Op::FreeModule)) return;
    TheMachine().modules.erase(HandleValue(module));
}

bool StartProcessWithoutWindow(WideChar* commandLine) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::CreateProcess) || commandLine == nullptr) return false;
    const std::u16string line(commandLine, WideLength(commandLine));
    // The image: the first path of the command line, in quotes or up to a blank.
    std::u16string image = line;
    if (!image.empty() && image.front() == u'"') {
        image = image.substr(1, image.find(u'"', 1) == std::u16string::npos ? std::u16string::npos : image.find(u'"', 1) - 1);
    } else {
        image = image.substr(0, image.find(u' '));
    }
    const Path resolved = ResolveWide(image.c_str());
    bool held = false;
    for (const auto& [value, handle] : TheMachine().files) {
        const bool shares = (handle.share & (platform::kShareWrite | platform::kShareDelete)) != 0;
        if (resolved.error == 0 && handle.key == resolved.Key() && !shares) held = true;
    }
    TheMachine().processStarts.push_back({line, held});
    return true;
}

}  // namespace platform

namespace sim {

void SetHostExecutable(const std::string& path) {
    Lock lock(MachineMutex());
    Settle();
    TheMachine().hostExecutable = path;
    // A running executable always sits in an existing folder.
    if (!HostFolderOf(path).empty() && FindByText(HostFolderOf(path)) == nullptr) {
        MakeFolderUnlocked(HostFolderOf(path));
    }
}

void MarkLoadableModule(const std::string& path, bool loadable) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->loadable = loadable;
}

void SetStringResource(const std::string& path, std::uint32_t id, const std::u16string& text) {
    Lock lock(MachineMutex());
    if (Node* node = FindByText(path)) node->strings[id] = text;
}

int LoadedModuleCount() {
    Lock lock(MachineMutex());
    return static_cast<int>(TheMachine().modules.size());
}

const std::vector<ProcessStart>& ProcessStarts() {
    Lock lock(MachineMutex());
    return TheMachine().processStarts;
}

}  // namespace sim
}  // namespace quorvel

#include "support/standard_holder.h"

#include <windows.h>

namespace quorvel::test {
namespace {

std::string LineName() {
    static std::atomic<int> holders{0};
    return "standard-holder-" + std::to_string(holders++);
}

}  // namespace

StandardHolder::StandardHolder(const Host& host, Holds what, const std::string& name) : line_(LineName()) {
    const std::string hold = (what == Holds::Mutex ? "hold-mutex:" : "hold-file:") + Escape(name);
    thread_ = std::thread([this, host, hold] {
        RunHost(host, {hold, line_.Command(), "let-go"});
        ended_ = true;
    });
    // A hold that fails ends the holder before the line.
    holding_ = line_.WaitFor(1, [this] { return ended_ ? 1 : 0; }) == 1;
}

StandardHolder::~StandardHolder() {
    LetGo();
}

void StandardHolder::LetGo() {
    line_.Release();
    if (thread_.joinable()) thread_.join();
    holding_ = false;
}

int HandlesOnMutex(const std::wstring& name) {
    // OBJECT_BASIC_INFORMATION, whose layout winternl.h leaves out.
    struct BasicInformation {
        ULONG attributes;
        ACCESS_MASK grantedAccess;
        ULONG handleCount;
        ULONG pointerCount;
        ULONG reserved[10];
    };
    using QueryObject = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (mutex == nullptr) return -1;
    BasicInformation information{};
    const bool asked = query != nullptr && query(mutex, 0, &information, sizeof information, nullptr) == 0;
    CloseHandle(mutex);
    return asked ? static_cast<int>(information.handleCount) - 1 : -1;
}

}  // namespace quorvel::test

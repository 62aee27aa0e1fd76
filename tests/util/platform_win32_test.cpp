// What only real Windows can show about the platform layer: the named lock.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "util/platform.h"

namespace quorvel {
namespace {

const char16_t* U(const std::wstring& text) {
    return reinterpret_cast<const char16_t*>(text.c_str());
}

TEST(PlatformWin32Lock, AbandonedCountsAsAcquiredAndAHeldLockTimesOut) {
    const std::wstring name = L"Local\\quorvel-platform-lock-" + std::to_wstring(GetCurrentProcessId());
    std::uint32_t error = 0;
    // A thread that ends while holding the lock abandons it.
    platform::NamedLock abandoned = platform::OpenNamedLock(U(name), nullptr, error);
    ASSERT_NE(abandoned, nullptr);
    std::thread([&] { EXPECT_TRUE(platform::WaitForNamedLock(abandoned, 1000)); }).join();
    platform::NamedLock lock = platform::OpenNamedLock(U(name), nullptr, error);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(platform::WaitForNamedLock(lock, 1000));

    // One handle, kept open, serves any thread; a held lock makes the others time out.
    bool acquired = true;
    std::thread([&] { acquired = platform::WaitForNamedLock(lock, 50); }).join();
    EXPECT_FALSE(acquired);

    platform::ReleaseNamedLock(lock);
    std::thread([&] {
        acquired = platform::WaitForNamedLock(lock, 1000);
        platform::ReleaseNamedLock(lock);
    }).join();
    EXPECT_TRUE(acquired);
    platform::CloseNamedLock(lock);
    platform::CloseNamedLock(abandoned);
}

}  // namespace
}  // namespace quorvel

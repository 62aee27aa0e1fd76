// What only real Windows can show about the platform layer: the settings write when another
// process holds the file, that no temporary file is ever left beside it, and the named lock.
#include <windows.h>
#undef FreeModule  // windows.h's macro would rewrite platform.h's function of that name

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "util/platform.h"

namespace quorvel {
namespace {

const char16_t* U(const std::wstring& text) {
    return reinterpret_cast<const char16_t*>(text.c_str());
}

class PlatformWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        folder_ = std::wstring(temp) + L"quorvel-platform-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        target_ = folder_ + L"\\Quorvel.cfg";
    }
    void TearDown() override {
        for (const std::wstring& name : Names()) {
            const std::wstring path = folder_ + L"\\" + name;
            if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
        }
        RemoveDirectoryW(folder_.c_str());
    }

    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Content() const {
        std::string bytes;
        platform::ReadWholeFile(U(target_), bytes);
        return bytes;
    }

    std::wstring folder_;
    std::wstring target_;
};

TEST_F(PlatformWin32, ReplacingLeavesOnlyTheTarget) {
    ASSERT_EQ(platform::WriteWholeFile(U(target_), "first, and longer"), platform::WriteResult::Replaced);
    ASSERT_EQ(platform::WriteWholeFile(U(target_), "second"), platform::WriteResult::Replaced);
    EXPECT_EQ(Content(), "second");
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"Quorvel.cfg"});
}

TEST_F(PlatformWin32, HeldTargetIsRewrittenInPlace) {
    ASSERT_EQ(platform::WriteWholeFile(U(target_), "old content, longer than the new"), platform::WriteResult::Replaced);
    // A reader as a C runtime stream opens it: shared for reading and writing, not deleting.
    HANDLE reader = CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::WriteWholeFile(U(target_), "new"), platform::WriteResult::RewrittenInPlace);
    // The reader's own handle sees the new content: the very file was rewritten and cut.
    char seen[64] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(reader, seen, sizeof seen, &read, nullptr));
    CloseHandle(reader);
    EXPECT_EQ(std::string(seen, read), "new");
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"Quorvel.cfg"});
}

TEST_F(PlatformWin32, FailedWritesChangeNothingAndLeaveNothing) {
    ASSERT_EQ(platform::WriteWholeFile(U(target_), "kept"), platform::WriteResult::Replaced);
    const std::wstring sub = folder_ + L"\\sub";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    EXPECT_EQ(platform::WriteWholeFile(U(sub), "x"), platform::WriteResult::Failed);
    EXPECT_EQ(platform::WriteWholeFile(U(folder_ + L"\\missing\\Quorvel.cfg"), "x"), platform::WriteResult::Failed);
    EXPECT_EQ(Content(), "kept");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Quorvel.cfg", L"sub"}));
}

TEST_F(PlatformWin32, WriteRemovesTemporariesThatKilledWritersLeft) {
    const auto make = [&](const std::wstring& name, DWORD share) {
        return CreateFileW((folder_ + L"\\" + name).c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    CloseHandle(make(L"Quorvel.cfg.4242.7.tmp", 0));  // left by a killed writer
    CloseHandle(make(L"Quorvel.cfg.bak.tmp", 0));     // not a name of ours
    CloseHandle(make(L"Other.cfg.4242.7.tmp", 0));
    // A writer still at work holds its file without delete sharing: it stays.
    HANDLE working = make(L"Quorvel.cfg.4243.1.tmp", 0);
    ASSERT_NE(working, INVALID_HANDLE_VALUE);

    EXPECT_EQ(platform::WriteWholeFile(U(target_), "[a]\nk=v\n"), platform::WriteResult::Replaced);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Other.cfg.4242.7.tmp", L"Quorvel.cfg", L"Quorvel.cfg.4243.1.tmp",
                                                  L"Quorvel.cfg.bak.tmp"}));
    CloseHandle(working);
}

TEST(PlatformWin32Lock, AbandonedCountsAsAcquiredAndAHeldLockTimesOut) {
    const std::wstring name = L"Local\\quorvel-platform-lock-" + std::to_wstring(GetCurrentProcessId());
    // A thread that ends while holding the lock abandons it.
    platform::NamedLock abandoned = platform::OpenNamedLock(U(name));
    ASSERT_NE(abandoned, nullptr);
    std::thread([&] { EXPECT_TRUE(platform::WaitForNamedLock(abandoned, 1000)); }).join();
    platform::NamedLock lock = platform::OpenNamedLock(U(name));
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

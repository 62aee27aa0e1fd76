// The whole-file read and save on the real platform layer, what only Windows can show: the read
// and write when another process holds the file, that no temporary file is ever left beside it,
// and a rewrite that can't cut the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "settings/whole_file.h"
#include "util/platform.h"

namespace quorvel {
namespace {

const char16_t* U(const std::wstring& text) {
    return reinterpret_cast<const char16_t*>(text.c_str());
}

// Stands in for Sleep among this program's imports while it lives, so that a test acts at the
// platform layer's waits between two attempts, and not at whatever moment a thread gets to run.
class WaitHook {
public:
    // `onWait(n)` runs at the n-th wait (from 1), before the wait itself.
    explicit WaitHook(std::function<void(int)> onWait) {
        action_ = std::move(onWait);
        waits_ = 0;
        milliseconds_ = 0;
        original_ = reinterpret_cast<SleepFunction>(
            reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "Sleep")));
        auto* image = reinterpret_cast<unsigned char*>(::GetModuleHandleW(nullptr));
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(image + imports.VirtualAddress);
             module->Name != 0; ++module) {
            for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(image + module->FirstThunk); slot->u1.Function != 0;
                 ++slot) {
                if (slot->u1.Function == reinterpret_cast<ULONG_PTR>(original_)) slots_.push_back(slot);
            }
        }
        Set(reinterpret_cast<ULONG_PTR>(&Wait));
    }
    ~WaitHook() { Set(reinterpret_cast<ULONG_PTR>(original_)); }
    bool Installed() const { return !slots_.empty(); }
    int Waits() const { return waits_; }
    DWORD Milliseconds() const { return milliseconds_; }

private:
    static void WINAPI Wait(DWORD milliseconds) {
        milliseconds_ += milliseconds;
        action_(++waits_);
        original_(milliseconds);
    }
    void Set(ULONG_PTR function) {
        for (IMAGE_THUNK_DATA* slot : slots_) {
            DWORD protection = 0;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
            slot->u1.Function = function;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
        }
    }

    static inline std::function<void(int)> action_;
    static inline int waits_ = 0;
    static inline DWORD milliseconds_ = 0;
    using SleepFunction = void(WINAPI*)(DWORD);
    static inline SleepFunction original_ = nullptr;
    std::vector<IMAGE_THUNK_DATA*> slots_;
};

class WholeFileWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // A folder of its own per test: a process removes a target's leftovers at its first write.
        static int tests = 0;
        folder_ = std::wstring(temp) + L"quorvel-platform-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(++tests);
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
        ReadWholeFile(U(target_), bytes);
        return bytes;
    }

    std::wstring folder_;
    std::wstring target_;
};

TEST_F(WholeFileWin32, ReplacingLeavesOnlyTheTarget) {
    ASSERT_EQ(WriteWholeFile(U(target_), "first, and longer"), WriteResult::Replaced);
    ASSERT_EQ(WriteWholeFile(U(target_), "second"), WriteResult::Replaced);
    EXPECT_EQ(Content(), "second");
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"Quorvel.cfg"});
}

TEST_F(WholeFileWin32, HeldTargetIsRewrittenInPlace) {
    ASSERT_EQ(WriteWholeFile(U(target_), "old content, longer than the new"), WriteResult::Replaced);
    // A reader as a C runtime stream opens it: shared for reading and writing, not deleting.
    HANDLE reader = CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteWholeFile(U(target_), "new"), WriteResult::RewrittenInPlace);
    // The reader's own handle sees the new content: the very file was rewritten and cut.
    char seen[64] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(reader, seen, sizeof seen, &read, nullptr));
    CloseHandle(reader);
    EXPECT_EQ(std::string(seen, read), "new");
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"Quorvel.cfg"});
}

// A holder that keeps everyone out, or keeps the file from being replaced, lets go at one of the
// waits between attempts; one that stays past the last attempt, about half a second of growing
// pauses, makes the read give up.
TEST_F(WholeFileWin32, ReadsAndMovesTryAgainWhileAnotherHandleHoldsTheFile) {
    constexpr int kWindow = kHeldFileAttempts;
    struct Case {
        const char* name;
        bool save;
        DWORD sharing;
        int letsGoAtWait;  // 0: holds on
        int waits;
        bool done;
    };
    const Case cases[] = {
        {"ReadLetsGoAtTheFirstWait", false, 0, 1, 1, true},
        {"ReadLetsGoAtTheLastWait", false, 0, kWindow - 1, kWindow - 1, true},
        {"ReadHeldOn", false, 0, 0, kWindow - 1, false},
        {"ReadAgainstAWriterSharingOnlyWriting", false, FILE_SHARE_WRITE, 2, 2, true},
        {"MoveLetsGoAtTheFirstWait", true, FILE_SHARE_READ | FILE_SHARE_WRITE, 1, 1, true},
        {"MoveLetsGoAtTheLastWait", true, FILE_SHARE_READ | FILE_SHARE_WRITE, kWindow - 1, kWindow - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WriteWholeFile(U(target_), "old"), WriteResult::Replaced);
        HANDLE holder = CreateFileW(target_.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        std::string bytes = "untouched";
        bool done = false;
        {
            WaitHook hook([&](int wait) {
                if (wait == c.letsGoAtWait) CloseHandle(std::exchange(holder, INVALID_HANDLE_VALUE));
            });
            ASSERT_TRUE(hook.Installed());
            done = c.save ? WriteWholeFile(U(target_), "new") == WriteResult::Replaced
                          : ReadWholeFile(U(target_), bytes) == ReadResult::Read;
            EXPECT_EQ(hook.Waits(), c.waits);
            if (c.waits == kWindow - 1) {
                EXPECT_EQ(hook.Milliseconds(), kHeldFilePausesMs);  // every pause
            }
        }
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        EXPECT_EQ(done, c.done);
        if (!c.save) {
            EXPECT_EQ(bytes, c.done ? "old" : "untouched");
        }
        EXPECT_EQ(Content(), c.save ? "new" : "old");
        EXPECT_EQ(Names(), std::vector<std::wstring>{L"Quorvel.cfg"});
    }
}

// A temporary file's name 11 or more characters longer than a target's of 250 exceeds the 255
// that one name may have: the file is written itself, and made there when missing.
TEST_F(WholeFileWin32, TargetWithoutRoomForTheTemporaryNameIsWrittenItself) {
    const std::wstring name(250, L'q');
    const std::wstring path = folder_ + L"\\" + name;
    for (const char* bytes : {"made", "rewritten"}) {
        EXPECT_EQ(WriteWholeFile(U(path), bytes), WriteResult::RewrittenInPlace) << bytes;
        std::string read;
        EXPECT_EQ(ReadWholeFile(U(path), read), ReadResult::Read);
        EXPECT_EQ(read, bytes);
        EXPECT_EQ(Names(), std::vector<std::wstring>{name});
    }
}

// Another process maps the file: a rewrite in place can't cut it to a shorter content. The old
// bytes are written back, so the file holds the old content, not the new followed by the old.
TEST_F(WholeFileWin32, RewriteThatCannotCutTheFileLeavesTheOldContent) {
    const std::string old = "[ulog]\r\nstatus=Disabled\r\n";
    ASSERT_EQ(WriteWholeFile(U(target_), old), WriteResult::Replaced);
    HANDLE holder = CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingW(holder, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(WriteWholeFile(U(target_), "[a]\r\n"), WriteResult::Failed);
    EXPECT_EQ(std::string(static_cast<const char*>(view), old.size()), old);
    EXPECT_EQ(Content(), old);
    // A longer content needs no cut and goes in.
    EXPECT_EQ(WriteWholeFile(U(target_), old + "[b]\r\n"), WriteResult::RewrittenInPlace);
    EXPECT_EQ(Content(), old + "[b]\r\n");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(holder);
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"Quorvel.cfg"});
}

TEST_F(WholeFileWin32, FailedWritesChangeNothingAndLeaveNothing) {
    ASSERT_EQ(WriteWholeFile(U(target_), "kept"), WriteResult::Replaced);
    const std::wstring sub = folder_ + L"\\sub";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    EXPECT_EQ(WriteWholeFile(U(sub), "x"), WriteResult::Failed);
    EXPECT_EQ(WriteWholeFile(U(folder_ + L"\\missing\\Quorvel.cfg"), "x"), WriteResult::Failed);
    EXPECT_EQ(Content(), "kept");
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Quorvel.cfg", L"sub"}));
}

TEST_F(WholeFileWin32, WriteRemovesTemporariesThatKilledWritersLeft) {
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

    EXPECT_EQ(WriteWholeFile(U(target_), "[a]\nk=v\n"), WriteResult::Replaced);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Other.cfg.4242.7.tmp", L"Quorvel.cfg", L"Quorvel.cfg.4243.1.tmp",
                                                  L"Quorvel.cfg.bak.tmp"}));
    CloseHandle(working);
}

}  // namespace
}  // namespace quorvel

// Load and Save on the real platform layer, in a scratch folder under %TEMP%.
#include "settings/settings_file.h"
#include "util/text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel {
namespace {

const std::string kOldBytes = "[ulog]\r\nstatus=Disabled\r\n";

class SettingsFileWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
        folder_ = std::wstring(temp) + L"quorvel-settings-\u00C4-" +
                  std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount());
        ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
        file_ = folder_ + L"\\Quorvel.cfg";
    }
    void TearDown() override { RemoveTree(folder_); }

    static void RemoveTree(const std::wstring& folder) {
        for (const std::wstring& name : List(folder)) {
            const std::wstring path = folder + L"\\" + name;
            if (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::DeleteFileW(path.c_str());
            }
        }
        ::RemoveDirectoryW(folder.c_str());
    }
    static std::vector<std::wstring> List(const std::wstring& folder) {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(name);
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string ReadThrough(HANDLE file) {
        std::string bytes(4096, '\0');
        DWORD read = 0;
        ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        if (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return "(unreadable)";
        bytes.resize(read);
        return bytes;
    }
    static std::string ReadBytes(const std::wstring& path) {
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "(missing)";
        std::string bytes = ReadThrough(file);
        ::CloseHandle(file);
        return bytes;
    }
    static void WriteBytes(const std::wstring& path, const std::string& bytes) {
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        ::CloseHandle(file);
    }
    static HANDLE Hold(const std::wstring& path, DWORD sharing) {
        return ::CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    static SettingsStore Changed() {
        SettingsStore store;
        store.SetValue("ulog", "status", "Active");
        store.SetValue("settings", "url", "https://collector.example/pellora");
        return store;
    }
    Path PathOf(const std::wstring& path) const {
        return Path(reinterpret_cast<const platform::WideChar*>(path.c_str()));
    }

    std::wstring folder_;
    std::wstring file_;
};

TEST_F(SettingsFileWin32, SaveReplacesTheFileAndLoadReadsItBack) {
    WriteBytes(file_, kOldBytes);
    EXPECT_EQ(Save(Changed(), PathOf(file_)), WriteResult::Replaced);
    EXPECT_EQ(ReadBytes(file_), FormatSettingsText(Changed()));
    EXPECT_EQ(List(folder_), std::vector<std::wstring>{L"Quorvel.cfg"});

    SettingsStore loaded;
    EXPECT_EQ(Load(loaded, PathOf(file_)), LoadOutcome::Loaded);
    EXPECT_EQ(loaded.Entries(), Changed().Entries());
}

TEST_F(SettingsFileWin32, LoadTellsMissingFromUnreadable) {
    SettingsStore store;
    EXPECT_EQ(Load(store, PathOf(folder_ + L"\\none.cfg")), LoadOutcome::Missing);
    EXPECT_EQ(Load(store, PathOf(folder_ + L"\\gone\\none.cfg")), LoadOutcome::Missing);
    EXPECT_EQ(Load(store, PathOf(folder_)), LoadOutcome::Unreadable);
    EXPECT_TRUE(store.Empty());
}

// Another process holds the file: whether the move is refused or goes through, the file named
// afterwards is whole and nothing else stays in the folder.
TEST_F(SettingsFileWin32, SaveWhileAnotherHandleHoldsTheFile) {
    struct Case {
        const char* name;
        DWORD sharing;
    };
    const Case cases[] = {
        {"without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"with delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const Case& c : cases) {
        WriteBytes(file_, kOldBytes);
        HANDLE held = Hold(file_, c.sharing);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_NE(Save(Changed(), PathOf(file_)), WriteResult::Failed) << c.name;
        EXPECT_EQ(ReadBytes(file_), FormatSettingsText(Changed())) << c.name;
        if (!(c.sharing & FILE_SHARE_DELETE)) {
            // No move could replace it, so the holder's file itself was rewritten.
            EXPECT_EQ(ReadThrough(held), FormatSettingsText(Changed())) << c.name;
        }
        ::CloseHandle(held);
        EXPECT_EQ(List(folder_), std::vector<std::wstring>{L"Quorvel.cfg"}) << c.name;
    }
}

TEST_F(SettingsFileWin32, SaveThatCannotWriteLeavesTheOldFileAlone) {
    WriteBytes(file_, kOldBytes);
    HANDLE held = Hold(file_, FILE_SHARE_READ);  // neither a move nor a rewrite gets through
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Save(Changed(), PathOf(file_)), WriteResult::Failed);
    ::CloseHandle(held);
    EXPECT_EQ(ReadBytes(file_), kOldBytes);
    EXPECT_EQ(List(folder_), std::vector<std::wstring>{L"Quorvel.cfg"});
}

TEST_F(SettingsFileWin32, SaveIntoAMissingFolderLeavesNothing) {
    EXPECT_EQ(Save(Changed(), PathOf(folder_ + L"\\gone\\Quorvel.cfg")), WriteResult::Failed);
    EXPECT_TRUE(List(folder_).empty());
}

}  // namespace
}  // namespace quorvel

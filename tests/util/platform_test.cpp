// The results of the platform calls that the logic relies on. The same expectations run on the
// simulated Windows (native build) and on Windows itself (under Wine), which keeps the two alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <string>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include "sim/platform_sim.h"
#endif

#include "settings/whole_file.h"
#include "util/platform.h"
#include "util/text.h"
#ifdef _WIN32
#include <windows.h>

#include "support/wine_links.h"
#else
#include "support/sim/platform_sim.h"
#endif

namespace quorvel {
namespace {

using platform::kShareRead;
using platform::kShareWrite;
using platform::WideChar;

std::u16string Wide(const std::string& path) {
    return WideFromUtf8(path);
}

// A fresh folder of its own, with a letter outside ASCII in its name: under the temporary folder
// on Windows, where no test that redirects the roaming folder sees it come and go; under the
// roaming folder on the simulation, which has no other.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
#ifdef _WIN32
        const std::wstring temporary = std::filesystem::temp_directory_path().wstring();
        std::string parent = Utf8FromWide(std::u16string(temporary.begin(), temporary.end()));
        if (!parent.empty() && parent.back() == '\\') parent.pop_back();
#else
        WideChar buffer[platform::kMaxPath] = {};
        ASSERT_TRUE(platform::RoamingAppDataFolder(buffer));
        const std::string parent = Utf8FromWide(buffer);
#endif
        root_ = parent + "\\Quorvel pr\xC3\xBC" "fung " + name + " " + std::to_string(platform::CurrentTime());
        ASSERT_EQ(platform::CreateDirectoryTree(Wide(root_).c_str()), 0) << root_;
    }
    void TearDown() override {
#ifdef _WIN32
        // The simulation forgets its files at exit; Windows keeps them.
        const std::u16string wide = Wide(root_);
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(std::wstring(wide.begin(), wide.end())), ignored);
#endif
    }

    std::string At(const std::string& relative) const { return root_ + "\\" + relative; }
    void Place(const std::string& relative, const std::string& bytes) {
        ASSERT_NE(WriteWholeFile(Wide(At(relative)).c_str(), bytes), WriteResult::Failed);
    }
    std::uint32_t AttributeError(const std::string& path) {
        std::uint32_t error = 0;
        return platform::QueryFileAttributes(Wide(path).c_str(), error) ? 0 : error;
    }
    std::uint32_t OpenError(const std::string& path) {
        std::uint32_t error = 0;
        return platform::CanOpenForReading(Wide(path).c_str(), error) ? 0 : error;
    }

    std::string root_;
};

TEST_F(PlatformTest, DirectoryTreeCreation) {
    Place("file", "x");
    struct Case {
        const char* name;
        std::string path;
        int result;
    };
    const Case cases[] = {
        {"EveryMissingLevel", At("a\\b\\c"), 0},
        {"AlreadyThere", At("a\\b"), platform::kErrorAlreadyExists},
        {"FileInTheWayOfTheLastLevel", At("file"), platform::kErrorAlreadyExists},
        {"FileInTheWayOfALevelBelow", At("file\\sub"), platform::kErrorPathNotFound},
        {"InvalidCharacter", At("a|b"), platform::kErrorInvalidName},
        {"RelativePath", "relative\\folder", 161},  // ERROR_BAD_PATHNAME
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::CreateDirectoryTree(Wide(c.path).c_str()), c.result);
    }
    EXPECT_EQ(AttributeError(At("a\\b\\c")), 0u);
}

TEST_F(PlatformTest, AttributeQueryErrors) {
    Place("file", "x");
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"File", At("file"), 0},
        {"Folder", root_, 0},
        {"MissingFileInAFolder", At("missing"), platform::kErrorFileNotFound},
        {"MissingFolderOnTheWay", At("missing\\file"), platform::kErrorPathNotFound},
        {"FileUsedAsAFolder", At("file\\inner"), platform::kErrorPathNotFound},
        {"InvalidCharacter", At("a<b"), platform::kErrorInvalidName},
        {"EmptyPath", "", platform::kErrorPathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AttributeError(c.path), c.error);
    }
}

TEST_F(PlatformTest, CopyNeverReplacesAndKeepsTheLastWriteTime) {
    Place("source", "seed\r\n");
    Place("taken", "mine");
    platform::CreateDirectoryTree(Wide(At("folder")).c_str());
    struct Case {
        const char* name;
        std::string source;
        std::string target;
        std::vector<std::uint32_t> errors;  // any of these
    };
    const Case cases[] = {
        {"OntoAFile", At("source"), At("taken"), {platform::kErrorFileExists}},
        // Windows says 5; Wine says 80.
        {"OntoAFolder", At("source"), At("folder"), {platform::kErrorAccessDenied, platform::kErrorFileExists}},
        {"MissingSource", At("missing"), At("new"), {platform::kErrorFileNotFound}},
        {"MissingSourceFolder", At("missing\\file"), At("new"), {platform::kErrorPathNotFound}},
        {"MissingTargetFolder", At("source"), At("missing\\new"), {platform::kErrorPathNotFound}},
        {"InvalidTarget", At("source"), At("n|ew"), {platform::kErrorInvalidName}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t error = 0;
        EXPECT_FALSE(platform::CopyFileFailIfExists(Wide(c.source).c_str(), Wide(c.target).c_str(), error));
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end()) << error;
    }
    std::string bytes;
    ASSERT_EQ(ReadWholeFile(Wide(At("taken")).c_str(), bytes), ReadResult::Read);
    EXPECT_EQ(bytes, "mine");
    EXPECT_NE(AttributeError(At("new")), 0u);

    std::uint32_t error = 0;
    ASSERT_TRUE(platform::CopyFileFailIfExists(Wide(At("source")).c_str(), Wide(At("copy")).c_str(), error));
    ASSERT_EQ(ReadWholeFile(Wide(At("copy")).c_str(), bytes), ReadResult::Read);
    EXPECT_EQ(bytes, "seed\r\n");
    platform::FileTimes source;
    platform::FileTimes copy;
    ASSERT_TRUE(platform::QueryFileTimes(Wide(At("source")).c_str(), source, error));
    ASSERT_TRUE(platform::QueryFileTimes(Wide(At("copy")).c_str(), copy, error));
    EXPECT_EQ(copy.lastWrite, source.lastWrite);
}

// A copy keeps the read-only attribute, which the file then loses again only when asked: a
// read-only file can't be opened for writing (Windows; Wine lets root do it).
TEST_F(PlatformTest, ReadOnlyAttributeIsCopiedAndCleared) {
    Place("seed", "seed\r\n");
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<const wchar_t*>(Wide(At("seed")).c_str()), FILE_ATTRIBUTE_READONLY));
#else
    sim::SetReadOnly(At("seed"));
#endif
    // The attribute as Windows (or the simulated one) has it.
    const auto readOnly = [&](const char* name) {
#ifdef _WIN32
        const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(Wide(At(name)).c_str()));
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
        return sim::IsReadOnly(At(name));
#endif
    };
    EXPECT_TRUE(readOnly("seed"));
    std::uint32_t error = 0;
    ASSERT_TRUE(platform::CopyFileFailIfExists(Wide(At("seed")).c_str(), Wide(At("copy")).c_str(), error));
    EXPECT_TRUE(readOnly("copy"));
    ASSERT_TRUE(platform::ClearReadOnlyAttribute(Wide(At("copy")).c_str(), error));
    EXPECT_FALSE(readOnly("copy"));
    EXPECT_TRUE(readOnly("seed"));
    // Clearing what is clear, and a missing file.
    EXPECT_TRUE(platform::ClearReadOnlyAttribute(Wide(At("copy")).c_str(), error));
    EXPECT_FALSE(platform::ClearReadOnlyAttribute(Wide(At("missing")).c_str(), error));
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    EXPECT_FALSE(readOnly("missing"));
    // The copy is a plain file again: it can be written and removed.
    EXPECT_EQ(WriteWholeFile(Wide(At("copy")).c_str(), "new\r\n"), WriteResult::Replaced);
    ASSERT_TRUE(platform::ClearReadOnlyAttribute(Wide(At("seed")).c_str(), error));
}

TEST_F(PlatformTest, WholeFileReadsAndWrites) {
    const std::string content("[ulog]\r\nstatus=Active\r\n\0tail", 28);
    ASSERT_EQ(WriteWholeFile(Wide(At("Quorvel.cfg")).c_str(), content), WriteResult::Replaced);
    Place("empty", "");
    platform::CreateDirectoryTree(Wide(At("folder")).c_str());
    struct ReadCase {
        const char* name;
        std::string path;
        ReadResult result;
        std::string bytes;
    };
    const ReadCase reads[] = {
        {"File", At("Quorvel.cfg"), ReadResult::Read, content},
        {"EmptyFile", At("empty"), ReadResult::Read, ""},
        {"MissingFile", At("missing.cfg"), ReadResult::Missing, "unchanged"},
        {"MissingFolder", At("missing\\Quorvel.cfg"), ReadResult::Missing, "unchanged"},
        {"Folder", At("folder"), ReadResult::Unreadable, "unchanged"},
    };
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.name);
        std::string bytes = "unchanged";
        EXPECT_EQ(ReadWholeFile(Wide(c.path).c_str(), bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(OpenError(c.path) == 0, c.result == ReadResult::Read);
    }

    // A shorter content replaces the whole file.
    ASSERT_EQ(WriteWholeFile(Wide(At("Quorvel.cfg")).c_str(), "x"), WriteResult::Replaced);
    std::string bytes;
    ASSERT_EQ(ReadWholeFile(Wide(At("Quorvel.cfg")).c_str(), bytes), ReadResult::Read);
    EXPECT_EQ(bytes, "x");

    EXPECT_EQ(WriteWholeFile(Wide(At("missing\\Quorvel.cfg")).c_str(), "x"), WriteResult::Failed);
    EXPECT_EQ(WriteWholeFile(Wide(At("folder")).c_str(), "x"), WriteResult::Failed);
    EXPECT_EQ(AttributeError(At("missing")), platform::kErrorFileNotFound);
}

// A path of 259 characters, the longest that fits MAX_PATH, leaves no room for the temporary
// file's longer name on Windows (not on Wine, which ignores the limit): either way the file is
// made, and written again, whole.
TEST_F(PlatformTest, WholeFileWritesAtTheLongestPath) {
    const std::size_t rootLength = Wide(root_).size();
    ASSERT_LT(rootLength, 200u);  // the file's name has room in the one name's 255 characters
    const std::string path = At(std::string(259 - rootLength - 1, 'x'));
    ASSERT_EQ(Wide(path).size(), 259u);
    for (const std::string& bytes : {std::string("[ulog]\r\nstatus=Disabled\r\n"), std::string("[a]\r\n")}) {
        EXPECT_NE(WriteWholeFile(Wide(path).c_str(), bytes), WriteResult::Failed);
        std::string read;
        ASSERT_EQ(ReadWholeFile(Wide(path).c_str(), read), ReadResult::Read);
        EXPECT_EQ(read, bytes);
    }
}

// Handles, sharing, the delete-pending mark and renames: the calls the whole-file read and save
// are built from.
class PlatformFiles : public PlatformTest {
protected:
    // An open handle (nullptr when the open failed, with its error in `error`).
    platform::FileHandle Open(const std::string& relative, std::uint32_t access, std::uint32_t share,
                              std::uint32_t disposition = platform::kOpenExisting) {
        platform::FileHandle file = nullptr;
        error = 0;
        if (!platform::OpenFileHandle(Wide(At(relative)).c_str(), access, share, disposition, file, error)) return nullptr;
        open_.push_back(file);
        return file;
    }
    void Close(platform::FileHandle file) {
        open_.erase(std::find(open_.begin(), open_.end(), file));
        platform::CloseFile(file);
    }
    void TearDown() override {
        for (platform::FileHandle file : open_) platform::CloseFile(file);
        PlatformTest::TearDown();
    }
    std::string Content(const std::string& relative) {
        std::string bytes;
        return ReadWholeFile(Wide(At(relative)).c_str(), bytes) == ReadResult::Read ? bytes : "(unreadable)";
    }

    std::uint32_t error = 0;
    static constexpr std::uint32_t R = platform::kGenericRead;
    static constexpr std::uint32_t W = platform::kGenericWrite;
    static constexpr std::uint32_t D = platform::kDeleteAccess;
    static constexpr std::uint32_t kAll = platform::kShareAll;

private:
    std::vector<platform::FileHandle> open_;
};

TEST_F(PlatformFiles, ReadWriteSizeAndEndThroughAHandle) {
    platform::FileHandle file = Open("f", R | W, 0, platform::kCreateNew);
    ASSERT_NE(file, nullptr) << error;
    std::uint32_t done = 0;
    ASSERT_TRUE(platform::WriteToFile(file, "hello world", 11, done, error));
    EXPECT_EQ(done, 11u);
    std::uint64_t size = 0;
    ASSERT_TRUE(platform::QueryFileSize(file, size, error));
    EXPECT_EQ(size, 11u);
    ASSERT_TRUE(platform::SetFilePosition(file, 5, error));
    ASSERT_TRUE(platform::SetFileEnd(file, error));
    ASSERT_TRUE(platform::FlushFile(file, error));
    ASSERT_TRUE(platform::QueryFileSize(file, size, error));
    EXPECT_EQ(size, 5u);
    ASSERT_TRUE(platform::SetFilePosition(file, 1, error));
    char buffer[16] = {};
    ASSERT_TRUE(platform::ReadFromFile(file, buffer, sizeof buffer, done, error));
    EXPECT_EQ(std::string(buffer, done), "ello");
    ASSERT_TRUE(platform::ReadFromFile(file, buffer, sizeof buffer, done, error));
    EXPECT_EQ(done, 0u);  // the end of the file
    Close(file);
    EXPECT_EQ(Content("f"), "hello");

    // A handle without the access refuses the call.
    platform::FileHandle reading = Open("f", R, kAll);
    ASSERT_NE(reading, nullptr);
    EXPECT_FALSE(platform::WriteToFile(reading, "x", 1, done, error));
    EXPECT_EQ(error, platform::kErrorAccessDenied);
    EXPECT_FALSE(platform::SetDeletePending(reading, true, error));
    EXPECT_EQ(error, platform::kErrorAccessDenied);
    Close(reading);

    platform::CreateDirectoryTree(Wide(At("folder")).c_str());
    struct Case {
        const char* name;
        std::string relative;
        std::uint32_t disposition;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"CreateNewOverAFile", "f", platform::kCreateNew, platform::kErrorFileExists},
        {"OpenAMissingFile", "missing", platform::kOpenExisting, platform::kErrorFileNotFound},
        {"OpenInAMissingFolder", "missing\\f", platform::kOpenExisting, platform::kErrorPathNotFound},
        {"CreateInAMissingFolder", "missing\\f", platform::kCreateNew, platform::kErrorPathNotFound},
        {"OpenAFolder", "folder", platform::kOpenExisting, platform::kErrorAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.relative, R, kAll, c.disposition), nullptr);
        EXPECT_EQ(error, c.error);
    }
    platform::FileHandle always = Open("f", W, kAll, platform::kCreateAlways);  // cuts it to nothing
    ASSERT_NE(always, nullptr);
    Close(always);
    EXPECT_EQ(Content("f"), "");
}

// A second open must share what the first handle does, and the first must share what the second
// asks for: otherwise 32.
TEST_F(PlatformFiles, SecondOpenConflictingWithAHandleIsASharingViolation) {
    Place("f", "x");
    struct Case {
        const char* name;
        std::uint32_t heldAccess, heldShare, access, share;
        bool opens;
    };
    const Case cases[] = {
        {"ReadersSharingReadingAndWriting", R, kShareRead | kShareWrite, R, kShareRead | kShareWrite, true},
        {"WriterBesideAReaderThatSharesWriting", R, kShareRead | kShareWrite, W, kAll, true},
        {"HolderSharingNothing", R, 0, R, kAll, false},
        {"HolderSharingOnlyReading", R, kShareRead, W, kAll, false},
        {"HolderNotSharingDeleting", R, kShareRead | kShareWrite, R | D, kAll, false},
        {"NewOpenNotSharingTheHoldersWriting", R | W, kAll, R, kShareRead, false},
        {"EverythingShared", R, kAll, R | W | D, kAll, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FileHandle held = Open("f", c.heldAccess, c.heldShare);
        ASSERT_NE(held, nullptr);
        platform::FileHandle second = Open("f", c.access, c.share);
        EXPECT_EQ(second != nullptr, c.opens);
        if (second != nullptr) Close(second);
        if (!c.opens) {
            EXPECT_EQ(error, platform::kErrorSharingViolation);
        }
        Close(held);
    }
}

TEST_F(PlatformFiles, DeletePendingFileVanishesWithItsLastHandle) {
    platform::FileHandle file = Open("f", W | D, kAll, platform::kCreateNew);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::SetDeletePending(file, true, error));
    // Windows refuses to open a file that is to go (5); Wine opens it.
    if (platform::FileHandle again = Open("f", R, kAll)) {
        Close(again);
    } else {
        EXPECT_EQ(error, platform::kErrorAccessDenied);
    }
    Close(file);
    EXPECT_EQ(AttributeError(At("f")), platform::kErrorFileNotFound);

    // Cleared again, the mark takes nothing away.
    file = Open("g", W | D, 0, platform::kCreateNew);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::SetDeletePending(file, true, error));
    ASSERT_TRUE(platform::SetDeletePending(file, false, error));
    Close(file);
    EXPECT_EQ(AttributeError(At("g")), 0u);
}

TEST_F(PlatformFiles, RenameOverThroughTheHandle) {
    Place("target", "old");
    const std::u16string target = Wide(At("target"));
    const auto made = [&](const std::string& name, const std::string& bytes, std::uint32_t access) {
        platform::FileHandle file = Open(name, access, 0, platform::kCreateNew);
        std::uint32_t done = 0;
        EXPECT_TRUE(file != nullptr && platform::WriteToFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done, error));
        return file;
    };
    // Without DELETE access the handle can't move its file on Windows (5); Wine moves it.
    platform::FileHandle plain = made("plain", "plain", W);
    if (!platform::RenameFileOver(plain, Wide(At("plain2")).c_str(), error)) {
        EXPECT_EQ(error, platform::kErrorAccessDenied);
    }
    Close(plain);

    platform::FileHandle fresh = made("fresh", "new", W | D);
    ASSERT_TRUE(platform::RenameFileOver(fresh, target.c_str(), error)) << error;
    // The handle follows its file to the new name.
    ASSERT_TRUE(platform::SetDeletePending(fresh, false, error));
    Close(fresh);
    EXPECT_EQ(Content("target"), "new");
    EXPECT_EQ(AttributeError(At("fresh")), platform::kErrorFileNotFound);

    // A target open elsewhere is not replaced: 32 when that handle shares no deleting (Windows);
    // otherwise, and on Wine always, 5.
    for (const std::uint32_t share : {kShareRead | kShareWrite, kAll}) {
        SCOPED_TRACE(share);
        platform::FileHandle holder = Open("target", R, share);
        ASSERT_NE(holder, nullptr);
        platform::FileHandle moving = made("moving", "newer", W | D);
        EXPECT_FALSE(platform::RenameFileOver(moving, target.c_str(), error));
        EXPECT_TRUE(error == platform::kErrorAccessDenied || error == platform::kErrorSharingViolation) << error;
        ASSERT_TRUE(platform::SetDeletePending(moving, true, error));
        Close(moving);
        Close(holder);
        EXPECT_EQ(Content("target"), "new");
    }
    // Into a missing folder.
    platform::FileHandle lost = made("lost", "x", W | D);
    EXPECT_FALSE(platform::RenameFileOver(lost, Wide(At("missing\\target")).c_str(), error));
    EXPECT_EQ(error, platform::kErrorPathNotFound);
    Close(lost);
}

TEST_F(PlatformFiles, DeleteListAndTheProcess) {
    Place("a", "x");
    Place("b", "y");
    platform::CreateDirectoryTree(Wide(At("sub")).c_str());
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::ListFolder(Wide(root_).c_str(), entries, error));
    std::vector<std::pair<std::u16string, bool>> names;
    for (const platform::FolderEntry& entry : entries) names.emplace_back(entry.name, entry.folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::pair<std::u16string, bool>>{{u"a", false}, {u"b", false}, {u"sub", true}}));
    EXPECT_FALSE(platform::ListFolder(Wide(At("missing")).c_str(), entries, error));
    EXPECT_EQ(error, platform::kErrorPathNotFound);

    const auto deleteError = [&](const std::string& relative) {
        return platform::DeleteFileAt(Wide(At(relative)).c_str(), error) ? 0u : error;
    };
    EXPECT_EQ(deleteError("missing"), platform::kErrorFileNotFound);
    EXPECT_EQ(deleteError("sub"), platform::kErrorAccessDenied);
    platform::FileHandle holder = Open("b", R, kShareRead | kShareWrite);
    EXPECT_EQ(deleteError("b"), platform::kErrorSharingViolation);
    Close(holder);
    EXPECT_EQ(deleteError("a"), 0u);
    EXPECT_EQ(deleteError("b"), 0u);
    EXPECT_EQ(AttributeError(At("a")), platform::kErrorFileNotFound);

    EXPECT_NE(platform::CurrentProcessId(), 0u);
    platform::Sleep(0);
}

// A byte-range lock meets every other handle on the file, this process's too, and goes with its
// unlock or its handle's close; a range beyond the end of the file locks as well.
TEST_F(PlatformFiles, ByteRangeLockMeetsEveryOtherHandle) {
    const std::uint32_t share = kShareRead | kShareWrite;
    platform::FileHandle first = Open("lock", R | W, share, platform::kOpenAlways);
    platform::FileHandle second = Open("lock", R | W, share, platform::kOpenAlways);
    platform::FileHandle reading = Open("lock", R, share);
    ASSERT_TRUE(first != nullptr && second != nullptr && reading != nullptr) << error;
    ASSERT_TRUE(platform::LockFileRange(first, 0, 1, error)) << error;
    struct Case {
        const char* name;
        platform::FileHandle file;
        std::uint64_t offset, length;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"TheSameRangeThroughTheSameHandle", first, 0, 1, platform::kErrorLockViolation},
        {"TheSameRangeThroughAnotherHandle", second, 0, 1, platform::kErrorLockViolation},
        {"AnOverlappingRange", second, 0, 2, platform::kErrorLockViolation},
        {"ThroughAReadOnlyHandle", reading, 0, 1, platform::kErrorLockViolation},
        {"TheNextByte", second, 1, 1, 0},
        {"BeyondTheEnd", reading, 1000, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool locked = platform::LockFileRange(c.file, c.offset, c.length, error);
        EXPECT_EQ(locked ? 0u : error, c.error);
    }
    ASSERT_TRUE(platform::UnlockFileRange(first, 0, 1, error)) << error;
    EXPECT_FALSE(platform::UnlockFileRange(first, 0, 1, error));
    EXPECT_TRUE(error == platform::kErrorNotLocked || error == platform::kErrorLockViolation) << error;  // Wine: 33
    ASSERT_TRUE(platform::LockFileRange(second, 0, 1, error)) << error;
    Close(second);  // lets go of both its locks
    EXPECT_TRUE(platform::LockFileRange(first, 0, 2, error)) << error;
    Close(first);
    Close(reading);
}

// The agent's registration is forgotten only on the errors that say nothing is there.
TEST_F(PlatformTest, OpenForReadingTellsWhatIsMissingFromWhatWontOpen) {
    Place("agent.exe", "MZ");
    platform::CreateDirectoryTree(Wide(At("folder")).c_str());
    const std::pair<std::string, std::uint32_t> cases[] = {
        {At("agent.exe"), platform::kErrorSuccess},
        {At("missing.exe"), platform::kErrorFileNotFound},
        {At("missing\\agent.exe"), platform::kErrorPathNotFound},
        {At("agent.exe\\agent.exe"), platform::kErrorPathNotFound},
        {At("a<b>\\agent.exe"), platform::kErrorInvalidName},
        {At("folder"), platform::kErrorAccessDenied},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OpenError(path), error);
    }
}

// Each platform's own way to put a link at `link`: a unix symbolic link under Wine, a junction or
// a symbolic link on the simulation.
bool MakeLinkTo(const std::string& link, const std::string& target, bool folder) {
#ifdef _WIN32
    static_cast<void>(folder);
    return test::MakeUnixLink(link, target);
#else
    sim::MakeLink(link, target, folder ? sim::Link::Junction : sim::Link::FileSymlink);
    return true;
#endif
}

bool RemoveLinkAt(const std::string& link) {
#ifdef _WIN32
    return test::RemoveUnixLink(link);
#else
    sim::Remove(link);
    return true;
#endif
}

bool SameText(std::u16string one, std::u16string other) {
    for (std::u16string* text : {&one, &other}) {
        for (char16_t& c : *text) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    }
    return one == other;
}

// What the elevated host's check relies on: an object opened as itself, sharing only reading,
// keeps writers and deleters out; its attributes, final path and owner can be asked through the
// handle; a name behind "\\?\" is opened as written.
TEST_F(PlatformTest, ObjectsOpenedAsThemselves) {
    Place("agent.exe", "MZ");
    ASSERT_EQ(platform::CreateDirectoryTree(Wide(At("folder")).c_str()), 0);
    std::uint32_t error = 0;
    platform::FileHandle file = nullptr;
    const std::uint32_t access = platform::kGenericRead | platform::kReadControl | platform::kReadAttributes;
    ASSERT_TRUE(platform::OpenObject(Wide(At("agent.exe")).c_str(), access, kShareRead, file, error)) << error;
    platform::ObjectAttributes attributes;
    ASSERT_TRUE(platform::QueryObjectAttributes(file, attributes, error)) << error;
    EXPECT_EQ(attributes.attributes & (platform::kAttributeDirectory | platform::kAttributeReparsePoint), 0u);
    EXPECT_EQ(attributes.reparseTag, 0u);
    std::u16string final;
    ASSERT_TRUE(platform::QueryFinalPath(file, final, error)) << error;
    EXPECT_TRUE(SameText(final, u"\\\\?\\" + Wide(At("agent.exe")))) << Utf8FromWide(final);
    platform::OwnerKind owner = platform::OwnerKind::Administrators;
    EXPECT_TRUE(platform::QueryObjectOwner(file, owner, error)) << error;
#ifndef _WIN32
    EXPECT_EQ(owner, platform::OwnerKind::Other);  // the user made it (Wine's owners vary)
#endif
    // Readers that share reading come in; writers and deleters don't.
    for (const auto& [wanted, share, opens] : {std::tuple{platform::kGenericRead, platform::kShareAll, true},
                                                std::tuple{platform::kGenericWrite, platform::kShareAll, false},
                                                std::tuple{platform::kDeleteAccess, platform::kShareAll, false}}) {
        platform::FileHandle other = nullptr;
        const bool opened = platform::OpenFileHandle(Wide(At("agent.exe")).c_str(), wanted, share,
                                                     platform::kOpenExisting, other, error);
        EXPECT_EQ(opened, opens) << wanted;
        if (opened) {
            platform::CloseFile(other);
        } else {
            EXPECT_EQ(error, platform::kErrorSharingViolation);
        }
    }
    platform::CloseFile(file);

    platform::FileHandle folder = nullptr;
    ASSERT_TRUE(platform::OpenObject(Wide(At("folder")).c_str(), platform::kReadControl | platform::kReadAttributes,
                                     platform::kShareAll, folder, error)) << error;
    ASSERT_TRUE(platform::QueryObjectAttributes(folder, attributes, error));
    EXPECT_NE(attributes.attributes & platform::kAttributeDirectory, 0u);
    platform::CloseFile(folder);

    // Missing things, as every open reports them.
    for (const auto& [path, expected] : {std::pair{At("missing"), platform::kErrorFileNotFound},
                                         std::pair{At("missing\\x"), platform::kErrorPathNotFound}}) {
        platform::FileHandle none = nullptr;
        EXPECT_FALSE(platform::OpenObject(Wide(path).c_str(), platform::kReadAttributes, platform::kShareAll, none, error));
        EXPECT_EQ(error, expected) << path;
    }

    // "Tools " with its space is a folder of its own: reached before a separator, or behind "\\?\".
    ASSERT_EQ(platform::CreateDirectoryTree(Wide(At("Tools \\")).c_str()), 0);
    Place("Tools \\agent.exe", "MZ");
    platform::FileHandle spaced = nullptr;
    ASSERT_TRUE(platform::OpenObject(Wide("\\\\?\\" + At("Tools ")).c_str(), platform::kReadAttributes,
                                     platform::kShareAll, spaced, error)) << error;
    platform::CloseFile(spaced);
    EXPECT_FALSE(platform::OpenObject(Wide(At("Tools ")).c_str(), platform::kReadAttributes, platform::kShareAll,
                                      spaced, error));  // trimmed to "Tools", which is not there
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    // (Its final path keeps the space on Windows; Wine's drops it.)
#ifdef _WIN32
    // Only a name behind "\\?\" reaches it to remove it.
    EXPECT_TRUE(platform::DeleteFileAt(Wide("\\\\?\\" + At("Tools \\agent.exe")).c_str(), error)) << error;
    EXPECT_TRUE(::RemoveDirectoryW(reinterpret_cast<const wchar_t*>(Wide("\\\\?\\" + At("Tools ")).c_str())));
#endif
}

// A link, to a folder or to a file, shows on an object opened as itself: as a reparse point, or
// (Wine's links) by a final path that names the target.
TEST_F(PlatformTest, LinksShowOnObjectsOpenedAsThemselves) {
    ASSERT_EQ(platform::CreateDirectoryTree(Wide(At("target")).c_str()), 0);
    Place("target\\agent.exe", "MZ");
    ASSERT_TRUE(MakeLinkTo(At("folder link"), At("target"), true));
    ASSERT_TRUE(MakeLinkTo(At("file link.exe"), At("target\\agent.exe"), false));
    for (const char* name : {"folder link", "file link.exe", "folder link\\agent.exe"}) {
        SCOPED_TRACE(name);
        std::uint32_t error = 0;
        platform::FileHandle object = nullptr;
        ASSERT_TRUE(platform::OpenObject(Wide(At(name)).c_str(), platform::kReadAttributes, platform::kShareAll, object,
                                         error)) << error;
        platform::ObjectAttributes attributes;
        std::u16string final;
        ASSERT_TRUE(platform::QueryObjectAttributes(object, attributes, error));
        ASSERT_TRUE(platform::QueryFinalPath(object, final, error));
        platform::CloseFile(object);
        const bool reparse = (attributes.attributes & platform::kAttributeReparsePoint) != 0;
        const bool elsewhere = !SameText(final, u"\\\\?\\" + Wide(At(name)));
        EXPECT_TRUE(reparse || elsewhere) << Utf8FromWide(final);
        if (reparse) {
            // IO_REPARSE_TAG_MOUNT_POINT (a junction), IO_REPARSE_TAG_SYMLINK.
            EXPECT_TRUE(attributes.reparseTag == 0xA0000003u || attributes.reparseTag == 0xA000000Cu)
                << attributes.reparseTag;
        }
    }
    // What is reached through a linked folder is the target's.
    std::uint32_t error = 0;
    EXPECT_TRUE(platform::CanOpenForReading(Wide(At("folder link\\agent.exe")).c_str(), error));
    EXPECT_TRUE(RemoveLinkAt(At("folder link")));
    EXPECT_TRUE(RemoveLinkAt(At("file link.exe")));
}

TEST(PlatformFullPathName, ResolvesAsWindowsDoesBeforeAnyLookup) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"C:\\Windows \\Quorvel.exe", u"C:\\Windows \\Quorvel.exe"},  // a name before a separator keeps its space
        {u"C:\\Windows \\", u"C:\\Windows \\"},
        {u"C:\\Windows .", u"C:\\Windows"},  // the last name loses its trailing periods and spaces
        {u"C:\\Win.\\a. .", u"C:\\Win\\a"},  // every name loses one period at its end
        {u"C:\\Win..\\a", u"C:\\Win.\\a"},
        {u"C:/Tools//Other/../Agent/Quorvel.exe", u"C:\\Tools\\Agent\\Quorvel.exe"},
        {u"\\\\host\\share\\Agent\\..\\Quorvel.exe", u"\\\\host\\share\\Quorvel.exe"},
        {u"\\\\?\\C:\\Windows \\.", u"\\\\?\\C:\\Windows"},  // the same behind "\\?\"
    };
    for (const auto& [path, full] : cases) {
        SCOPED_TRACE(Utf8FromWide(path));
        std::u16string resolved;
        std::uint32_t error = 0;
        ASSERT_TRUE(platform::FullPathName(path.c_str(), resolved, error)) << error;
        EXPECT_EQ(resolved, full);
    }
}

// The agent starts while the host holds its image open sharing only reading.
TEST_F(PlatformTest, ProcessStartsWhileItsImageIsHeld) {
    std::uint32_t error = 0;
#ifdef _WIN32
    // Windows' own cmd.exe, which ends at once; nothing of it stays in the test's folder.
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::u16string image = std::u16string(reinterpret_cast<const char16_t*>(system)) + u"\\cmd.exe";
#else
    Place("agent.exe", "MZ");
    const std::u16string image = Wide(At("agent.exe"));
#endif
    platform::FileHandle held = nullptr;
    ASSERT_TRUE(platform::OpenObject(image.c_str(),
                                     platform::kGenericRead | platform::kReadControl | platform::kReadAttributes,
                                     kShareRead, held, error)) << error;
    std::u16string command = u"\"" + image + u"\" /c exit 0";
    EXPECT_TRUE(platform::StartProcessWithoutWindow(command.data()));
#ifndef _WIN32
    ASSERT_FALSE(sim::ProcessStarts().empty());
    EXPECT_EQ(sim::ProcessStarts().back().commandLine, command);
    EXPECT_TRUE(sim::ProcessStarts().back().imageHeld);
#endif
    platform::CloseFile(held);
}

TEST(PlatformAppendPath, JoinsWithOneBackslashWithinTheBuffer) {
    struct Case {
        std::u16string buffer;
        std::u16string more;
    };
    const Case cases[] = {{u"C:\\a", u"b"}, {u"C:\\a\\", u"b"}, {u"C:\\a", u"\\b"}, {u"C:\\a\\", u"\\b"}};
    for (const Case& c : cases) {
        WideChar buffer[platform::kMaxPath] = {};
        std::copy(c.buffer.begin(), c.buffer.end(), buffer);
        ASSERT_TRUE(platform::AppendPath(buffer, c.more.c_str()));
        EXPECT_EQ(std::u16string(buffer), u"C:\\a\\b");
    }

    // 250 + 1 + 8 = 259 characters fit with the terminator; one more does not.
    const std::u16string base(250, u'x');
    for (const auto& [more, fits] : {std::pair{u"12345678", true}, std::pair{u"123456789", false}}) {
        WideChar buffer[platform::kMaxPath] = {};
        std::copy(base.begin(), base.end(), buffer);
        EXPECT_EQ(platform::AppendPath(buffer, more), fits);
        EXPECT_EQ(std::u16string(buffer), fits ? base + u"\\" + more : u"");
    }
}

TEST(PlatformConversion, SizingAndBufferContract) {
    EXPECT_EQ(platform::WideToUtf8(u"\u00E9", -1, nullptr, 0), 3);  // C3 A9 and the terminator
    EXPECT_EQ(platform::WideToUtf8(u"\u00E9", 1, nullptr, 0), 2);
    EXPECT_EQ(platform::Utf8ToWide("\xC3\xA9", -1, nullptr, 0), 2);
    EXPECT_EQ(platform::Utf8ToWide("\xC3\xA9", 2, nullptr, 0), 1);
    char narrow[2];
    EXPECT_EQ(platform::WideToUtf8(u"\u00E9", -1, narrow, 2), 0);  // one byte short
    WideChar wide[2];
    EXPECT_EQ(platform::Utf8ToWide("ab", -1, wide, 2), 0);
    EXPECT_EQ(platform::Utf8ToWide("ab", 2, wide, 2), 2);
    EXPECT_EQ(std::u16string(wide, 2), u"ab");
    EXPECT_EQ(platform::Utf8ToWide("ab", 0, nullptr, 0), 0);
}

TEST(PlatformClock, TimesBeyond2038AndFileTimeOrder) {
    std::tm local{};
    ASSERT_TRUE(platform::LocalTime(4102444800, local));  // 2100-01-01 00:00 UTC
    EXPECT_TRUE(local.tm_year == 199 || local.tm_year == 200) << local.tm_year;
    EXPECT_GT(platform::CurrentTime(), 1700000000);

    const std::uint64_t high = 1ULL << 32;
    EXPECT_EQ(platform::CompareFileTimes(high, high - 1), 1);
    EXPECT_EQ(platform::CompareFileTimes(high - 1, high), -1);
    EXPECT_EQ(platform::CompareFileTimes(high + 5, high + 5), 0);
}

// The settings lock measures its wait by the tick count: a sleep moves it on by at least its
// length, less the tick's granularity on Windows (up to 16 ms). Load only makes it more.
TEST(PlatformClock, TickCountMovesOnWithASleep) {
    const std::uint64_t before = platform::MillisecondsSinceStart();
    platform::Sleep(40);
    EXPECT_GE(platform::MillisecondsSinceStart() - before, 24u);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The settings mutex's descriptor, made of the user's SID: the mutex it makes opens again, for
// the rights a wait needs and for every right (as CreateMutexW asks), and a wait on it holds.
TEST(PlatformNamedLock, MadeWithTheUsersDescriptorOpensAgain) {
    std::u16string sid;
    std::uint32_t error = 0;
    ASSERT_TRUE(platform::CurrentUserSid(sid, error)) << error;
    EXPECT_EQ(sid.rfind(u"S-1-", 0), 0u);
    std::u16string sddl = u"D:P(A;;0x1F0001;;;" + sid + u")S:(ML;;NW;;;ME)";
    platform::SecurityDescriptor descriptor = platform::DescriptorFromSddl(sddl.c_str(), error);
    ASSERT_NE(descriptor, nullptr) << error;
    const std::string unique = std::to_string(platform::CurrentProcessId()) + "-" + std::to_string(platform::CurrentTime());
    const std::u16string name = u"Local\\quorvel-platform-descriptor-" + std::u16string(unique.begin(), unique.end());
    platform::NamedLock made = platform::OpenNamedLock(name.c_str(), descriptor, error);
    platform::FreeSecurityDescriptor(descriptor);
    ASSERT_NE(made, nullptr) << error;
    platform::NamedLock again = platform::OpenNamedLock(name.c_str(), nullptr, error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_TRUE(platform::WaitForNamedLock(again, 0));
    platform::ReleaseNamedLock(again);
    platform::CloseNamedLock(again);
    platform::CloseNamedLock(made);

    EXPECT_EQ(platform::DescriptorFromSddl(u"D:(X;;;;;)", error), nullptr);
    EXPECT_NE(error, 0u);
}

}  // namespace
}  // namespace quorvel

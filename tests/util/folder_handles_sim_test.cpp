// Names opened, made, renamed and listed relative to a held folder, and what another process of
// the user may do meanwhile (swap a name for a link, add a second name to a file), on the
// simulated Windows: the cases an elevated host's folder handles must stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/sim_fixture.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel::test {
namespace {

using platform::FileHandle;
using platform::InFolder;
using platform::kShareAll;
using platform::kShareRead;
using platform::kShareWrite;

const std::string kRoaming = "C:\\Users\\user\\AppData\\Roaming";
const std::string kFolder = kRoaming + "\\Norvane\\Quorvel";
const std::string kSettings = kFolder + "\\Quorvel.cfg";
// An administrator's folder that links in the user's folder point at.
const std::string kSecret = "C:\\ProgramData\\Vendor";
const std::string kSecretFile = kSecret + "\\Quorvel.cfg";
constexpr std::uint32_t kReadWrite = platform::kFileGenericRead | platform::kFileGenericWrite;
constexpr std::uint32_t kFolderRights = platform::kListFolder | platform::kAddFile | platform::kAddSubfolder |
                                        platform::kTraverse | platform::kReadControl | platform::kReadAttributes;

class FolderHandlesSim : public SimTest {
public:
    void SetUp() override {
        SimTest::SetUp();
        sim::MakeFolder(kFolder);
        sim::WriteFile(kSecretFile, "secret");
    }
    void TearDown() override {
        for (FileHandle handle : open_) platform::CloseFile(handle);
        open_.clear();
        EXPECT_EQ(sim::OpenFileCount(), 0);
        SimTest::TearDown();
    }
    // A folder or file opened as itself and kept open for the test.
    FileHandle Hold(const std::string& path, std::uint32_t share, std::uint32_t access = kFolderRights) {
        FileHandle handle = nullptr;
        std::uint32_t error = 0;
        EXPECT_TRUE(platform::OpenObject(WideFromUtf8(path).c_str(), access, share, handle, error)) << path << " " << error;
        open_.push_back(handle);
        return handle;
    }
    FileHandle Keep(FileHandle handle) {
        open_.push_back(handle);
        return handle;
    }

private:
    std::vector<FileHandle> open_;
};

std::set<std::string> Tree() {
    const std::vector<std::string> paths = sim::ListTree();
    return {paths.begin(), paths.end()};
}

std::uint32_t AttributesOf(FileHandle object) {
    platform::ObjectAttributes attributes;
    std::uint32_t error = 0;
    EXPECT_TRUE(platform::QueryObjectAttributes(object, attributes, error));
    return attributes.attributes;
}

bool IsLink(const std::string& path) {
    FileHandle object = nullptr;
    std::uint32_t error = 0;
    if (!platform::OpenObject(WideFromUtf8(path).c_str(), platform::kReadAttributes, kShareAll, object, error)) {
        return false;
    }
    const bool link = (AttributesOf(object) & platform::kAttributeReparsePoint) != 0;
    platform::CloseFile(object);
    return link;
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string FinalPath(FileHandle object) {
    std::u16string path;
    std::uint32_t error = 0;
    EXPECT_TRUE(platform::QueryFinalPath(object, path, error));
    return Utf8FromWide(path);
}

// The name is the object itself: a link there (dangling too) is opened as the link and never
// created through; a creation where anything stands fails and makes nothing anywhere; names are
// taken as the file system takes them, with the sharing, delete-pending and read-only rules of
// every open.
TEST_F(FolderHandlesSim, OpensAndMakesTheNameItselfInTheHeldFolder) {
    constexpr std::uint32_t kFile = 0x20, kFolder_ = platform::kAttributeDirectory,
                            kLink = platform::kAttributeReparsePoint;
    const std::u16string longName(256, u'x');
    const std::u16string longestName(255, u'x');
    struct Case {
        const char* name;
        std::function<void(FolderHandlesSim&)> stage;  // at "<folder>\n"
        const char16_t* at;
        InFolder how;
        std::uint32_t error;
        std::uint32_t attributes;  // of what opened
    };
    const auto nothing = [](FolderHandlesSim&) {};
    const auto file = [](FolderHandlesSim&) { sim::WriteFile(kFolder + "\\n", "mine"); };
    const auto folder = [](FolderHandlesSim&) { sim::MakeFolder(kFolder + "\\n"); };
    const auto fileLink = [](FolderHandlesSim&) { sim::MakeLink(kFolder + "\\n", kSecretFile, sim::Link::FileSymlink); };
    const auto danglingFileLink = [](FolderHandlesSim&) {
        sim::MakeLink(kFolder + "\\n", kSecret + "\\missing", sim::Link::FileSymlink);
    };
    const auto junction = [](FolderHandlesSim&) { sim::MakeLink(kFolder + "\\n", kSecret, sim::Link::Junction); };
    const auto danglingJunction = [](FolderHandlesSim&) {
        sim::MakeLink(kFolder + "\\n", "C:\\Missing", sim::Link::Junction);
    };
    const auto deletePending = [](FolderHandlesSim& t) {
        sim::WriteFile(kFolder + "\\n", "mine");
        t.Hold(kFolder + "\\n", kShareAll, platform::kReadAttributes);
        std::uint32_t error = 0;
        EXPECT_TRUE(platform::DeleteFileAt(WideFromUtf8(kFolder + "\\n").c_str(), error));
    };
    const auto heldWithoutReadSharing = [](FolderHandlesSim& t) {
        sim::WriteFile(kFolder + "\\n", "mine");
        t.Hold(kFolder + "\\n", kShareWrite, platform::kFileGenericWrite);
    };
    const auto readOnly = [](FolderHandlesSim&) {
        sim::WriteFile(kFolder + "\\n", "mine");
        sim::SetReadOnly(kFolder + "\\n");
    };
    const auto noNewFiles = [](FolderHandlesSim&) { sim::DenyCreatingFiles(kFolder); };
    const Case cases[] = {
        {"absent, opened", nothing, u"n", InFolder::OpenExisting, platform::kErrorFileNotFound, 0},
        {"absent, file made", nothing, u"n", InFolder::CreateFile, 0, kFile},
        {"absent, folder made", nothing, u"n", InFolder::CreateFolder, 0, kFolder_},
        {"file, opened", file, u"N", InFolder::OpenExisting, 0, kFile},
        {"file, file made", file, u"n", InFolder::CreateFile, platform::kErrorFileExists, 0},
        {"file, folder made", file, u"n", InFolder::CreateFolder, platform::kErrorAlreadyExists, 0},
        {"folder, opened", folder, u"n", InFolder::OpenExisting, 0, kFolder_},
        {"folder, file made", folder, u"n", InFolder::CreateFile, platform::kErrorFileExists, 0},
        {"file link, opened", fileLink, u"n", InFolder::OpenExisting, 0, kFile | kLink},
        {"file link, file made", fileLink, u"n", InFolder::CreateFile, platform::kErrorFileExists, 0},
        {"dangling file link, opened", danglingFileLink, u"n", InFolder::OpenExisting, 0, kFile | kLink},
        {"dangling file link, file made", danglingFileLink, u"n", InFolder::CreateFile, platform::kErrorFileExists, 0},
        {"dangling file link, folder made", danglingFileLink, u"n", InFolder::CreateFolder,
         platform::kErrorAlreadyExists, 0},
        {"junction, opened", junction, u"n", InFolder::OpenExisting, 0, kFolder_ | kLink},
        {"junction, folder made", junction, u"n", InFolder::CreateFolder, platform::kErrorAlreadyExists, 0},
        {"dangling junction, opened", danglingJunction, u"n", InFolder::OpenExisting, 0, kFolder_ | kLink},
        {"dangling junction, folder made", danglingJunction, u"n", InFolder::CreateFolder,
         platform::kErrorAlreadyExists, 0},
        {"delete pending, opened", deletePending, u"n", InFolder::OpenExisting, platform::kErrorAccessDenied, 0},
        {"delete pending, file made", deletePending, u"n", InFolder::CreateFile, platform::kErrorAccessDenied, 0},
        {"held without read sharing", heldWithoutReadSharing, u"n", InFolder::OpenExisting,
         platform::kErrorSharingViolation, 0},
        {"read-only, opened for writing", readOnly, u"n", InFolder::OpenExisting, platform::kErrorAccessDenied, 0},
        {"no new files, file made", noNewFiles, u"n", InFolder::CreateFile, platform::kErrorAccessDenied, 0},
        {"no new files, folder made", noNewFiles, u"n", InFolder::CreateFolder, 0, kFolder_},
        // Nothing trims a relative name: "n " is a name of its own.
        {"trailing space kept", file, u"n ", InFolder::CreateFile, 0, kFile},
        {"separator", nothing, u"Logs\\n", InFolder::CreateFile, platform::kErrorInvalidName, 0},
        {"parent", nothing, u"..", InFolder::OpenExisting, platform::kErrorInvalidName, 0},
        {"stream", file, u"n:s", InFolder::CreateFile, platform::kErrorInvalidName, 0},
        {"name of 256", nothing, longName.c_str(), InFolder::CreateFile, platform::kErrorInvalidName, 0},
        // The held folder's path and the name come to over 300 characters: relative to a handle,
        // no MAX_PATH.
        {"name of 255", nothing, longestName.c_str(), InFolder::CreateFile, 0, kFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.stage(*this);
        const FileHandle held = Hold(kFolder, kShareRead | kShareWrite);
        const std::set<std::string> before = Tree();
        const std::string secret = MachineSnapshot();
        FileHandle object = nullptr;
        std::uint32_t error = 0;
        const bool opened = platform::OpenInFolder(held, c.at, kReadWrite, kShareAll, c.how, object, error);
        EXPECT_EQ(opened ? 0u : error, c.error);
        std::set<std::string> made = Tree();
        for (const std::string& path : before) made.erase(path);
        const bool creation = c.how != InFolder::OpenExisting;
        const std::string path = kFolder + "\\" + Utf8FromWide(c.at);
        EXPECT_EQ(made, opened && creation ? std::set<std::string>{path} : std::set<std::string>{});
        if (!opened) {
            EXPECT_EQ(MachineSnapshot(), secret);
            continue;
        }
        Keep(object);
        EXPECT_EQ(AttributesOf(object), c.attributes);
        EXPECT_EQ(Lowered(FinalPath(object)), Lowered("\\\\?\\" + path));
        EXPECT_EQ(sim::ReadFile(kSecretFile), "secret");
    }
}

// Another process renames a name away and puts a link there, just before the next call: refused
// while a handle here on that very object shares no deleting; otherwise the handle follows what
// it was open on, and names made through a held folder land in it, never where the link points.
TEST_F(FolderHandlesSim, SwapForLinkMeetsTheHandlesThatHoldTheObject) {
    const std::string norvane = kRoaming + "\\Norvane";
    struct Case {
        const char* name;
        std::string held;  // a folder, or the settings file
        std::uint32_t share;
        std::string swapped;
        bool refused;
        std::string madeAt;  // where a file made through the held folder (or written through the
                             // held file) is after a swap
    };
    const Case cases[] = {
        {"folder held without delete sharing", kFolder, kShareRead | kShareWrite, kFolder, true, kFolder + "\\new"},
        {"folder held sharing deleting", kFolder, kShareAll, kFolder, false, kFolder + ".moved\\new"},
        {"file held without delete sharing", kSettings, kShareRead | kShareWrite, kSettings, true, kSettings},
        {"file held sharing deleting", kSettings, kShareAll, kSettings, false, kSettings + ".moved"},
        // Only what a handle is open on is held: the folder's parent moves, the handle with it.
        {"parent of a held folder", kFolder, kShareRead | kShareWrite, norvane, false,
         norvane + ".moved\\Quorvel\\new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        sim::WriteFile(kSettings, "mine");
        const bool folder = c.held != kSettings;
        const FileHandle held =
            Hold(c.held, c.share, folder ? kFolderRights : platform::kFileGenericWrite | platform::kReadAttributes);
        bool swapped = false;
        sim::BeforeCall(sim::PrimitiveCallCount() + 1, [&] {
            swapped = sim::SwapForLink(c.swapped, folder ? kSecret : kSecretFile,
                                       folder ? sim::Link::Junction : sim::Link::FileSymlink);
        });
        std::uint32_t error = 0;
        if (folder) {
            FileHandle made = nullptr;
            ASSERT_TRUE(platform::OpenInFolder(held, u"new", kReadWrite, 0, InFolder::CreateFile, made, error)) << error;
            Keep(made);
        } else {
            std::uint32_t written = 0;
            ASSERT_TRUE(platform::WriteToFile(held, "!", 1, written, error)) << error;
        }
        EXPECT_EQ(swapped, !c.refused);
        EXPECT_EQ(sim::Exists(c.swapped + ".moved"), !c.refused);
        EXPECT_EQ(IsLink(c.swapped), !c.refused);
        EXPECT_TRUE(sim::Exists(c.madeAt));
        if (!folder) {
            EXPECT_EQ(sim::ReadFile(c.madeAt), "!ine");
        }
        EXPECT_EQ(sim::ReadFile(kSecretFile), "secret");
        EXPECT_FALSE(sim::Exists(kSecret + "\\new"));
    }
}

// A rename through a handle to a name in a held folder: with the replace flag over a file or a
// link there (the link itself goes), without it refused by anything there; refused over a
// folder, a read-only file or a file open here, and through a handle without DELETE access.
TEST_F(FolderHandlesSim, RenamesToANameInTheHeldFolder) {
    struct Case {
        const char* name;
        std::function<void(FolderHandlesSim&)> stage;  // at the settings file's name
        bool replace;
        std::uint32_t access;  // of the temporary file's handle
        std::uint32_t error;
        std::optional<std::string> settings;  // after the rename
    };
    constexpr std::uint32_t kMoving = platform::kFileGenericWrite | platform::kDeleteAccess;
    const auto nothing = [](FolderHandlesSim&) {};
    const auto file = [](FolderHandlesSim&) { sim::WriteFile(kSettings, "old"); };
    const auto heldHere = [](std::uint32_t share) {
        return [share](FolderHandlesSim& t) {
            sim::WriteFile(kSettings, "old");
            t.Hold(kSettings, share, platform::kReadAttributes);
        };
    };
    const Case cases[] = {
        {"to a free name", nothing, false, kMoving, 0, "new"},
        {"over a file, no replacing", file, false, kMoving, platform::kErrorAlreadyExists, "old"},
        {"over a file", file, true, kMoving, 0, "new"},
        {"over a link", [](FolderHandlesSim&) { sim::MakeLink(kSettings, kSecretFile, sim::Link::FileSymlink); }, true,
         kMoving, 0, "new"},
        {"over a folder", [](FolderHandlesSim&) { sim::MakeFolder(kSettings); }, true, kMoving,
         platform::kErrorAccessDenied, std::nullopt},
        {"over a read-only file", [](FolderHandlesSim&) {
             sim::WriteFile(kSettings, "old");
             sim::SetReadOnly(kSettings);
         }, true, kMoving, platform::kErrorAccessDenied, "old"},
        {"over a file open here", heldHere(kShareRead | kShareWrite), true, kMoving, platform::kErrorSharingViolation,
         "old"},
        {"over a file open here sharing deleting", heldHere(kShareAll), true, kMoving, platform::kErrorAccessDenied,
         "old"},
        {"without DELETE access", nothing, false, platform::kFileGenericWrite, platform::kErrorAccessDenied,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.stage(*this);
        const FileHandle held = Hold(kFolder, kShareRead | kShareWrite);
        FileHandle temporary = nullptr;
        std::uint32_t error = 0;
        ASSERT_TRUE(platform::OpenInFolder(held, u"t.tmp", c.access, 0, InFolder::CreateFile, temporary, error));
        Keep(temporary);
        std::uint32_t written = 0;
        ASSERT_TRUE(platform::WriteToFile(temporary, "new", 3, written, error));
        const bool renamed = platform::RenameInFolder(temporary, held, u"Quorvel.cfg", c.replace, error);
        EXPECT_EQ(renamed ? 0u : error, c.error);
        EXPECT_EQ(sim::ReadFile(kSettings), c.settings);
        EXPECT_EQ(sim::Exists(kFolder + "\\t.tmp"), !renamed);
        if (renamed) {
            EXPECT_EQ(Lowered(FinalPath(temporary)), Lowered("\\\\?\\" + kSettings));
        }
        EXPECT_EQ(sim::ReadFile(kSecretFile), "secret");
    }
}

TEST_F(FolderHandlesSim, ListsTheHeldFolderWithEachNamesAttributes) {
    sim::WriteFile(kFolder + "\\Quorvel.cfg", "x");
    sim::MakeFolder(kFolder + "\\Logs");
    sim::MakeLink(kFolder + "\\Quorvel.lck", kSecretFile, sim::Link::FileSymlink);
    sim::MakeLink(kFolder + "\\Linked", kSecret, sim::Link::Junction);
    sim::WriteFile(kFolder + "\\Logs\\deeper.log", "x");
    std::vector<platform::FolderName> names;
    std::uint32_t error = 0;
    ASSERT_TRUE(platform::ListFolderNames(Hold(kFolder, kShareRead | kShareWrite), names, error)) << error;
    std::vector<std::pair<std::u16string, std::uint32_t>> listed;
    for (const platform::FolderName& name : names) listed.emplace_back(name.name, name.attributes);
    std::sort(listed.begin(), listed.end());
    const std::vector<std::pair<std::u16string, std::uint32_t>> expected = {
        {u"Linked", 0x410}, {u"Logs", 0x10}, {u"Quorvel.cfg", 0x20}, {u"Quorvel.lck", 0x420}};
    EXPECT_EQ(listed, expected);

    // The handle needs FILE_LIST_DIRECTORY, and a file has nothing to list.
    EXPECT_FALSE(platform::ListFolderNames(Hold(kFolder, kShareAll, platform::kTraverse), names, error));
    EXPECT_EQ(error, platform::kErrorAccessDenied);
    EXPECT_FALSE(platform::ListFolderNames(Hold(kFolder + "\\Quorvel.cfg", kShareAll, platform::kFileGenericRead),
                                           names, error));
    EXPECT_EQ(error, platform::kErrorInvalidParameter);
}

// A second name of a file is the same file: written, timed, owned and shared through either
// name, counted by each; removing or renaming over one name leaves the other; no disk that a
// power loss leaves shows the names apart.
TEST_F(FolderHandlesSim, HardLinkIsOneFileUnderTwoNames) {
    sim::SetElevation(sim::Elevation::Full, true);
    EXPECT_EQ(sim::NameCount(kSettings), 0);
    ASSERT_TRUE(sim::MakeHardLink(kSettings, kSecretFile));
    EXPECT_EQ(sim::NameCount(kSettings), 2);
    EXPECT_EQ(sim::NameCount(kSecretFile), 2);
    EXPECT_EQ(sim::ReadFile(kSettings), "secret");
    sim::SetOwner(kSecretFile, sim::Owner::Administrators);
    sim::SetUnelevatedAccess(kSecretFile, platform::kFileGenericRead);

    FileHandle file = Hold(kSettings, kShareRead, kReadWrite | platform::kReadControl);
    platform::ObjectInformation information;
    std::uint32_t error = 0;
    ASSERT_TRUE(platform::QueryObjectInformation(file, information, error));
    EXPECT_EQ(information.names, 2u);
    EXPECT_EQ(information.size, 6u);
    EXPECT_EQ(Lowered(FinalPath(file)), Lowered("\\\\?\\" + kSettings));  // the name it was opened by
    platform::OwnerKind owner = platform::OwnerKind::Other;
    ASSERT_TRUE(platform::QueryObjectOwner(file, owner, error));
    EXPECT_EQ(owner, platform::OwnerKind::Administrators);
    const platform::AccessToken token = platform::OpenLinkedToken(error);
    std::uint32_t granted = 0;
    ASSERT_TRUE(platform::CheckObjectAccess(token, file, platform::kGenericWrite, granted, error));
    EXPECT_EQ(granted, 0u);
    platform::CloseAccessToken(token);

    // This process's handle through one name holds the file under the other.
    FileHandle other = nullptr;
    EXPECT_FALSE(platform::OpenFileHandle(WideFromUtf8(kSecretFile).c_str(), platform::kGenericWrite, kShareAll,
                                          platform::kOpenExisting, other, error));
    EXPECT_EQ(error, platform::kErrorSharingViolation);
    sim::WriteFile(kFolder + "\\other", "other");
    EXPECT_FALSE(sim::MakeHardLink(kSettings, kFolder + "\\other"));
    EXPECT_EQ(sim::NameCount(kFolder + "\\other"), 1);

    std::uint32_t written = 0;
    ASSERT_TRUE(platform::WriteToFile(file, "SEC", 3, written, error));
    ASSERT_TRUE(platform::SetLastWriteTime(file, sim::FileTimeOf(1000), error));
    EXPECT_EQ(sim::ReadFile(kSecretFile), "SECret");
    EXPECT_EQ(sim::LastWriteTime(kSecretFile), sim::FileTimeOf(1000));
    sim::WriteFile(kSecretFile, "rewritten");
    ASSERT_TRUE(platform::QueryObjectInformation(file, information, error));
    EXPECT_EQ(information.size, 9u);

    // The name the user's folder holds goes; the administrator's stays, whole.
    platform::CloseFile(file);
    ASSERT_TRUE(platform::DeleteFileAt(WideFromUtf8(kSettings).c_str(), error));
    EXPECT_FALSE(sim::Exists(kSettings));
    EXPECT_EQ(sim::NameCount(kSecretFile), 1);
    ASSERT_TRUE(sim::MakeHardLink(kSettings, kSecretFile));
    FileHandle replacing = nullptr;
    ASSERT_TRUE(platform::OpenFileHandle(WideFromUtf8(kFolder + "\\t.tmp").c_str(),
                                         platform::kGenericWrite | platform::kDeleteAccess, 0, platform::kCreateNew,
                                         replacing, error));
    ASSERT_TRUE(platform::RenameFileOver(replacing, WideFromUtf8(kSettings).c_str(), error)) << error;
    platform::CloseFile(replacing);
    EXPECT_EQ(sim::NameCount(kSettings), 1);
    EXPECT_EQ(sim::NameCount(kSecretFile), 1);
    EXPECT_EQ(sim::ReadFile(kSecretFile), "rewritten");
    EXPECT_EQ(sim::ReadFile(kSettings), "");

    // Unflushed, a write that makes the file longer may or may not be on a disk that survives,
    // and its size without its data, but both names show the same.
    ASSERT_TRUE(sim::MakeHardLink(kSettings, kSecretFile));
    file = Hold(kSettings, kShareRead, kReadWrite);
    sim::SetClock(sim::Clock() + 60);
    ASSERT_TRUE(platform::SetFilePosition(file, 9, error));
    ASSERT_TRUE(platform::WriteToFile(file, "!", 1, written, error));
    sim::LosePower();
    std::set<std::string> survivors;
    for (int disk = 0; disk < sim::PowerLossDisks(); ++disk) {
        sim::RestartAfterPowerLoss(disk);
        EXPECT_EQ(sim::ReadFile(kSettings), sim::ReadFile(kSecretFile));
        EXPECT_EQ(sim::LastWriteTime(kSettings), sim::LastWriteTime(kSecretFile));
        EXPECT_EQ(sim::NameCount(kSettings), 2);
        survivors.insert(sim::ReadFile(kSettings).value_or("-"));
    }
    EXPECT_EQ(survivors, (std::set<std::string>{"rewritten", std::string("rewritten\0", 10), "rewritten!"}));
}

// What the unelevated half may do, asked with generic or specific rights, on a file or a folder
// with rights of its own; a folder where the user may create no files grants no FILE_ADD_FILE.
TEST_F(FolderHandlesSim, AccessCheckMapsGenericRightsAndGrantsFolderRightsPerFolder) {
    using namespace platform;
    constexpr std::uint32_t kAll = sim::kAllFileAccess;
    struct Case {
        const char* name;
        bool folder;
        std::uint32_t granted;  // SetUnelevatedAccess; 0: left as it is
        bool noNewFiles;
        std::uint32_t desired;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"read, generic", false, kFileGenericRead, false, kGenericRead, kFileGenericRead},
        {"write, generic, of a readable file", false, kFileGenericRead, false, kGenericWrite, 0},
        {"write, generic", false, kFileGenericRead | kFileGenericWrite, false, kGenericWrite, kFileGenericWrite},
        {"all, generic", false, 0, false, 0x10000000u, kAll},
        {"granted generically", false, kGenericRead, false, kFileGenericRead, kFileGenericRead},
        {"delete", false, kFileGenericRead, false, kDeleteAccess, 0},
        {"list", true, kFileGenericRead, false, kListFolder, kListFolder},
        {"add a file", true, kAll & ~kAddFile, false, kAddFile, 0},
        {"add a folder where no file may be added", true, kAll & ~kAddFile, false, kAddSubfolder, kAddSubfolder},
        {"no new files: add a file", true, 0, true, kAddFile, 0},
        {"no new files: list and add a folder", true, 0, true, kListFolder | kAddSubfolder, kListFolder | kAddSubfolder},
        {"no new files: the most", true, 0, true, kMaximumAllowed, (kAll & ~kAddFile) | 0x00040000u},
        {"delete a child", true, kAll & ~kDeleteChild, false, kDeleteChild, 0},
    };
    sim::SetElevation(sim::Elevation::Full, true);
    std::uint32_t error = 0;
    const AccessToken token = OpenLinkedToken(error);
    ASSERT_NE(token, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.folder ? kFolder + "\\Logs" : kSettings;
        sim::Remove(path);
        c.folder ? sim::MakeFolder(path) : sim::WriteFile(path, "x");
        if (c.granted != 0) sim::SetUnelevatedAccess(path, c.granted);
        sim::DenyCreatingFiles(path, c.noNewFiles);
        const FileHandle object = Hold(path, kShareAll, kReadControl | kReadAttributes);
        std::uint32_t granted = 0xFFFFFFFFu;
        ASSERT_TRUE(CheckObjectAccess(token, object, c.desired, granted, error)) << error;
        EXPECT_EQ(granted, c.expected);
    }
    CloseAccessToken(token);
}

}  // namespace
}  // namespace quorvel::test

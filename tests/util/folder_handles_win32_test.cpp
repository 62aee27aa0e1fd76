// Names opened, made, renamed and listed relative to a folder held open, as the elevated host uses
// them in the user's folders, on Windows itself. Under Wine a link is a unix symbolic link made
// from the unix side; where Wine's links behave otherwise than Windows's reparse points, a case
// takes either form that platform.h describes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/wine_links.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {
namespace {

using platform::FileHandle;
using platform::InFolder;

constexpr std::uint32_t kShareReadWrite = platform::kShareRead | platform::kShareWrite;
// As the elevated host holds the user's folders: to list them, add to them and check them.
constexpr std::uint32_t kFolderAccess = platform::kListFolder | platform::kAddFile | platform::kAddSubfolder |
                                        platform::kTraverse | platform::kReadAttributes | platform::kReadControl;
constexpr std::uint32_t kFileAccess = platform::kGenericRead | platform::kGenericWrite | platform::kDeleteAccess |
                                      platform::kReadControl;

std::u16string Wide(const std::string& text) {
    return WideFromUtf8(text);
}

const wchar_t* W(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    return text;
}

// The final path in lower case, empty when it can't be asked.
std::u16string FinalPath(FileHandle object) {
    std::u16string path;
    std::uint32_t error = 0;
    return platform::QueryFinalPath(object, path, error) ? Lower(path) : std::u16string();
}

std::uint32_t Attributes(FileHandle object) {
    platform::ObjectAttributes attributes;
    std::uint32_t error = 0;
    EXPECT_TRUE(platform::QueryObjectAttributes(object, attributes, error)) << error;
    return attributes.attributes;
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesW(W(Wide(path))) != INVALID_FILE_ATTRIBUTES;
}

void MakeFolder(const std::string& path) {
    ASSERT_EQ(platform::CreateDirectoryTree(Wide(path).c_str()), 0) << path;
}

void Place(const std::string& path, const std::string& bytes) {
    HANDLE file = ::CreateFileW(W(Wide(path)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(file);
}

// The file's bytes (through any link at the name), or "(absent)".
std::string Content(const std::string& path) {
    HANDLE file = ::CreateFileW(W(Wide(path)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(absent)";
    char bytes[256];
    DWORD read = 0;
    ::ReadFile(file, bytes, sizeof bytes, &read, nullptr);
    ::CloseHandle(file);
    return std::string(bytes, read);
}

// A folder of the test's own under the temporary folder, and in it "Quorvel", held open as the
// elevated host holds the user's folders: as itself, sharing reading and writing, not deleting.
class FolderHandles : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring temporary = std::filesystem::temp_directory_path().wstring();
        std::string parent = Utf8FromWide(std::u16string(temporary.begin(), temporary.end()));
        if (!parent.empty() && parent.back() == '\\') parent.pop_back();
        root_ = parent + "\\quorvel-folder-handles-" + std::to_string(::GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        MakeFolder(At("Quorvel"));
        std::uint32_t error = 0;
        ASSERT_TRUE(platform::OpenObject(Wide(At("Quorvel")).c_str(), kFolderAccess, kShareReadWrite, held_, error))
            << error;
        folderPath_ = FinalPath(held_);
        ASSERT_EQ(folderPath_, Lower(u"\\\\?\\" + Wide(At("Quorvel"))));
    }
    void TearDown() override {
        if (held_ != nullptr) platform::CloseFile(held_);
        // A dangling link shows to Windows again once its target is back, and can then be removed.
        for (const std::string& target : danglingTargets_) Place(target, "target");
        for (const std::string& link : links_) EXPECT_TRUE(test::RemoveUnixLink(link)) << link;
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(W(Wide(root_))), ignored);
    }

    std::string At(const std::string& relative) const { return root_ + "\\" + relative; }
    std::string InHeld(const std::string& name) const { return At("Quorvel\\" + name); }
    // What a handle opened on `name` in the held folder has as its final path.
    std::u16string FinalPathOf(const std::string& name) const { return folderPath_ + u"\\" + Lower(Wide(name)); }

    void Link(const std::string& link, const std::string& target) {
        ASSERT_TRUE(test::MakeUnixLink(link, target)) << link;
        links_.push_back(link);
    }
    // A link whose target is missing: made to a file that is then deleted.
    void DanglingLink(const std::string& link, const std::string& target) {
        Place(target, "target");
        Link(link, target);
        ASSERT_TRUE(::DeleteFileW(W(Wide(target))));
        danglingTargets_.push_back(target);
    }

    std::uint32_t Open(const std::string& name, InFolder how, FileHandle& object, std::uint32_t access = kFileAccess,
                       std::uint32_t share = platform::kShareRead) const {
        std::uint32_t error = 0;
        return platform::OpenInFolder(held_, Wide(name).c_str(), access, share, how, object, error) ? 0 : error;
    }

    std::string root_;
    FileHandle held_ = nullptr;
    std::u16string folderPath_;
    std::vector<std::string> links_;
    std::vector<std::string> danglingTargets_;
};

// What is at the name is what opens: a plain file or folder, whose final path is the held
// folder's and the name; a link shows as one (a reparse point, or under Wine a final path that
// names its target), and a dangling one is absent (Wine) or the link itself.
TEST_F(FolderHandles, OpenExistingShowsWhatStandsAtTheName) {
    Place(InHeld("Quorvel.cfg"), "settings");
    MakeFolder(InHeld("Logs"));
    MakeFolder(At("elsewhere"));
    Place(At("elsewhere\\admin.cfg"), "admin");
    Link(InHeld("file link"), At("elsewhere\\admin.cfg"));
    Link(InHeld("folder link"), At("elsewhere"));
    DanglingLink(InHeld("dangling"), At("elsewhere\\gone.cfg"));
    enum class Is { PlainFile, PlainFolder, Link, DanglingLink, Absent };
    const std::pair<const char*, Is> cases[] = {
        {"Quorvel.cfg", Is::PlainFile},
        {"QUORVEL.CFG", Is::PlainFile},  // OBJ_CASE_INSENSITIVE (Wine matches without case even without it)
        {"Logs", Is::PlainFolder},
        {"file link", Is::Link},
        {"folder link", Is::Link},
        {"dangling", Is::DanglingLink},
        {"missing", Is::Absent},
    };
    for (const auto& [name, is] : cases) {
        SCOPED_TRACE(name);
        FileHandle object = nullptr;
        const std::uint32_t error = Open(name, InFolder::OpenExisting, object, platform::kReadAttributes);
        if (is == Is::Absent || (is == Is::DanglingLink && error != 0)) {
            EXPECT_EQ(error, platform::kErrorFileNotFound);
            continue;
        }
        ASSERT_EQ(error, 0u);
        const std::uint32_t attributes = Attributes(object);
        const bool reparse = (attributes & platform::kAttributeReparsePoint) != 0;
        const std::u16string final = FinalPath(object);
        platform::CloseFile(object);
        if (is == Is::PlainFile || is == Is::PlainFolder) {
            EXPECT_FALSE(reparse);
            EXPECT_EQ((attributes & platform::kAttributeDirectory) != 0, is == Is::PlainFolder);
            EXPECT_EQ(final, FinalPathOf(name)) << Utf8FromWide(final);
        } else {
            EXPECT_TRUE(reparse || final != FinalPathOf(name)) << Utf8FromWide(final);
        }
    }

    // Only a folder's handle leads to a name: a file's gives 3 (Wine's), one no longer open 6.
    FileHandle file = nullptr;
    ASSERT_EQ(Open("Quorvel.cfg", InFolder::OpenExisting, file), 0u);
    FileHandle closed = nullptr;
    std::uint32_t error = 0;
    ASSERT_TRUE(platform::OpenObject(Wide(At("elsewhere")).c_str(), platform::kReadAttributes, platform::kShareAll,
                                     closed, error));
    platform::CloseFile(closed);
    for (const auto& [notFolder, expected] : {std::pair{file, 3u}, std::pair{closed, 6u}}) {
        FileHandle object = nullptr;
        EXPECT_FALSE(platform::OpenInFolder(notFolder, u"Quorvel.cfg", platform::kReadAttributes, platform::kShareAll,
                                            InFolder::OpenExisting, object, error));
        EXPECT_EQ(error, expected);
    }
    platform::CloseFile(file);
}

// A name is made only where nothing stands, a link whose target is missing included, and never
// where a link points; what is made is a plain file or folder at the name.
TEST_F(FolderHandles, CreationMakesOnlyANewNameNeverThroughALink) {
    Place(InHeld("Quorvel.cfg"), "settings");
    MakeFolder(InHeld("Logs"));
    MakeFolder(At("elsewhere"));
    Place(At("elsewhere\\admin.cfg"), "admin");
    Link(InHeld("file link"), At("elsewhere\\admin.cfg"));
    DanglingLink(InHeld("dangling"), At("elsewhere\\gone"));
    const std::tuple<InFolder, const char*, std::uint32_t> cases[] = {
        {InFolder::NewFile, "Quorvel.cfg.1.1.tmp", 0},
        {InFolder::NewFile, "Quorvel.cfg", platform::kErrorFileExists},
        {InFolder::NewFile, "Logs", platform::kErrorFileExists},
        {InFolder::NewFile, "file link", platform::kErrorFileExists},
        {InFolder::NewFile, "dangling", platform::kErrorFileExists},
        {InFolder::NewFolder, "New folder", 0},
        {InFolder::NewFolder, "Quorvel.cfg", platform::kErrorAlreadyExists},
        {InFolder::NewFolder, "Logs", platform::kErrorAlreadyExists},
        {InFolder::NewFolder, "file link", platform::kErrorAlreadyExists},
        {InFolder::NewFolder, "dangling", platform::kErrorAlreadyExists},
    };
    for (const auto& [how, name, expected] : cases) {
        SCOPED_TRACE(std::string(name) + (how == InFolder::NewFolder ? " (folder)" : " (file)"));
        FileHandle object = nullptr;
        const std::uint32_t error = Open(name, how, object);
        EXPECT_EQ(error, expected);
        if (error == 0) {
            EXPECT_EQ(Attributes(object) & (platform::kAttributeDirectory | platform::kAttributeReparsePoint),
                      how == InFolder::NewFolder ? platform::kAttributeDirectory : 0u);
            EXPECT_EQ(FinalPath(object), FinalPathOf(name));
            platform::CloseFile(object);
        }
        EXPECT_FALSE(Exists(At("elsewhere\\gone")));
        EXPECT_EQ(Content(At("elsewhere\\admin.cfg")), "admin");
    }
}

// A file made relative to the folder is an ordinary file handle, and a name counts its hard links.
TEST_F(FolderHandles, FileMadeInTheFolderWorksWithTheFileCalls) {
    FileHandle file = nullptr;
    ASSERT_EQ(Open("Quorvel.cfg", InFolder::NewFile, file), 0u);
    std::uint32_t error = 0, done = 0;
    ASSERT_TRUE(platform::WriteToFile(file, "settings", 8, done, error)) << error;
    constexpr std::uint64_t kLastWrite = 132223104000000000u;  // 2020-01-01
    ASSERT_TRUE(platform::SetLastWriteTime(file, kLastWrite, error)) << error;
    ASSERT_TRUE(platform::SetFilePosition(file, 0, error));
    char bytes[16] = {};
    ASSERT_TRUE(platform::ReadFromFile(file, bytes, sizeof bytes, done, error));
    EXPECT_EQ(std::string(bytes, done), "settings");
    platform::ObjectInformation information;
    ASSERT_TRUE(platform::QueryObjectInformation(file, information, error)) << error;
    EXPECT_EQ(information.size, 8u);
    EXPECT_EQ(information.names, 1u);
    EXPECT_EQ(information.times.lastWrite, kLastWrite);
    EXPECT_EQ(information.attributes & platform::kAttributeDirectory, 0u);
    platform::CloseFile(file);
    platform::FileTimes times;
    ASSERT_TRUE(platform::QueryFileTimes(Wide(InHeld("Quorvel.cfg")).c_str(), times, error));
    EXPECT_EQ(times.lastWrite, kLastWrite);

    // A second name made from the unix side: both names show two; once it goes, one.
    ASSERT_TRUE(test::MakeUnixHardLink(InHeld("second name"), InHeld("Quorvel.cfg")));
    for (const char* name : {"Quorvel.cfg", "second name"}) {
        ASSERT_EQ(Open(name, InFolder::OpenExisting, file, platform::kReadAttributes), 0u) << name;
        ASSERT_TRUE(platform::QueryObjectInformation(file, information, error));
        EXPECT_EQ(information.names, 2u) << name;
        platform::CloseFile(file);
    }
    ASSERT_TRUE(::DeleteFileW(W(Wide(InHeld("second name")))));
    ASSERT_EQ(Open("Quorvel.cfg", InFolder::OpenExisting, file, platform::kReadAttributes), 0u);
    ASSERT_TRUE(platform::QueryObjectInformation(file, information, error));
    EXPECT_EQ(information.names, 1u);
    platform::CloseFile(file);
    ASSERT_TRUE(platform::QueryObjectInformation(held_, information, error));
    EXPECT_EQ(information.names, 1u);
}

// The temporary file moves to a name in the held folder: over a file only when asked, over a link
// as the link itself (its target untouched), never over a folder or a file another handle holds.
TEST_F(FolderHandles, RenameReplacesOnlyWhenAskedAndALinkItself) {
    MakeFolder(At("elsewhere"));
    Place(At("elsewhere\\admin.cfg"), "admin");
    for (const char* name : {"file", "file replaced", "held"}) Place(InHeld(name), "old");
    for (const char* name : {"folder", "folder replaced"}) MakeFolder(InHeld(name));
    for (const char* name : {"link", "link replaced"}) Link(InHeld(name), At("elsewhere\\admin.cfg"));
    DanglingLink(InHeld("dangling"), At("elsewhere\\gone"));
    DanglingLink(InHeld("dangling replaced"), At("elsewhere\\gone replaced"));
    FileHandle holder = nullptr;
    ASSERT_EQ(Open("held", InFolder::OpenExisting, holder, platform::kGenericRead, kShareReadWrite), 0u);
    // What the name holds afterwards: the temporary's bytes when it moved.
    const std::tuple<const char*, bool, std::uint32_t, const char*> cases[] = {
        {"new", false, 0, "fresh"},
        {"file", false, platform::kErrorAlreadyExists, "old"},
        {"file replaced", true, 0, "fresh"},
        {"link", false, platform::kErrorAlreadyExists, "admin"},
        {"link replaced", true, 0, "fresh"},
        {"dangling", false, 0, "fresh"},  // Wine's; on Windows the link refuses the move (183)
        {"dangling replaced", true, 0, "fresh"},
        {"folder", false, platform::kErrorAlreadyExists, "(absent)"},
        {"folder replaced", true, platform::kErrorAccessDenied, "(absent)"},
        {"held", true, platform::kErrorAccessDenied, "old"},  // Windows: 32 or 5
    };
    for (const auto& [name, replace, expected, content] : cases) {
        SCOPED_TRACE(name);
        FileHandle temporary = nullptr;
        ASSERT_EQ(Open("Quorvel.cfg.1.1.tmp", InFolder::NewFile, temporary), 0u);
        std::uint32_t error = 0, written = 0;
        ASSERT_TRUE(platform::WriteToFile(temporary, "fresh", 5, written, error));
        const bool moved = platform::RenameInFolder(temporary, held_, Wide(name).c_str(), replace, error);
        EXPECT_EQ(moved ? 0u : error, expected);
        EXPECT_EQ(FinalPath(temporary), FinalPathOf(moved ? name : "Quorvel.cfg.1.1.tmp"));
        platform::CloseFile(temporary);
        EXPECT_EQ(Content(InHeld(name)), content);
        EXPECT_EQ(Exists(InHeld("Quorvel.cfg.1.1.tmp")), !moved);
        ::DeleteFileW(W(Wide(InHeld("Quorvel.cfg.1.1.tmp"))));
        EXPECT_EQ(Content(At("elsewhere\\admin.cfg")), "admin");
        EXPECT_FALSE(Exists(At("elsewhere\\gone")));
        EXPECT_FALSE(Exists(At("elsewhere\\gone replaced")));
    }
    platform::CloseFile(holder);
}

// A folder held without delete sharing can't be moved or removed by a Windows program, while
// others still add to it by path; a folder made relative to it is held from that call on.
TEST_F(FolderHandles, HeldFolderStaysWhereItIs) {
    FileHandle logs = nullptr;
    ASSERT_EQ(Open("Logs", InFolder::NewFolder, logs, kFolderAccess, kShareReadWrite), 0u);
    for (const std::string& path : {At("Quorvel"), InHeld("Logs")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(::MoveFileW(W(Wide(path)), W(Wide(At("moved")))));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(::RemoveDirectoryW(W(Wide(path))));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        Place(path + "\\by path", "others");
        EXPECT_EQ(Content(path + "\\by path"), "others");
    }
    EXPECT_FALSE(Exists(At("moved")));
    FileHandle file = nullptr;
    std::uint32_t error = 0;
    ASSERT_TRUE(platform::OpenInFolder(logs, u"Quorvel.log", kFileAccess, platform::kShareRead, InFolder::NewFile,
                                       file, error)) << error;
    EXPECT_EQ(FinalPath(file), FinalPathOf("Logs\\Quorvel.log"));
    platform::CloseFile(file);
    platform::CloseFile(logs);
}

// Wine's, where a unix program renames the held folder and puts a link to another folder at its
// name (sharing modes bind Windows programs only): names made relative to the handle still land
// in the folder held, but the new handle's final path can't be asked, the folder's still names
// its old path, and a rename goes by the old paths, through the link.
TEST_F(FolderHandles, UnixSideSwapOfTheHeldFolder) {
    MakeFolder(At("decoy"));
    FileHandle temporary = nullptr;
    ASSERT_EQ(Open("Quorvel.cfg.1.1.tmp", InFolder::NewFile, temporary), 0u);
    std::uint32_t error = 0, written = 0;
    ASSERT_TRUE(platform::WriteToFile(temporary, "ours", 4, written, error));
    Place(At("decoy\\Quorvel.cfg.1.1.tmp"), "decoy's");
    ASSERT_TRUE(test::MoveFromUnixSide(At("Quorvel"), At("Quorvel.real")));
    Link(At("Quorvel"), At("decoy"));

    for (InFolder how : {InFolder::NewFile, InFolder::NewFolder}) {
        const char* name = how == InFolder::NewFile ? "made after" : "folder made after";
        SCOPED_TRACE(name);
        FileHandle object = nullptr;
        ASSERT_EQ(Open(name, how, object), 0u);
        EXPECT_TRUE(Exists(At("Quorvel.real\\") + name));
        EXPECT_FALSE(Exists(At("decoy\\") + name));
        std::u16string final;
        EXPECT_FALSE(platform::QueryFinalPath(object, final, error));
        EXPECT_EQ(error, 6u);
        platform::CloseFile(object);
    }
    EXPECT_EQ(FinalPath(held_), folderPath_);
    std::vector<platform::FolderName> names;
    ASSERT_TRUE(platform::ListFolderNames(held_, names, error)) << error;
    std::vector<std::u16string> listed;
    for (const platform::FolderName& entry : names) listed.push_back(entry.name);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Quorvel.cfg.1.1.tmp", u"folder made after", u"made after"}));

    EXPECT_TRUE(platform::RenameInFolder(temporary, held_, u"Quorvel.cfg", true, error)) << error;
    platform::CloseFile(temporary);
    EXPECT_EQ(Content(At("decoy\\Quorvel.cfg")), "decoy's");
    EXPECT_EQ(Content(At("Quorvel.real\\Quorvel.cfg.1.1.tmp")), "ours");
    EXPECT_FALSE(Exists(At("Quorvel.real\\Quorvel.cfg")));
}

// Every name once, with its attributes, across as many calls as the folder needs; a link to a
// folder shows as a reparse point; a link to a file (Wine: a plain file) and a dangling one (Wine:
// left out) show as Windows or Wine shows them.
TEST_F(FolderHandles, ListFolderNamesListsEveryNameWithItsAttributes) {
    MakeFolder(At("elsewhere"));
    Place(At("elsewhere\\admin.cfg"), "admin");
    Place(InHeld("Quorvel.cfg"), "settings");
    MakeFolder(InHeld("Logs"));
    Link(InHeld("file link"), At("elsewhere\\admin.cfg"));
    Link(InHeld("folder link"), At("elsewhere"));
    DanglingLink(InHeld("dangling"), At("elsewhere\\gone"));
    // Long names, more than one call's buffer of them.
    const std::string padding(110, 'x');
    for (int i = 0; i < 300; ++i) Place(InHeld("Quorvel.cfg." + std::to_string(i) + "." + padding + ".tmp"), "");
    std::vector<platform::FolderName> names;
    std::uint32_t error = 0;
    ASSERT_TRUE(platform::ListFolderNames(held_, names, error)) << error;
    std::map<std::u16string, std::uint32_t> attributes;
    for (const platform::FolderName& entry : names) {
        EXPECT_TRUE(attributes.emplace(entry.name, entry.attributes).second) << Utf8FromWide(entry.name);
    }
    const bool danglingListed = attributes.count(u"dangling") != 0;
    EXPECT_EQ(attributes.size(), 304u + (danglingListed ? 1u : 0u));
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(attributes.count(Wide("Quorvel.cfg." + std::to_string(i) + "." + padding + ".tmp")), 1u) << i;
    }
    constexpr std::uint32_t kKind = platform::kAttributeDirectory | platform::kAttributeReparsePoint;
    EXPECT_EQ(attributes[u"Quorvel.cfg"] & kKind, 0u);
    EXPECT_EQ(attributes[u"Logs"] & kKind, platform::kAttributeDirectory);
    EXPECT_EQ(attributes[u"folder link"] & kKind, kKind);
    EXPECT_EQ(attributes[u"file link"] & platform::kAttributeDirectory, 0u);
    if (danglingListed) EXPECT_NE(attributes[u"dangling"] & platform::kAttributeReparsePoint, 0u);

    // A folder's handle without the right to list it, and a file's.
    FileHandle unlisted = nullptr;
    ASSERT_TRUE(platform::OpenObject(Wide(At("Quorvel")).c_str(), platform::kReadAttributes, platform::kShareAll,
                                     unlisted, error));
    FileHandle file = nullptr;
    ASSERT_EQ(Open("Quorvel.cfg", InFolder::OpenExisting, file), 0u);
    for (const auto& [handle, expected] : {std::pair{unlisted, platform::kErrorAccessDenied},
                                           std::pair{file, platform::kErrorInvalidParameter}}) {
        EXPECT_FALSE(platform::ListFolderNames(handle, names, error));
        EXPECT_EQ(error, expected);
        platform::CloseFile(handle);
    }
}

// The unelevated half of the token may list and add to the user's own folder and read, write and
// delete the user's own file (Wine grants it every right: it enforces no ACL).
TEST_F(FolderHandles, LinkedTokenMayActInTheUsersOwnFolder) {
    std::uint32_t error = 0;
    platform::AccessToken token = platform::OpenLinkedToken(error);
    ASSERT_NE(token, nullptr) << error;
    FileHandle file = nullptr;
    ASSERT_EQ(Open("Quorvel.cfg", InFolder::NewFile, file), 0u);
    const std::pair<FileHandle, std::uint32_t> cases[] = {
        {held_, platform::kListFolder},
        {held_, platform::kAddFile},
        {held_, platform::kAddSubfolder},
        {held_, platform::kListFolder | platform::kAddFile | platform::kAddSubfolder},
        {file, platform::kFileGenericRead},
        {file, platform::kFileGenericWrite},
        {file, platform::kDeleteAccess},
        {file, platform::kFileGenericRead | platform::kFileGenericWrite | platform::kDeleteAccess},
    };
    for (const auto& [object, desired] : cases) {
        std::uint32_t granted = 0;
        ASSERT_TRUE(platform::CheckObjectAccess(token, object, desired, granted, error)) << error;
        EXPECT_EQ(granted, desired) << std::hex << desired;
        ASSERT_TRUE(platform::CheckObjectAccess(token, object, platform::kMaximumAllowed, granted, error));
        EXPECT_EQ(granted & desired, desired) << std::hex << desired;
    }
    platform::CloseFile(file);
    platform::CloseAccessToken(token);
}

}  // namespace
}  // namespace quorvel

// The simulation's own controls and the behaviour that only it can stage (Windows' stricter
// file rules where Wine is laxer, registry sizes, resources), which the other subsystems' tests
// take on trust.
#include <gtest/gtest.h>

#include "support/sim_fixture.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel::test {
namespace {

const std::string kFile = "C:\\Users\\user\\AppData\\Roaming\\Quorvel.cfg";

class PlatformSim : public SimTest {};

// Where Wine is laxer than Windows, the simulation does as Windows does: a delete-pending file
// opens no more, and a handle without DELETE access moves no file.
TEST_F(PlatformSim, DeletePendingAndRenameAccessAsOnWindows) {
    using platform::kShareAll;
    std::uint32_t error = 0;
    platform::FileHandle file = nullptr;
    ASSERT_TRUE(platform::OpenFileHandle(u"C:\\f", platform::kGenericWrite | platform::kDeleteAccess, kShareAll,
                                         platform::kCreateNew, file, error));
    ASSERT_TRUE(platform::SetDeletePending(file, true, error));
    platform::FileHandle again = nullptr;
    EXPECT_FALSE(platform::OpenFileHandle(u"C:\\f", platform::kGenericRead, kShareAll, platform::kOpenExisting, again,
                                          error));
    EXPECT_EQ(error, platform::kErrorAccessDenied);
    platform::CloseFile(file);
    EXPECT_FALSE(sim::Exists("C:\\f"));

    ASSERT_TRUE(platform::OpenFileHandle(u"C:\\g", platform::kGenericWrite, 0, platform::kCreateNew, file, error));
    EXPECT_FALSE(platform::RenameFileOver(file, u"C:\\h", error));
    EXPECT_EQ(error, platform::kErrorAccessDenied);
    platform::CloseFile(file);
    EXPECT_EQ(sim::OpenFileCount(), 0);
}

TEST_F(PlatformSim, RegistryValueSizesAndAccess) {
    const std::string key = "Software\\Norvane\\CommonFiles\\Usage";
    sim::SetRegistryValue(key, "Agent", {1, 2, 3, 4});
    platform::RegistryKey root = nullptr;
    platform::RegistryKey reading = nullptr;
    ASSERT_EQ(platform::OpenCurrentUserKey(platform::kKeyQueryValue, root), 0);
    ASSERT_EQ(platform::OpenRegistryKey(root, u"software\\NORVANE\\CommonFiles\\Usage", platform::kKeyQueryValue,
                                        reading), 0);
    EXPECT_EQ(sim::OpenRegistryKeyCount(), 2);

    std::uint8_t data[4] = {};
    std::uint32_t size = 3;
    EXPECT_EQ(platform::QueryRegistryValue(reading, u"agent", data, size), 234);  // ERROR_MORE_DATA
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(platform::QueryRegistryValue(reading, u"agent", data, size), 0);
    EXPECT_EQ(data[3], 4);
    EXPECT_EQ(platform::QueryRegistryValue(reading, u"Other", data, size), platform::kErrorFileNotFound);
    // Deleting needs more than query access.
    EXPECT_EQ(platform::DeleteRegistryValue(reading, u"Agent"), platform::kErrorAccessDenied);

    platform::RegistryKey missing = nullptr;
    EXPECT_EQ(platform::OpenRegistryKey(root, u"Software\\Nothing", platform::kKeyAllAccess, missing),
              platform::kErrorFileNotFound);
    platform::RegistryKey created = nullptr;
    ASSERT_EQ(platform::CreateRegistryKey(root, u"Software\\Nothing\\Below", created), 0);
    EXPECT_TRUE(sim::RegistryKeyExists("Software\\Nothing"));
    for (platform::RegistryKey open : {root, reading, created}) platform::CloseRegistryKey(open);
    EXPECT_EQ(sim::OpenRegistryKeyCount(), 0);
}

TEST_F(PlatformSim, StringResourcesAreCutToTheBuffer) {
    const std::string module = "C:\\Tools\\Quorvel.exe";
    sim::WriteFile(module, "MZ");
    sim::SetStringResource(module, 103, u"abcdef");
    EXPECT_EQ(platform::LoadImageResources(WideFromUtf8(module).c_str()), nullptr);  // not a module yet
    sim::MarkLoadableModule(module);
    platform::ModuleHandle handle = platform::LoadImageResources(WideFromUtf8(module).c_str());
    ASSERT_NE(handle, nullptr);
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(platform::LoadStringResource(handle, 103, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(platform::LoadStringResource(handle, 104, buffer, 4), 0);
    platform::FreeImageResources(handle);
    EXPECT_EQ(sim::LoadedModuleCount(), 0);
}

TEST_F(PlatformSim, FailuresCountDownAndHooksRunOnce) {
    const std::u16string path = WideFromUtf8(kFile);
    std::uint32_t error = 0;
    sim::Fail(sim::Op::QueryFileAttributes, platform::kErrorSharingViolation, 2);
    int hooks = 0;
    sim::Before(sim::Op::QueryFileAttributes, [&] {
        ++hooks;
        sim::WriteFile(kFile, "made in between");
    });
    for (int call = 0; call < 2; ++call) {
        EXPECT_FALSE(platform::QueryFileAttributes(path.c_str(), error));
        EXPECT_EQ(error, platform::kErrorSharingViolation);
    }
    EXPECT_TRUE(platform::QueryFileAttributes(path.c_str(), error));
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(sim::CallCount(sim::Op::QueryFileAttributes), 3);

    sim::Fail(sim::Op::CreateDirectoryTree, 0, -1);
    for (int call = 0; call < 3; ++call) EXPECT_NE(platform::CreateDirectoryTree(u"C:\\New"), 0);
    EXPECT_FALSE(sim::Exists("C:\\New"));
}

}  // namespace
}  // namespace quorvel::test

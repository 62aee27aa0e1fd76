// The simulation's own controls and the behaviour that only it can stage (Windows' stricter
// file rules where Wine is laxer, registry sizes, resources), which the other subsystems' tests
// take on trust.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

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

// What one call of a primitive gave: whether it failed, and the error it reported, if it reports
// one.
struct CallResult {
    bool failed = false;
    std::optional<std::uint32_t> error;
};

// A call that reports no error.
CallResult Failed(bool failed) {
    return {failed, std::nullopt};
}

CallResult Status(long status) {
    return {status != 0, status != 0 ? std::optional(static_cast<std::uint32_t>(status)) : std::nullopt};
}

// What the rows' calls work on: a file "C:\f" open for everything, a folder "C:\d" held open, a
// loadable module, a registry key with a value, a linked token, and what a row's setup made.
struct Stage {
    platform::FileHandle file = nullptr;
    platform::FileHandle folder = nullptr;
    platform::RegistryKey root = nullptr;
    platform::RegistryKey key = nullptr;
    platform::ModuleHandle module = nullptr;
    platform::NamedLock lock = nullptr;
    platform::SecurityDescriptor descriptor = nullptr;
    platform::AccessToken token = nullptr;
    std::uint32_t error = 0;
};

// A call that reports a last error, in the stage's `error`.
CallResult LastError(bool succeeded, const Stage& s) {
    return {!succeeded, succeeded ? std::nullopt : std::optional(s.error)};
}

Stage MakeStage() {
    sim::WriteFile("C:\\f", "bytes");
    sim::WriteFile("C:\\m.exe", "MZ");
    sim::MarkLoadableModule("C:\\m.exe");
    sim::SetStringResource("C:\\m.exe", 103, u"tag");
    sim::SetRegistryValue("Software\\X", "v", {1, 0});
    sim::SetElevation(sim::Elevation::Full, true);
    sim::MakeFolder("C:\\d");
    Stage s;
    platform::OpenObject(u"C:\\d", platform::kListFolder | platform::kAddFile, platform::kShareRead | platform::kShareWrite,
                         s.folder, s.error);
    platform::OpenFileHandle(u"C:\\f",
                             platform::kGenericRead | platform::kGenericWrite | platform::kDeleteAccess |
                                 platform::kReadControl,
                             platform::kShareAll, platform::kOpenExisting, s.file, s.error);
    platform::OpenCurrentUserKey(platform::kKeyAllAccess, s.root);
    platform::OpenRegistryKey(s.root, u"Software\\X", platform::kKeyAllAccess, s.key);
    s.token = platform::OpenLinkedToken(s.error);
    return s;
}

struct OperationRow {
    sim::Op op;
    std::function<void(Stage&)> setup;  // may call other primitives
    std::function<CallResult(Stage&)> call;  // its first primitive call is of `op`
};

std::vector<OperationRow> OperationRows() {
    using namespace platform;
    const auto none = [](Stage&) {};
    std::vector<OperationRow> rows = {
        {sim::Op::WideToUtf8, none, [](Stage&) { return Failed(WideToUtf8(u"a", -1, nullptr, 0) == 0); }},
        {sim::Op::Utf8ToWide, none, [](Stage&) { return Failed(Utf8ToWide("a", -1, nullptr, 0) == 0); }},
        {sim::Op::HostModuleFileName, none, [](Stage&) {
             WideChar buffer[kMaxPath];
             return Failed(HostModuleFileName(buffer, kMaxPath) == 0);
         }},
        {sim::Op::RoamingAppDataFolder, none, [](Stage&) {
             WideChar buffer[kMaxPath];
             return Failed(!RoamingAppDataFolder(buffer));
         }},
        {sim::Op::AppendPath, none, [](Stage&) {
             WideChar buffer[kMaxPath] = u"C:\\a";
             return Failed(!AppendPath(buffer, u"b"));
         }},
        {sim::Op::CreateDirectoryTree, none, [](Stage&) { return Status(CreateDirectoryTree(u"C:\\New")); }},
        {sim::Op::QueryFileTimes, none, [](Stage& s) {
             FileTimes times;
             return LastError(QueryFileTimes(u"C:\\f", times, s.error), s);
         }},
        {sim::Op::QueryFileAttributes, none,
         [](Stage& s) { return LastError(QueryFileAttributes(u"C:\\f", s.error), s); }},
        {sim::Op::SetFileAttributes, none,
         [](Stage& s) { return LastError(ClearReadOnlyAttribute(u"C:\\f", s.error), s); }},
        {sim::Op::CopyFile, none,
         [](Stage& s) { return LastError(CopyFileFailIfExists(u"C:\\f", u"C:\\g", s.error), s); }},
        {sim::Op::OpenForReading, none,
         [](Stage& s) { return LastError(CanOpenForReading(u"C:\\f", s.error), s); }},
        {sim::Op::CreateFile, none, [](Stage& s) {
             FileHandle file = nullptr;
             const bool opened = OpenFileHandle(u"C:\\f", kGenericRead, kShareAll, kOpenExisting, file, s.error);
             if (opened) CloseFile(file);
             return LastError(opened, s);
         }},
        {sim::Op::ReadFile, none, [](Stage& s) {
             char buffer[4];
             std::uint32_t read = 0;
             return LastError(ReadFromFile(s.file, buffer, 4, read, s.error), s);
         }},
        {sim::Op::WriteFile, none, [](Stage& s) {
             std::uint32_t written = 0;
             return LastError(WriteToFile(s.file, "x", 1, written, s.error), s);
         }},
        {sim::Op::FlushFile, none, [](Stage& s) { return LastError(FlushFile(s.file, s.error), s); }},
        {sim::Op::FileSize, none, [](Stage& s) {
             std::uint64_t size = 0;
             return LastError(QueryFileSize(s.file, size, s.error), s);
         }},
        {sim::Op::SetFilePosition, none,
         [](Stage& s) { return LastError(SetFilePosition(s.file, 0, s.error), s); }},
        {sim::Op::SetFileEnd, none, [](Stage& s) { return LastError(SetFileEnd(s.file, s.error), s); }},
        {sim::Op::SetDeletePending, none,
         [](Stage& s) { return LastError(SetDeletePending(s.file, false, s.error), s); }},
        {sim::Op::RenameFile, none,
         [](Stage& s) { return LastError(RenameFileOver(s.file, u"C:\\h", s.error), s); }},
        {sim::Op::CloseFile, none, [](Stage& s) {
             CloseFile(s.file);
             return Failed(false);
         }},
        {sim::Op::DeleteFile, none, [](Stage& s) { return LastError(DeleteFileAt(u"C:\\f", s.error), s); }},
        {sim::Op::ListFolder, none, [](Stage& s) {
             std::vector<FolderEntry> entries;
             return LastError(ListFolder(u"C:\\", entries, s.error), s);
         }},
        {sim::Op::FolderFiles, none, [](Stage& s) {
             FolderFiles files;
             return LastError(CountFolderFiles(u"C:\\", files, s.error), s);
         }},
        {sim::Op::CurrentProcessId, none, [](Stage&) { return Failed(CurrentProcessId() == 0); }},
        {sim::Op::Sleep, none, [](Stage&) {
             Sleep(1);
             return Failed(false);
         }},
        {sim::Op::AcquireProcessLock, none, [](Stage&) {
             AcquireProcessLock();
             ReleaseProcessLock();
             return Failed(false);
         }},
        {sim::Op::ReleaseProcessLock, [](Stage&) { AcquireProcessLock(); }, [](Stage&) {
             ReleaseProcessLock();
             return Failed(false);
         }},
        {sim::Op::OpenLock, none, [](Stage& s) {
             s.lock = OpenNamedLock(u"Local\\n", nullptr, s.error);
             return LastError(s.lock != nullptr, s);
         }},
        {sim::Op::AcquireLock, [](Stage& s) { s.lock = OpenNamedLock(u"Local\\n", nullptr, s.error); },
         [](Stage& s) { return Failed(!WaitForNamedLock(s.lock, 0)); }},
        {sim::Op::ReleaseLock,
         [](Stage& s) {
             s.lock = OpenNamedLock(u"Local\\n", nullptr, s.error);
             WaitForNamedLock(s.lock, 0);
         },
         [](Stage& s) {
             ReleaseNamedLock(s.lock);
             return Failed(sim::HeldLockCount() != 0);
         }},
        {sim::Op::CloseLock, [](Stage& s) { s.lock = OpenNamedLock(u"Local\\n", nullptr, s.error); },
         [](Stage& s) {
             CloseNamedLock(s.lock);
             return Failed(sim::OpenLockCount() != 0);
         }},
        {sim::Op::ProbeLock, none, [](Stage& s) {
             return LastError(ProbeNamedLock(u"Local\\n", s.error) != NamedLockState::Unknown, s);
         }},
        {sim::Op::UserSid, none, [](Stage& s) {
             std::u16string sid;
             return LastError(CurrentUserSid(sid, s.error), s);
         }},
        {sim::Op::Descriptor, none, [](Stage& s) {
             s.descriptor = DescriptorFromSddl(u"D:(A;;GA;;;WD)", s.error);
             return LastError(s.descriptor != nullptr, s);
         }},
        {sim::Op::FreeDescriptor, [](Stage& s) { s.descriptor = DescriptorFromSddl(u"D:(A;;GA;;;WD)", s.error); },
         [](Stage& s) {
             FreeSecurityDescriptor(s.descriptor);
             return Failed(sim::OpenDescriptorCount() != 0);
         }},
        {sim::Op::LockRange, none,
         [](Stage& s) { return LastError(LockFileRange(s.file, 0, 1, s.error), s); }},
        {sim::Op::UnlockRange, [](Stage& s) { LockFileRange(s.file, 0, 1, s.error); },
         [](Stage& s) { return LastError(UnlockFileRange(s.file, 0, 1, s.error), s); }},
        {sim::Op::OpenCurrentUser, none, [](Stage&) {
             RegistryKey root = nullptr;
             return Status(OpenCurrentUserKey(kKeyQueryValue, root));
         }},
        {sim::Op::OpenKey, none, [](Stage& s) {
             RegistryKey key = nullptr;
             return Status(OpenRegistryKey(s.root, u"Software\\X", kKeyQueryValue, key));
         }},
        {sim::Op::CreateKey, none, [](Stage& s) {
             RegistryKey key = nullptr;
             return Status(CreateRegistryKey(s.root, u"Software\\Y", key));
         }},
        {sim::Op::QueryValue, none, [](Stage& s) {
             std::uint8_t data[2];
             std::uint32_t size = sizeof(data);
             return Status(QueryRegistryValue(s.key, u"v", data, size));
         }},
        {sim::Op::DeleteValue, none, [](Stage& s) { return Status(DeleteRegistryValue(s.key, u"v")); }},
        {sim::Op::CloseKey, none, [](Stage& s) {
             CloseRegistryKey(s.key);
             return Failed(sim::OpenRegistryKeyCount() != 1);
         }},
        {sim::Op::LoadModule, none, [](Stage& s) {
             s.module = LoadImageResources(u"C:\\m.exe");
             return Failed(s.module == nullptr);
         }},
        {sim::Op::LoadString, [](Stage& s) { s.module = LoadImageResources(u"C:\\m.exe"); }, [](Stage& s) {
             WideChar buffer[8];
             return Failed(LoadStringResource(s.module, 103, buffer, 8) == 0);
         }},
        {sim::Op::FreeModule, [](Stage& s) { s.module = LoadImageResources(u"C:\\m.exe"); }, [](Stage& s) {
             FreeImageResources(s.module);
             return Failed(sim::LoadedModuleCount() != 0);
         }},
        {sim::Op::CreateProcess, none, [](Stage&) {
             std::u16string line = u"\"C:\\m.exe\"";
             return Failed(!StartProcessWithoutWindow(line.data()));
         }},
        {sim::Op::LocalTime, none, [](Stage&) {
             std::tm local{};
             return Failed(!LocalTime(0, local));
         }},
        {sim::Op::ElevationType, none, [](Stage& s) {
             ElevationType type = ElevationType::Default;
             return LastError(QueryProcessElevationType(type, s.error), s);
         }},
        {sim::Op::LinkedToken, none, [](Stage& s) {
             AccessToken token = OpenLinkedToken(s.error);
             if (token != nullptr) CloseAccessToken(token);
             return LastError(token != nullptr, s);
         }},
        {sim::Op::CloseToken, none, [](Stage& s) {
             CloseAccessToken(s.token);
             return Failed(sim::OpenTokenCount() != 0);
         }},
        {sim::Op::OpenObject, none, [](Stage& s) {
             FileHandle object = nullptr;
             const bool opened = OpenObject(u"C:\\f", kReadAttributes, kShareAll, object, s.error);
             if (opened) CloseFile(object);
             return LastError(opened, s);
         }},
        {sim::Op::ObjectAttributes, none, [](Stage& s) {
             ObjectAttributes attributes;
             return LastError(QueryObjectAttributes(s.file, attributes, s.error), s);
         }},
        {sim::Op::FinalPath, none, [](Stage& s) {
             std::u16string path;
             return LastError(QueryFinalPath(s.file, path, s.error), s);
         }},
        {sim::Op::ObjectOwner, none, [](Stage& s) {
             OwnerKind owner = OwnerKind::Other;
             return LastError(QueryObjectOwner(s.file, owner, s.error), s);
         }},
        {sim::Op::ObjectAccess, none, [](Stage& s) {
             std::uint32_t granted = 0;
             return LastError(CheckObjectAccess(s.token, s.file, kMaximumAllowed, granted, s.error), s);
         }},
        {sim::Op::FullPathName, none, [](Stage& s) {
             std::u16string full;
             return LastError(FullPathName(u"C:\\f", full, s.error), s);
         }},
        {sim::Op::OpenInFolder, none, [](Stage& s) {
             FileHandle object = nullptr;
             const bool made = OpenInFolder(s.folder, u"n", kGenericWrite, 0, InFolder::NewFile, object, s.error);
             if (made) CloseFile(object);
             return LastError(made, s);
         }},
        {sim::Op::RenameInFolder, none,
         [](Stage& s) { return LastError(RenameInFolder(s.file, s.folder, u"moved", false, s.error), s); }},
        {sim::Op::ListFolderNames, none, [](Stage& s) {
             std::vector<FolderName> names;
             return LastError(ListFolderNames(s.folder, names, s.error), s);
         }},
        {sim::Op::ObjectInformation, none, [](Stage& s) {
             ObjectInformation information;
             return LastError(QueryObjectInformation(s.file, information, s.error), s);
         }},
        {sim::Op::SetLastWriteTime, none,
         [](Stage& s) { return LastError(SetLastWriteTime(s.file, 1, s.error), s); }},
    };
    return rows;
}

// Every primitive passes the one place that counts it under its own operation, and an injected
// failure takes it with the operation's error; the calls Windows never fails are counted there
// too, so that the process can be killed at them.
TEST_F(PlatformSim, EveryPrimitiveFailsThroughItsOperation) {
    const sim::Op all[] = {
#define QUORVEL_SIM_OPERATION(name, error) sim::Op::name,
        QUORVEL_SIM_OPERATIONS(QUORVEL_SIM_OPERATION)
#undef QUORVEL_SIM_OPERATION
    };
    std::set<sim::Op> covered;
    for (const OperationRow& row : OperationRows()) {
        SCOPED_TRACE(sim::OpName(row.op));
        covered.insert(row.op);
        for (const bool failing : {false, true}) {
            sim::Reset();
            Stage stage = MakeStage();
            row.setup(stage);
            const int base = sim::PrimitiveCallCount();
            if (failing) sim::Fail(row.op);
            const CallResult result = row.call(stage);
            ASSERT_GT(sim::PrimitiveCallCount(), base);
            EXPECT_EQ(sim::PrimitiveCallOp(base + 1), row.op);
            if (!failing) {
                EXPECT_FALSE(result.failed);
                EXPECT_FALSE(result.error.has_value());
            } else if (sim::WindowsFails(row.op)) {
                EXPECT_TRUE(result.failed);
                if (result.error) {
                    EXPECT_EQ(*result.error, sim::DefaultError(row.op));
                }
            }
        }
    }
    for (const sim::Op op : all) EXPECT_EQ(covered.count(op), 1u) << sim::OpName(op) << " has no row";
}

// What may be on the disk after a power loss: each case runs its calls, the power goes, and every
// disk that may have survived is booted and its file read.
TEST_F(PlatformSim, PowerLossKeepsJournalledMetadataInOrderAndAnyUnflushedSectors) {
    using namespace platform;
    const std::string sector(512, 'a'), other(512, 'b');
    struct Case {
        const char* name;
        std::string staged;  // "C:\t" before, when not empty
        std::function<void()> calls;
        std::set<std::string> survivors;  // "C:\t" on each disk, "-" when it is absent
    };
    const auto write = [](FileHandle file, const std::string& bytes) {
        std::uint32_t written = 0, error = 0;
        WriteToFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written, error);
    };
    const auto open = [](const char16_t* path, std::uint32_t disposition) {
        FileHandle file = nullptr;
        std::uint32_t error = 0;
        OpenFileHandle(path, kGenericRead | kGenericWrite | kDeleteAccess, 0, disposition, file, error);
        return file;
    };
    const auto replace = [&](bool flushFirst) {
        FileHandle temporary = open(u"C:\\t.tmp", kCreateNew);
        write(temporary, "new");
        std::uint32_t error = 0;
        if (flushFirst) FlushFile(temporary, error);
        RenameFileOver(temporary, u"C:\\t", error);
        CloseFile(temporary);
    };
    const Case cases[] = {
        // The rename is journalled; the data it moved may not have reached the disk: zeros.
        {"rename before its data", "old", [&] { replace(false); }, {"old", std::string(3, '\0'), "new"}},
        {"flush before the rename", "old", [&] { replace(true); }, {"old", "new"}},
        // Made, then its size, then its data: a prefix of the journal, the data or not.
        {"a new file", "", [&] { write(open(u"C:\\t", kCreateNew), "x"); }, {"-", "", std::string(1, '\0'), "x"}},
        // Each sector of a write lands or not, a later one without an earlier one too.
        {"sectors torn", sector + sector + sector, [&] { write(open(u"C:\\t", kOpenExisting), other + other + other); },
         {sector + sector + sector, other + other + other, other + sector + other, sector + other + sector}},
        // A cut is journalled and may reach the disk before the data written ahead of it.
        {"cut before its data", "0123456789",
         [&] {
             FileHandle file = open(u"C:\\t", kOpenExisting);
             write(file, "AB");
             std::uint32_t error = 0;
             SetFileEnd(file, error);
         },
         {"0123456789", "AB23456789", "01", "AB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        if (!c.staged.empty()) sim::WriteFile("C:\\t", c.staged);
        c.calls();
        sim::LosePower();
        ASSERT_TRUE(sim::PowerLost());
        std::set<std::string> survivors;
        for (int disk = 0; disk < sim::PowerLossDisks(); ++disk) {
            sim::RestartAfterPowerLoss(disk);
            EXPECT_FALSE(sim::PowerLost());
            EXPECT_EQ(sim::OpenFileCount(), 0);
            survivors.insert(sim::ReadFile("C:\\t").value_or("-"));
        }
        EXPECT_EQ(survivors, c.survivors);
    }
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

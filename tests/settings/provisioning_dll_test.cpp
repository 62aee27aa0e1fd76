// Provisioning of the per-user settings file through the real exports: the probe's GetStatus
// call makes sure the file exists; each test has a roaming folder and a host of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "build_config.h"
#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

const std::string kSeedText =
    "[settings]\r\nurl=https://seed.example/pellora\r\n[crlog]\r\nstatus=Disabled\r\n"
    "[ulog]\r\nstatus=Hibernate\r\nwakeupdate=2099-Jan-01\r\n[extra]\r\nkey=Value\r\n";
const std::string kReseeded =
    "[crlog]\r\nstatus=Disabled\r\n[extra]\r\nkey=Value\r\n[settings]\r\nurl=https://seed.example/pellora\r\n"
    "[ulog]\r\nstatus=Active\r\n";
const std::string kUserText = "[crlog]\r\nstatus=Active\r\n[ulog]\r\nstatus=Disabled\r\n";

// The defaults, with the endpoint this build was configured with.
const std::string kDefaults =
    "[crlog]\r\nstatus=Active\r\n"
    "[settings]\r\nmaxdiskspace=10\r\nmaxnumfiles=100\r\nmaxretries=3\r\nretryinterval=10\r\n"
    "url=" QUORVEL_DEFAULT_URL "\r\n[ulog]\r\nstatus=Active\r\n";

class ProvisioningDll : public ::testing::Test {
protected:
    explicit ProvisioningDll(std::string_view roamingName = "Roaming", std::string_view hostName = "host")
        : roaming_(scratch_ / roamingName), host_(MakeHost(scratch_ / hostName)) {}

    std::string Seed() const { return host_.folder + "\\Quorvel.cfg"; }
    std::string UserFile() const { return SettingsFilePath(roaming_); }
    // GetStatus of "crlog", which reads without writing when the kind holds a valid status.
    std::string Provision() { return RunHost(host_, {"status:crlog"}).Line(0); }

    // The seed, last written `days` after the host folder was made. The folder's creation time
    // is taken as reported: Wine can't set it.
    void PlaceSeed(std::int64_t days) {
        WriteFileBytes(Seed(), kSeedText);
        made_ = CreationTime(host_.folder);
        SetTimes(Seed(), std::nullopt, At(days));
    }
    std::uint64_t At(std::int64_t days) const {
        return made_ + static_cast<std::uint64_t>(days * static_cast<std::int64_t>(kOneDay));
    }

    ScratchFolder scratch_{"provisioning"};
    std::string roaming_;
    RoamingFolderRedirect redirect_{roaming_};
    Host host_;
    std::uint64_t made_ = 0;
};

TEST_F(ProvisioningDll, NewUserWithoutSeedGetsTheDefaults) {
    EXPECT_EQ(Provision(), "status 0 0");
    EXPECT_TRUE(IsFolder(roaming_ + "\\Norvane"));
    EXPECT_TRUE(IsFolder(roaming_ + "\\Norvane\\Quorvel"));
    const std::string written = ReadFileBytes(UserFile()).value_or("");
    EXPECT_EQ(written, kDefaults);
}

TEST_F(ProvisioningDll, NewUserWithANewerSeedKeepsTheCopy) {
    PlaceSeed(1);
    EXPECT_EQ(Provision(), "status 0 1");
    EXPECT_EQ(ReadFileBytes(UserFile()), kSeedText);
    EXPECT_EQ(LastWriteTime(UserFile()), LastWriteTime(Seed()));
    EXPECT_EQ(Provision(), "status 0 1");
    EXPECT_EQ(ReadFileBytes(UserFile()), kSeedText);
}

TEST_F(ProvisioningDll, NewUserWithASeedOlderThanTheHostFolderIsReseededNextTime) {
    PlaceSeed(-1);
    EXPECT_EQ(Provision(), "status 0 1");
    EXPECT_EQ(ReadFileBytes(UserFile()), kSeedText);
    EXPECT_EQ(LastWriteTime(UserFile()), LastWriteTime(Seed()));
    EXPECT_EQ(Provision(), "status 0 1");
    EXPECT_EQ(ReadFileBytes(UserFile()), kReseeded);
    EXPECT_EQ(ReadFileBytes(Seed()), kSeedText);
}

TEST_F(ProvisioningDll, SeedRewrittenUserNewerAndSeedDeleted) {
    PlaceSeed(2);  // rewritten after the user's last save
    WriteFileBytes(UserFile(), kUserText);
    SetTimes(UserFile(), std::nullopt, At(1));
    EXPECT_EQ(Provision(), "status 0 1");
    EXPECT_EQ(ReadFileBytes(UserFile()), kReseeded);

    // The user's file saved after both: untouched.
    WriteFileBytes(UserFile(), kUserText);
    SetTimes(UserFile(), std::nullopt, At(3));
    EXPECT_EQ(Provision(), "status 0 0");
    EXPECT_EQ(ReadFileBytes(UserFile()), kUserText);

    // Without the seed the user's file stays, even when older than the host folder.
    RemoveTree(Seed());
    SetTimes(UserFile(), std::nullopt, At(-30));
    EXPECT_EQ(Provision(), "status 0 0");
    EXPECT_EQ(ReadFileBytes(UserFile()), kUserText);
}

// A seed dated in the future (an archive extractor leaves such times) refreshes the user's file
// once it really changes, never after every save: each change reported stored stays, also one
// made by a host without a seed.
TEST_F(ProvisioningDll, SeedFromTheFutureKeepsEveryChange) {
    PlaceSeed(1);
    SetTimes(Seed(), std::nullopt, FileTimeNow() + 400 * kOneDay);
    EXPECT_EQ(RunHost(host_, {"status:crlog", "set:crlog:0:0", "status:crlog", "set:newkind:1:0", "status:newkind"}).lines,
              (std::vector<std::string>{"status 0 1", "set 0", "status 0 0", "set 0", "status 0 1"}));
    const Host other = MakeHost(scratch_ / "other");
    EXPECT_EQ(RunHost(other, {"set:other:1:0"}).lines, std::vector<std::string>{"set 0"});
    EXPECT_EQ(RunHost(host_, {"status:crlog", "status:newkind", "status:other"}).lines,
              (std::vector<std::string>{"status 0 0", "status 0 1", "status 0 1"}));
    // Rewritten, and still dated in the future: refreshed once.
    WriteFileBytes(Seed(), kSeedText);
    SetTimes(Seed(), std::nullopt, FileTimeNow() + 500 * kOneDay);
    EXPECT_EQ(RunHost(host_, {"status:newkind", "status:crlog", "set:crlog:0:0", "status:crlog"}).lines,
              (std::vector<std::string>{"status 0 0", "status 0 1", "set 0", "status 0 0"}));
}

// A seed that can't serve counts as no seed: a new user gets the defaults.
TEST_F(ProvisioningDll, SeedThatCannotServeGivesTheDefaults) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> place;
    };
    const Case cases[] = {
        {"UTF-16", [](const std::string& seed) { WriteFileBytes(seed, std::string("\xFF\xFE[\0c\0]\0", 8)); }},
        {"lines ended by CR alone", [](const std::string& seed) { WriteFileBytes(seed, "[crlog]\rstatus=Disabled\r"); }},
        {"a folder of that name", [](const std::string& seed) { MakeFolders(seed); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(roaming_ + "\\Norvane");
        RemoveTree(Seed());
        c.place(Seed());
        EXPECT_EQ(RunHost(host_, {"status:crlog", "set:crlog:1:0", "status:crlog"}).lines,
                  (std::vector<std::string>{"status 0 0", "set 0", "status 0 1"}));
        EXPECT_EQ(ReadFileBytes(UserFile()), kDefaults.substr(0, kDefaults.find("Active")) + "Disabled" +
                                                 kDefaults.substr(kDefaults.find("Active") + 6));
    }
}

// A user's file of NUL bytes only, what a power loss leaves, is made anew as a missing one: the
// defaults, or a copy of the seed with its time; a CR inside a value of a line ended by CR LF is
// the value's, and a save of another kind writes it back.
TEST_F(ProvisioningDll, FileOfNulBytesOnlyIsMadeAnewAndACarriageReturnInAValueKept) {
    MakeFolders(roaming_ + "\\Norvane\\Quorvel");
    WriteFileBytes(UserFile(), std::string(4096, '\0'));
    EXPECT_EQ(Provision(), "status 0 0");
    EXPECT_EQ(ReadFileBytes(UserFile()), kDefaults);

    PlaceSeed(1);
    WriteFileBytes(UserFile(), std::string(512, '\0'));
    EXPECT_EQ(Provision(), "status 0 1");
    EXPECT_EQ(ReadFileBytes(UserFile()), kSeedText);
    EXPECT_EQ(LastWriteTime(UserFile()), LastWriteTime(Seed()));

    const std::string inner = "[mine]\r\nnote=first\rsecond\r\n";
    WriteFileBytes(UserFile(), kUserText + inner);
    EXPECT_EQ(RunHost(host_, {"set:ulog:0:0"}).lines, std::vector<std::string>{"set 0"});
    EXPECT_EQ(ReadFileBytes(UserFile()), "[crlog]\r\nstatus=Active\r\n" + inner + "[ulog]\r\nstatus=Active\r\n");
}

// The user's copy of a read-only seed is a plain file: Windows refuses to replace a read-only one
// or open it for writing (Wine lets root do both).
TEST_F(ProvisioningDll, CopyOfAReadOnlySeedIsNotReadOnly) {
    PlaceSeed(1);
    ASSERT_TRUE(SetFileAttributesW(Wide(Seed()).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Provision(), "status 0 1");
    EXPECT_EQ(ReadFileBytes(UserFile()), kSeedText);
    const DWORD attributes = GetFileAttributesW(Wide(UserFile()).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(LastWriteTime(UserFile()), LastWriteTime(Seed()));
    SetFileAttributesW(Wide(Seed()).c_str(), FILE_ATTRIBUTE_NORMAL);
}

class ProvisioningNonAsciiDll : public ProvisioningDll {
protected:
    ProvisioningNonAsciiDll()
        : ProvisioningDll("Roaming Ren\xC3\xA9", "Programme\\H\xC3\xB4te \xE6\x97\xA5\xE6\x9C\xAC") {}
};

// Every test, copy and time query addresses the objects of those names.
TEST_F(ProvisioningNonAsciiDll, SeedCopiedAndReseeded) {
    PlaceSeed(-1);
    EXPECT_EQ(Provision(), "status 0 1");
    EXPECT_EQ(ReadFileBytes(UserFile()), kSeedText);
    EXPECT_EQ(Provision(), "status 0 1");
    EXPECT_EQ(ReadFileBytes(UserFile()), kReseeded);
    // Beside it its lock file, and what it was refreshed from: the seed by its name outside ASCII.
    std::vector<std::string> names = ListFolder(roaming_ + "\\Norvane\\Quorvel");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Quorvel.cfg", "Quorvel.lck", "Quorvel.seeds"}));
    EXPECT_NE(ReadFileBytes(roaming_ + "\\Norvane\\Quorvel\\Quorvel.seeds").value_or("").find(Seed()), std::string::npos);
}

TEST_F(ProvisioningNonAsciiDll, DefaultsWithoutSeed) {
    EXPECT_EQ(Provision(), "status 0 0");
    const std::string written = ReadFileBytes(UserFile()).value_or("");
    EXPECT_EQ(written, kDefaults);
}

}  // namespace
}  // namespace quorvel::test

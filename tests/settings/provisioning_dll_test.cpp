// Provisioning of the per-user settings file through the real exports: the probe's GetStatus
// call makes sure the file exists; each test has a roaming folder and a host of its own.
#include <gtest/gtest.h>

#include <algorithm>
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
    std::vector<std::string> names = ListFolder(roaming_ + "\\Norvane\\Quorvel");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Quorvel.cfg", "Quorvel.lck"}));
}

TEST_F(ProvisioningNonAsciiDll, DefaultsWithoutSeed) {
    EXPECT_EQ(Provision(), "status 0 0");
    const std::string written = ReadFileBytes(UserFile()).value_or("");
    EXPECT_EQ(written, kDefaults);
}

}  // namespace
}  // namespace quorvel::test

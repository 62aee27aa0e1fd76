// An elevated host and links in the user's own folders, through the real exports under Wine:
// unix symbolic links in the prefix are what Wine shows as links (a linked folder as a reparse
// point, a linked file only by the final path of a handle). Under Wine every process runs with
// the full half of a split token; the harness starts its hosts with the other half unless told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dll_harness.h"
#include "support/wine_links.h"

namespace quorvel::test {
namespace {

// A link made for a test and removed before its folders are: a walk of the tree would go
// through it.
class LinkForTest {
public:
    LinkForTest(std::string link, const std::string& target) : link_(std::move(link)) {
        made_ = MakeUnixLink(link_, target);
    }
    ~LinkForTest() { RemoveUnixLink(link_); }
    LinkForTest(const LinkForTest&) = delete;
    LinkForTest& operator=(const LinkForTest&) = delete;
    bool Made() const { return made_; }

private:
    std::string link_;
    bool made_ = false;
};

class UserLinksDll : public ::testing::Test {
protected:
    ScratchFolder scratch_{"user-links"};
    std::string roaming_ = scratch_ / "Roaming";
    RoamingFolderRedirect redirect_{roaming_};
    Host host_ = MakeHost(scratch_ / "host");
    // Where the links point: a folder with a file that is nobody else's business.
    std::string elsewhere_ = scratch_ / "Elsewhere";
    std::string secret_ = "[ulog]\r\nstatus=Disabled\r\ntoken=not the user's\r\n";

    std::vector<std::string> Elsewhere() { return ListFolder(elsewhere_); }
};

TEST_F(UserLinksDll, ElevatedHostUsesNoLinkInTheUserFolders) {
    const std::string folder = roaming_ + "\\Norvane\\Quorvel";
    struct Case {
        const char* name;
        std::string link;    // made to point at `elsewhere_` (a file in it, for the settings file)
        std::string target;
        std::vector<std::string> elevated;  // GetStatus and SetStatus of an elevated host
        std::string standard;               // GetStatus of a standard host, through the link
    };
    const Case cases[] = {
        {"Norvane\\Quorvel a link", folder, elsewhere_, {"status 5 0", "set 5"}, "status 0 0"},
        {"Quorvel.cfg a link", SettingsFilePath(roaming_), elsewhere_ + "\\secret.cfg", {"status 5 0", "set 5"},
         "status 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(roaming_);
        RemoveTree(elsewhere_);
        WriteFileBytes(elsewhere_ + "\\secret.cfg", secret_);
        MakeFolders(roaming_ + "\\Norvane");
        if (c.link != folder) MakeFolders(folder);
        const LinkForTest link(c.link, c.target);
        ASSERT_TRUE(link.Made());

        EXPECT_EQ(RunElevatedHost(host_, {"status:ulog", "set:ulog:2:3"}).lines, c.elevated);
        // Nothing read, made or written through the link.
        EXPECT_EQ(Elsewhere(), std::vector<std::string>{"secret.cfg"});
        EXPECT_EQ(ReadFileBytes(elsewhere_ + "\\secret.cfg"), secret_);

        // A standard host uses the folders as it finds them, links and all.
        EXPECT_EQ(RunHost(host_, {"status:ulog"}).Line(0), c.standard);
    }
}

TEST_F(UserLinksDll, ElevatedHostHandsOutNoLinkedLogsFolder) {
    MakeFolders(roaming_ + "\\Norvane\\Quorvel");
    MakeFolders(elsewhere_);
    const LinkForTest link(LogsFolderPath(roaming_), elsewhere_);
    ASSERT_TRUE(link.Made());
    const ProbeRun elevated = RunElevatedHost(host_, {"logdir:300:300", "status:ulog"});
    EXPECT_EQ(elevated.Line(0).substr(0, 9), "logdir 6 ");
    EXPECT_EQ(elevated.Line(1), "status 0 0");  // the settings are the user's own, no link on their way
    EXPECT_EQ(RunHost(host_, {"logdir:300:300"}).Line(0).substr(0, 9), "logdir 0 ");
    EXPECT_TRUE(Elsewhere().empty());
}

}  // namespace
}  // namespace quorvel::test

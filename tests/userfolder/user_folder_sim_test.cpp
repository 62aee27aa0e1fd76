// An elevated host in the user's own folders, on the simulated Windows: a junction, a symbolic
// link, a second name or a redirected roaming folder that the user's unelevated programs made
// must not lead the host's rights into an administrator's folder or file, and what the host does
// there is only what the user's own token could.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "diagnosis/diagnosis.h"
#include "quorvel/quorvel.h"
#include "support/sim_fixture.h"
#include "userfolder/user_folder.h"
#include "util/export_values.h"

namespace quorvel::test {
namespace {

const std::string kUserFolder = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel";
const std::string kSettings = kUserFolder + "\\Quorvel.cfg";
// An administrator's folder, with a file whose lines are nobody else's business.
const std::string kProtected = "C:\\ProgramData\\Vendor";
const std::string kSecret = "[ulog]\nstatus=Disabled\ntoken=administrators only\n";

// Every path under the administrator's folder, with its bytes.
std::string ProtectedFolder() {
    std::string listing;
    for (const std::string& path : sim::ListTree()) {
        if (path.rfind(kProtected, 0) == 0) listing += path + "=" + sim::ReadFile(path).value_or("(folder)") + "\n";
    }
    return listing;
}

const std::string kRoaming = "C:\\Users\\user\\AppData\\Roaming";
// What the user's own token may do in an administrator's folder: look, not change.
constexpr std::uint32_t kReadOnly = 0x1200A9;  // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE

void ProtectFolder(const std::string& path) {
    sim::MakeFolder(path);
    sim::SetOwner(path, sim::Owner::Administrators);
    sim::SetUnelevatedAccess(path, kReadOnly);
}

// Files in the user's folders that hold the administrator's lines, its own second name aside.
int SecretCopies() {
    int copies = 0;
    for (const std::string& path : sim::ListTree()) {
        if (path.rfind(kRoaming, 0) == 0 && sim::ReadFile(path) == kSecret && sim::NameCount(path) < 2) ++copies;
    }
    return copies;
}

using Reason = UserFolderRefusal::Reason;

TEST_F(SimTest, ElevatedHostUsesNoLinkInTheUserFolders) {
    struct Case {
        const char* name;
        std::function<void()> stage;
        int getStatus, setStatus, logs;  // for an elevated host
        Reason refused = Reason::None;   // what diagnosis names for the settings
        UserRight right = UserRight::List;
        Reason lockRefused = Reason::None;  // and for the lock file
    };
    const Case cases[] = {
        {"no link", [] {}, Success, Success, Success},
        {"Norvane a junction",
         [] { sim::MakeLink("C:\\Users\\user\\AppData\\Roaming\\Norvane", kProtected, sim::Link::Junction); },
         SettingsFileUnavailable, SettingsFileUnavailable, LogsFolderUnavailable, Reason::Link, UserRight::List,
         Reason::Link},
        {"Norvane\\Quorvel a junction", [] { sim::MakeLink(kUserFolder, kProtected, sim::Link::Junction); },
         SettingsFileUnavailable, SettingsFileUnavailable, LogsFolderUnavailable, Reason::Link, UserRight::List,
         Reason::Link},
        {"Quorvel.cfg a symbolic link",
         [] { sim::MakeLink(kSettings, kProtected + "\\Quorvel.cfg", sim::Link::FileSymlink); },
         SettingsFileUnavailable, SettingsFileUnavailable, Success, Reason::Link},
        // No link at all: the roaming folder's value is the user's to set.
        {"the roaming folder redirected to an administrator's folder",
         [] {
             ProtectFolder(kProtected + "\\Roaming");
             sim::SetRoamingFolder(kProtected + "\\Roaming");
         },
         SettingsFileUnavailable, SettingsFileUnavailable, LogsFolderUnavailable, Reason::NotAllowed,
         UserRight::AddFolder, Reason::NotAllowed},
        // A second name of an administrator's file: its lines are neither read nor copied.
        {"Quorvel.cfg a second name of an administrator's file",
         [] {
             sim::MakeFolder(kUserFolder);
             sim::MakeHardLink(kSettings, kProtected + "\\Quorvel.cfg");
         },
         SettingsFileUnavailable, SettingsFileUnavailable, Success, Reason::SecondName},
        {"the user's folder one the user may not write",
         [] { ProtectFolder(kUserFolder); },
         SettingsFileUnavailable, SettingsFileUnavailable, LogsFolderUnavailable, Reason::NotAllowed,
         UserRight::AddFile, Reason::NotAllowed},
        {"Logs a folder's symbolic link",
         [] { sim::MakeLink(kUserFolder + "\\Logs", kProtected, sim::Link::FolderSymlink); }, Success, Success,
         LogsFolderUnavailable},
        // The lock file through a link would be made where it points: no lock, so nothing is
        // written, and a new user has no file to read as it stands.
        {"Quorvel.lck a symbolic link",
         [] { sim::MakeLink(kUserFolder + "\\Quorvel.lck", kProtected + "\\Quorvel.lck", sim::Link::FileSymlink); },
         SettingsFileUnavailable, SettingsFileUnavailable, Success, Reason::None, UserRight::List, Reason::Link},
        // A leftover's name: only a plain file of the pattern is removed; the link stays, and so
        // does what it points at.
        {"a leftover temporary name a symbolic link",
         [] { sim::MakeLink(kSettings + ".7.7.tmp", kProtected + "\\Quorvel.cfg", sim::Link::FileSymlink); }, Success,
         Success, Success},
    };
    for (const bool elevated : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (elevated ? ", elevated" : ", standard"));
            SetUp();
            sim::WriteFile(kProtected + "\\Quorvel.cfg", kSecret);
            sim::SetElevation(elevated ? sim::Elevation::Full : sim::Elevation::Default, elevated);
            c.stage();
            const std::string before = ProtectedFolder();
            std::int32_t status = -1;
            char logs[300];
            std::uint32_t size = sizeof logs;
            const int got = GetStatus("ulog", &status);
            const int set = SetStatus("ulog", Hibernate, 3);
            const int folder = GetLogDirectory(logs, &size);
            if (!elevated) {
                // Other hosts use the folders as they find them, links and all.
                EXPECT_EQ(got, Success);
                continue;
            }
            EXPECT_EQ(got, c.getStatus);
            EXPECT_EQ(set, c.setStatus);
            EXPECT_EQ(folder, c.logs);
            const diagnosis::SettingsFindings found = diagnosis::DiagnoseSettings(Path(u"C:\\Program Files\\Host\\host.exe"));
            EXPECT_EQ(found.refusal.reason, c.refused);
            if (c.refused == Reason::NotAllowed) { EXPECT_EQ(found.refusal.right, c.right); }
            if (c.refused != Reason::None) { EXPECT_EQ(found.result, SettingsFileUnavailable); }
            EXPECT_EQ(diagnosis::UserSettingsLock().refusal.reason, c.lockRefused);
            EXPECT_EQ(ProtectedFolder(), before);  // nothing read into the user's, made, written or deleted there
            EXPECT_EQ(SecretCopies(), 0);
            EXPECT_EQ(sim::Exists(kSettings + ".7.7.tmp"), std::string(c.name).find("leftover") != std::string::npos);
            EXPECT_EQ(sim::OpenFileCount(), 0);
        }
    }
}

// The rewrite in place (when no temporary file can be made beside the settings file) opens the
// file itself; if a link stands there by then, nothing is written through it.
TEST_F(SimTest, ElevatedHostsRewriteInPlaceNeverWritesThroughALink) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped for a link" : "the file itself");
        SetUp();
        sim::SetElevation(sim::Elevation::Full, true);
        sim::WriteFile(kProtected + "\\Quorvel.cfg", kSecret);
        ASSERT_EQ(SetStatus("ulog", Active, 0), Success);
        sim::DenyCreatingFiles(kUserFolder);
        // Another host's first save lists the folder for leftovers, fails to make its temporary
        // file, then opens the file itself: the link comes with the listing.
        sim::Revive();
        if (swapped) {
            sim::Before(sim::Op::ListFolderNames, [] {
                sim::MakeLink(kSettings, kProtected + "\\Quorvel.cfg", sim::Link::FileSymlink);
            });
        }
        EXPECT_EQ(SetStatus("ulog", Disabled, 0), swapped ? SettingsFileUnavailable : Success);
        EXPECT_EQ(*sim::ReadFile(kProtected + "\\Quorvel.cfg"), kSecret);
        if (!swapped) { EXPECT_NE(sim::ReadFile(kSettings)->find("Disabled"), std::string::npos); }
    }
}

}  // namespace
}  // namespace quorvel::test

// Which agent an elevated host starts, on the simulated Windows: the one place where a folder
// only administrators can change can be staged (Wine enforces no file permissions).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/agent_locator.h"
#include "agent/agent_path_cache.h"
#include "agent/agent_trust.h"
#include "build_config.h"
#include "quorvel/quorvel.h"
#include "support/sim_fixture.h"

namespace quorvel::test {
namespace {

const std::string kUsageKey = "Software\\Norvane\\CommonFiles\\Usage";

// Rights as AccessCheck grants them.
constexpr std::uint32_t kReadAndExecute = 0x1200A9;
constexpr std::uint32_t kWriteData = 0x0002;  // FILE_WRITE_DATA, FILE_ADD_FILE in a folder
constexpr std::uint32_t kAddSubdirectory = 0x0004;
constexpr std::uint32_t kDeleteChild = 0x0040;
constexpr std::uint32_t kWriteDac = 0x00040000;

void PlaceGenuine(const std::string& path) {
    sim::WriteFile(path, "MZ");
    sim::MarkLoadableModule(path);
    sim::SetStringResource(path, 103, QUORVEL_MAKER_TAG);
}

// The file and every folder above it, from the file up to the drive's root.
std::vector<std::string> Chain(std::string path) {
    std::vector<std::string> chain = {path};
    for (std::size_t cut = path.rfind('\\'); cut != std::string::npos && cut > 2; cut = path.rfind('\\')) {
        path.resize(cut);
        chain.push_back(path);
    }
    chain.push_back(path.substr(0, 2) + "\\");
    return chain;
}

// As an elevated installer leaves it under Program Files: owned by Administrators (the root by
// TrustedInstaller), users may read and run, nothing more; on the root, as on a system drive,
// they may also add folders.
void Protect(const std::string& file) {
    for (const std::string& object : Chain(file)) {
        sim::SetUnelevatedAccess(object, kReadAndExecute);
        sim::SetOwner(object, sim::Owner::Administrators);
    }
    sim::SetUnelevatedAccess(Chain(file).back(), kReadAndExecute | kAddSubdirectory);
    sim::SetOwner(Chain(file).back(), sim::Owner::TrustedInstaller);
}

enum class Where { Beside, Registry };
enum class Stage { FileChangeable, FolderChangeable, AncestorChangeable, AllProtected, DescriptorUnreadable, NoLinkedToken };

TEST_F(SimTest, ElevatedHostsStartOnlyAgentsTheUnelevatedHalfCannotChange) {
    struct Case {
        sim::Elevation elevation;
        Where where;
        Stage stage;
        bool used;
    };
    using E = sim::Elevation;
    const Case cases[] = {
        {E::Default, Where::Beside, Stage::FileChangeable, true},
        {E::Default, Where::Beside, Stage::FolderChangeable, true},
        {E::Default, Where::Beside, Stage::AncestorChangeable, true},
        {E::Default, Where::Beside, Stage::AllProtected, true},
        {E::Default, Where::Beside, Stage::DescriptorUnreadable, true},
        {E::Default, Where::Beside, Stage::NoLinkedToken, true},
        {E::Default, Where::Registry, Stage::FileChangeable, true},
        {E::Default, Where::Registry, Stage::FolderChangeable, true},
        {E::Default, Where::Registry, Stage::AncestorChangeable, true},
        {E::Default, Where::Registry, Stage::AllProtected, true},
        {E::Default, Where::Registry, Stage::DescriptorUnreadable, true},
        {E::Default, Where::Registry, Stage::NoLinkedToken, true},
        {E::Limited, Where::Beside, Stage::FileChangeable, true},
        {E::Limited, Where::Beside, Stage::FolderChangeable, true},
        {E::Limited, Where::Beside, Stage::AncestorChangeable, true},
        {E::Limited, Where::Beside, Stage::AllProtected, true},
        {E::Limited, Where::Beside, Stage::DescriptorUnreadable, true},
        {E::Limited, Where::Beside, Stage::NoLinkedToken, true},
        {E::Limited, Where::Registry, Stage::FileChangeable, true},
        {E::Limited, Where::Registry, Stage::FolderChangeable, true},
        {E::Limited, Where::Registry, Stage::AncestorChangeable, true},
        {E::Limited, Where::Registry, Stage::AllProtected, true},
        {E::Limited, Where::Registry, Stage::DescriptorUnreadable, true},
        {E::Limited, Where::Registry, Stage::NoLinkedToken, true},
        {E::Full, Where::Beside, Stage::FileChangeable, true},
        {E::Full, Where::Beside, Stage::FolderChangeable, true},
        {E::Full, Where::Beside, Stage::AncestorChangeable, true},
        {E::Full, Where::Beside, Stage::AllProtected, true},
        {E::Full, Where::Beside, Stage::DescriptorUnreadable, true},
        {E::Full, Where::Beside, Stage::NoLinkedToken, true},
        {E::Full, Where::Registry, Stage::FileChangeable, false},
        {E::Full, Where::Registry, Stage::FolderChangeable, false},
        {E::Full, Where::Registry, Stage::AncestorChangeable, false},
        {E::Full, Where::Registry, Stage::AllProtected, true},
        {E::Full, Where::Registry, Stage::DescriptorUnreadable, false},
        {E::Full, Where::Registry, Stage::NoLinkedToken, false},
    };
    const std::string beside = "C:\\Program Files\\Host\\Quorvel.exe";
    const std::string registered = "C:\\Program Files\\Norvane\\Agent\\Quorvel.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "elevation " << static_cast<int>(c.elevation) << ", "
                                          << (c.where == Where::Beside ? "beside" : "registry") << ", stage "
                                          << static_cast<int>(c.stage));
        SetUp();
        PlaceGenuine(registered);
        sim::SetRegistryText(kUsageKey, "Agent", u"C:\\Program Files\\Norvane\\Agent\\");
        if (c.where == Where::Beside) PlaceGenuine(beside);
        const std::string candidate = c.where == Where::Beside ? beside : registered;
        const std::vector<std::string> chain = Chain(candidate);  // file, folder, its parent, ..., root
        Protect(candidate);
        sim::SetElevation(c.elevation, c.stage != Stage::NoLinkedToken);
        switch (c.stage) {
            case Stage::FileChangeable: sim::SetUnelevatedAccess(chain[0], kReadAndExecute | kWriteData); break;
            case Stage::FolderChangeable: sim::SetUnelevatedAccess(chain[1], kReadAndExecute | kWriteData); break;
            case Stage::AncestorChangeable: sim::SetUnelevatedAccess(chain[2], kReadAndExecute | kDeleteChild); break;
            case Stage::DescriptorUnreadable: sim::FailSecurityDescriptor(chain[2]); break;
            case Stage::AllProtected:
            case Stage::NoLinkedToken: break;
        }

        EXPECT_EQ(AgentExists(), c.used ? 1 : 0);
        EXPECT_STREQ(GetAgentPath(), c.used ? candidate.c_str() : "");
        EXPECT_EQ(UploadLog(), c.used ? Success : AgentNotFound);
        EXPECT_EQ(sim::ProcessStarts().size(), c.used ? 1u : 0u);
        EXPECT_TRUE(sim::RegistryValue(kUsageKey, "Agent").has_value());  // a refusal keeps the value
        EXPECT_EQ(sim::OpenTokenCount(), 0);
        EXPECT_EQ(sim::OpenRegistryKeyCount(), 0);
        EXPECT_EQ(sim::LoadedModuleCount(), 0);
    }
}

// Which object an elevated host names, for values written in the forms Windows takes.
TEST_F(SimTest, ElevatedHostsCheckTheWayAsWindowsResolvesIt) {
    struct Case {
        const char* value;
        const char* changeable;  // the object the unelevated half may change, with what right
        std::uint32_t right;
        UnelevatedChange::Verdict verdict;
        const char* named;  // the object the answer names
    };
    using V = UnelevatedChange::Verdict;
    const Case cases[] = {
        // Adding files or folders to a folder above the agent's changes nothing on the way to it.
        {"C:\\Tools\\Agent\\", "C:\\Tools", kWriteData | kAddSubdirectory, V::Protected, ""},
        {"C:\\Tools\\Agent\\", "C:\\", kWriteDac, V::Changeable, "C:\\"},
        {"c:/Tools//Agent/", "C:\\Tools\\Agent", kAddSubdirectory, V::Changeable, "C:\\Tools\\Agent"},
        {"C:\\Tools\\Other\\..\\Agent\\", "C:\\Tools\\Agent", kWriteData, V::Changeable, "C:\\Tools\\Agent"},
        {"//host/share/Agent/", "\\\\host\\share", kDeleteChild, V::Changeable, "\\\\host\\share\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetUp();
        sim::SetElevation(sim::Elevation::Full, true);
        PlaceGenuine("C:\\Tools\\Agent\\Quorvel.exe");
        PlaceGenuine("\\\\host\\share\\Agent\\Quorvel.exe");
        Protect("C:\\Tools\\Agent\\Quorvel.exe");
        Protect("\\\\host\\share\\Agent\\Quorvel.exe");
        sim::SetOwner("\\\\host\\share", sim::Owner::Administrators);
        sim::SetUnelevatedAccess("\\\\host\\share", kReadAndExecute);
        if (*c.changeable != '\0') sim::SetUnelevatedAccess(c.changeable, kReadAndExecute | c.right);
        sim::SetRegistryText(kUsageKey, "Agent", WideFromUtf8(c.value));

        const AgentSearch search = SearchAgent(Path(u"C:\\Program Files\\Host\\host.exe"));
        ASSERT_TRUE(search.registered && search.registered->unelevated);
        const UnelevatedChange& answer = *search.registered->unelevated;
        EXPECT_EQ(answer.verdict, c.verdict);
        EXPECT_EQ(answer.object.Utf8(), c.named);
        EXPECT_EQ(answer.rights, c.verdict == V::Changeable ? c.right : 0u);
        EXPECT_EQ(search.result, c.verdict == V::Protected ? Success : AgentRejected);
        EXPECT_EQ(sim::OpenTokenCount(), 0);
        EXPECT_EQ(sim::OpenFileCount(), 0);
    }

    // A path past Win32's rules names no drive or share whose folders could be checked.
    sim::SetElevation(sim::Elevation::Full, true);
    const UnelevatedChange device = CheckUnelevatedChange(u"\\\\?\\C:\\Tools\\Agent\\Quorvel.exe");
    EXPECT_EQ(device.verdict, V::Unchecked);
    EXPECT_EQ(device.error, 123u);
}

// An elevated host, and a genuine agent that administrators placed at `agent`.
void StageElevatedHost(const std::string& agent) {
    sim::SetElevation(sim::Elevation::Full, true);
    PlaceGenuine(agent);
    Protect(agent);
}

// What an elevated host trusts in a registry agent: who placed it, that no link is on its way, and
// the names as Windows resolves them. Each refusal beside the case it differs from.
TEST_F(SimTest, ElevatedHostsTrustWhatAdministratorsPlacedWithNoLinkOnTheWay) {
    using V = UnelevatedChange::Verdict;
    using O = sim::Owner;
    const std::string agent = "C:\\Program Files\\Norvane\\Agent\\Quorvel.exe";
    const std::string folder = "C:\\Program Files\\Norvane\\Agent";
    struct Case {
        const char* name;
        std::function<void()> stage;
        const char* value;
        V verdict;
        const char* named;    // the object refused, or the path started
        std::uint32_t tag;    // the link's reparse tag
    };
    const auto ownedWithOwnerRights = [](const std::string& path, O owner) {
        sim::SetOwner(path, owner);
        sim::SetOwnerRightsEntry(path);
        sim::SetUnelevatedAccess(path, kReadAndExecute);
    };
    // A folder the user made under the root, given the program and a DACL that its own unelevated
    // programs can't change any more.
    const auto planted = [&](O owner) {
        return [=] {
            PlaceGenuine("C:\\Planted\\Quorvel.exe");
            ownedWithOwnerRights("C:\\Planted\\Quorvel.exe", owner);
            ownedWithOwnerRights("C:\\Planted", owner);
        };
    };
    const Case cases[] = {
        {"administrators' agent", [] {}, "C:\\Program Files\\Norvane\\Agent\\", V::Protected, agent.c_str(), 0},
        {"owned by SYSTEM", [&] { sim::SetOwner(agent, O::System); }, "C:\\Program Files\\Norvane\\Agent\\", V::Protected,
         agent.c_str(), 0},
        {"file owned by the user, OWNER RIGHTS read and run", [&] { ownedWithOwnerRights(agent, O::User); },
         "C:\\Program Files\\Norvane\\Agent\\", V::NotPlacedByAdministrators, agent.c_str(), 0},
        {"folder owned by another user", [&] { ownedWithOwnerRights(folder, O::OtherUser); },
         "C:\\Program Files\\Norvane\\Agent\\", V::NotPlacedByAdministrators, folder.c_str(), 0},
        {"planted under the root by an administrator", planted(O::Administrators), "C:\\Planted\\", V::Protected,
         "C:\\Planted\\Quorvel.exe", 0},
        {"planted under the root by the user", planted(O::User), "C:\\Planted\\", V::NotPlacedByAdministrators,
         "C:\\Planted\\Quorvel.exe", 0},
        {"the value's folder a junction to the agent's",
         [&] { sim::MakeLink("C:\\Users\\user\\Agent", folder, sim::Link::Junction); }, "C:\\Users\\user\\Agent\\",
         V::Link, "C:\\Users\\user\\Agent", 0xA0000003},
        {"a folder's symbolic link on the way",
         [] { sim::MakeLink("C:\\Program Files\\Vendor", "C:\\Program Files\\Norvane", sim::Link::FolderSymlink); },
         "C:\\Program Files\\Vendor\\Agent\\", V::Link, "C:\\Program Files\\Vendor", 0xA000000C},
        {"the file a symbolic link to the agent",
         [&] {
             sim::MakeLink("C:\\Program Files\\Other\\Quorvel.exe", agent, sim::Link::FileSymlink);
             Protect("C:\\Program Files\\Other\\Quorvel.exe");
         },
         "C:\\Program Files\\Other\\", V::Link, "C:\\Program Files\\Other\\Quorvel.exe", 0xA000000C},
        // "Agent " with its space is another folder, which the user made.
        {"a trailing space before the separator",
         [] {
             PlaceGenuine("C:\\Program Files\\Norvane\\Agent \\Quorvel.exe");
             sim::SetOwnerRightsEntry("C:\\Program Files\\Norvane\\Agent ");
             sim::SetUnelevatedAccess("C:\\Program Files\\Norvane\\Agent ", kReadAndExecute);
         },
         "C:\\Program Files\\Norvane\\Agent \\", V::NotPlacedByAdministrators, "C:\\Program Files\\Norvane\\Agent \\Quorvel.exe", 0},
        {"a period ending the folder's name", [] {}, "C:\\Program Files\\Norvane\\Agent.\\", V::Protected, agent.c_str(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        StageElevatedHost(agent);
        c.stage();
        sim::SetRegistryText(kUsageKey, "Agent", WideFromUtf8(c.value));

        const int exists = AgentExists();
        const int upload = UploadLog();
        const AgentSearch search = SearchAgent(Path(u"C:\\Program Files\\Host\\host.exe"));
        ASSERT_TRUE(search.registered && search.registered->unelevated);
        const UnelevatedChange& answer = *search.registered->unelevated;
        EXPECT_EQ(answer.verdict, c.verdict);
        EXPECT_EQ((c.verdict == V::Protected ? answer.checkedPath : answer.object).Utf8(), c.named);
        EXPECT_EQ(answer.reparseTag, c.tag);
        EXPECT_EQ(exists, c.verdict == V::Protected ? 1 : 0);
        EXPECT_EQ(upload, c.verdict == V::Protected ? Success : AgentNotFound);
        ASSERT_EQ(sim::ProcessStarts().size(), c.verdict == V::Protected ? 1u : 0u);
        if (c.verdict == V::Protected) {
            // Started by the path that was checked, while the host held the file.
            EXPECT_EQ(sim::ProcessStarts()[0].commandLine, u"\"" + WideFromUtf8(c.named) + u"\"");
            EXPECT_TRUE(sim::ProcessStarts()[0].imageHeld);
        }
        EXPECT_EQ(sim::OpenFileCount(), 0);
        EXPECT_EQ(sim::OpenTokenCount(), 0);
    }
}

// What AgentExists accepted is checked again when UploadLog starts it: a change in between is
// refused (4) and the path is let go.
TEST_F(SimTest, ElevatedHostChecksTheAgentAgainWhenItStartsIt) {
    const std::string agent = "C:\\Program Files\\Norvane\\Agent\\Quorvel.exe";
    const std::string folder = "C:\\Program Files\\Norvane\\Agent";
    struct Case {
        const char* name;
        std::function<void()> change;
        bool started;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, true},
        {"the folder swapped for a junction to the user's",
         [&] {
             PlaceGenuine("C:\\Users\\user\\Mine\\Quorvel.exe");
             sim::MakeLink(folder, "C:\\Users\\user\\Mine", sim::Link::Junction);
             sim::SetOwner(folder, sim::Owner::Administrators);
             sim::SetUnelevatedAccess(folder, kReadAndExecute);
         },
         false},
        {"the file replaced by the user's",
         [&] {
             sim::Remove(agent);
             PlaceGenuine(agent);
         },
         false},
        {"the folder made changeable", [&] { sim::SetUnelevatedAccess(folder, kReadAndExecute | kWriteData); }, false},
        {"the file made another maker's", [&] { sim::SetStringResource(agent, 103, u"Someone else"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        StageElevatedHost(agent);
        sim::SetRegistryText(kUsageKey, "Agent", u"C:\\Program Files\\Norvane\\Agent\\");
        ASSERT_EQ(AgentExists(), 1);
        ASSERT_STREQ(GetAgentPath(), agent.c_str());
        c.change();
        EXPECT_EQ(UploadLog(), c.started ? Success : AgentNotFound);
        EXPECT_EQ(sim::ProcessStarts().size(), c.started ? 1u : 0u);
        EXPECT_EQ(HeldAgentPath(), std::string(c.started ? agent : ""));
        EXPECT_EQ(sim::OpenFileCount(), 0);
        EXPECT_TRUE(sim::RegistryValue(kUsageKey, "Agent").has_value());
    }

    // A standard host starts what it holds, as it always did.
    SetUp();
    PlaceGenuine(agent);
    sim::SetRegistryText(kUsageKey, "Agent", u"C:\\Program Files\\Norvane\\Agent\\");
    ASSERT_EQ(AgentExists(), 1);
    sim::MakeLink(folder, "C:\\Users\\user\\Mine", sim::Link::Junction);
    PlaceGenuine("C:\\Users\\user\\Mine\\Quorvel.exe");
    EXPECT_EQ(UploadLog(), Success);
}

}  // namespace
}  // namespace quorvel::test

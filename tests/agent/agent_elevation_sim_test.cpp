// Which agent an elevated host starts, on the simulated Windows: the one place where a folder
// only administrators can change can be staged (Wine enforces no file permissions).
#include <gtest/gtest.h>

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

// As an elevated installer leaves it under Program Files: users may read and run, nothing more;
// on the root, as on a system drive, they may also add folders.
void Protect(const std::string& file) {
    for (const std::string& object : Chain(file)) sim::SetUnelevatedAccess(object, kReadAndExecute);
    sim::SetUnelevatedAccess(Chain(file).back(), kReadAndExecute | kAddSubdirectory);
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
        {"c:/Tools//Agent/", "C:\\Tools\\Agent", kAddSubdirectory, V::Changeable, "c:\\Tools\\Agent"},
        {"C:\\Tools\\Other\\..\\Agent\\", "C:\\Tools\\Agent", kWriteData, V::Changeable, "C:\\Tools\\Other\\..\\Agent"},
        {"//host/share/Agent/", "\\\\host\\share", kDeleteChild, V::Changeable, "\\\\host\\share\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetUp();
        sim::SetElevation(sim::Elevation::Full, true);
        PlaceGenuine("C:\\Tools\\Agent\\Quorvel.exe");
        PlaceGenuine("\\\\host\\share\\Agent\\Quorvel.exe");
        for (const char* file : {"C:\\Tools\\Agent\\Quorvel.exe", "\\\\host\\share\\Agent\\Quorvel.exe"}) {
            for (const std::string& object : Chain(file)) sim::SetUnelevatedAccess(object, kReadAndExecute);
        }
        sim::SetUnelevatedAccess("\\\\host\\share", kReadAndExecute);
        sim::MakeFolder("C:\\Tools\\Other");
        sim::SetUnelevatedAccess("C:\\Tools\\Other", kReadAndExecute);
        if (*c.changeable != '\0') sim::SetUnelevatedAccess(c.changeable, kReadAndExecute | c.right);
        sim::SetRegistryText(kUsageKey, "Agent", WideFromUtf8(c.value));

        const AgentSearch search = SearchAgent(u"C:\\Program Files\\Host\\host.exe", false);
        ASSERT_TRUE(search.registered && search.registered->unelevated);
        const UnelevatedChange& answer = *search.registered->unelevated;
        EXPECT_EQ(answer.verdict, c.verdict);
        EXPECT_EQ(answer.object.Utf8(), c.named);
        EXPECT_EQ(answer.rights, c.verdict == V::Changeable ? c.right : 0u);
        EXPECT_EQ(search.result, c.verdict == V::Protected ? Success : AgentRejected);
        EXPECT_EQ(sim::OpenTokenCount(), 0);
    }

    // A path past Win32's rules names no drive or share whose folders could be checked.
    sim::SetElevation(sim::Elevation::Full, true);
    const UnelevatedChange device = CheckUnelevatedChange(u"\\\\?\\C:\\Tools\\Agent\\Quorvel.exe");
    EXPECT_EQ(device.verdict, V::Unchecked);
    EXPECT_EQ(device.error, 123u);
}

}  // namespace
}  // namespace quorvel::test

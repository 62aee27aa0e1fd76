#include "settings/settings_lock.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(SettingsLockName, IsOneSessionMutexPerFileWhateverTheLetterCase) {
    // Published FNV-1a test vectors: a wrong constant shows here.
    EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ull);

    const std::string path = "C:\\Users\\Ana\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.cfg";
    const WideString name = SettingsLockName(Path::FromUtf8(path));
    ASSERT_EQ(name.size(), 18u + 16u);
    EXPECT_EQ(name.substr(0, 18), u"Local\\Quorvel.cfg.");
    for (char16_t c : name.substr(18)) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
    EXPECT_EQ(name.find(u'\\', 6), WideString::npos);  // none after the namespace

    EXPECT_EQ(SettingsLockName(Path::FromUtf8("c:\\users\\ana\\appdata\\roaming\\norvane\\quorvel\\quorvel.cfg")), name);
    EXPECT_NE(SettingsLockName(Path::FromUtf8("C:\\Users\\Bob\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.cfg")), name);
}

// The lock file sits beside the settings file under a name of the same length, so that it fits
// the path limit wherever the settings file does.
TEST(SettingsLockFile, BesideTheSettingsFileAsLongAsItsName) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"C:\\Users\\Ana\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.cfg",
         u"C:\\Users\\Ana\\AppData\\Roaming\\Norvane\\Quorvel\\Quorvel.lck"},
        {u"C:\\Quorvel.cfg", u"C:\\Quorvel.lck"},
        {u"\\\\host\\share\\Norvane\\Quorvel\\Quorvel.cfg", u"\\\\host\\share\\Norvane\\Quorvel\\Quorvel.lck"},
    };
    for (const auto& [settings, lockFile] : cases) {
        EXPECT_EQ(SettingsLockFileFor(Path(settings)).path.Wide(), lockFile);
        EXPECT_EQ(lockFile.size(), settings.size());
    }
}

TEST(SettingsLockName, TheMutexIsTheUsersAloneAtMediumIntegrity) {
    EXPECT_EQ(SettingsMutexSddl(u"S-1-5-21-1-2-3-1001"), u"D:P(A;;0x1F0001;;;S-1-5-21-1-2-3-1001)S:(ML;;NW;;;ME)");
}

}  // namespace
}  // namespace quorvel

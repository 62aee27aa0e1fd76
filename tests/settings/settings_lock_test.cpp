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

}  // namespace
}  // namespace quorvel

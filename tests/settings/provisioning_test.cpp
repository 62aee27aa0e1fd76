// The host folder that the seed file's path names, whose creation time decides a refresh.
#include "settings/provisioning.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(HostFolderOf, KeepsTheBackslashOfARoot) {
    struct Case {
        const char* seed;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Host\\Quorvel.cfg", "C:\\Program Files\\Host"},
        // "C:" alone would name the current folder on drive C.
        {"C:\\Quorvel.cfg", "C:\\"},
        {"\\\\host\\share\\Quorvel.cfg", "\\\\host\\share\\"},
        {"\\\\host\\share\\apps\\Quorvel.cfg", "\\\\host\\share\\apps"},
        {"\\\\?\\C:\\Quorvel.cfg", "\\\\?\\C:\\"},
        {"\\\\?\\C:\\Host\\Quorvel.cfg", "\\\\?\\C:\\Host"},
        {"\\\\?\\UNC\\host\\share\\Quorvel.cfg", "\\\\?\\UNC\\host\\share\\"},
        {"\\\\?\\UNC\\host\\share\\apps\\Quorvel.cfg", "\\\\?\\UNC\\host\\share\\apps"},
        {"\\Quorvel.cfg", "\\"},
        {"Quorvel.cfg", "Quorvel.cfg"},  // no backslash: the path is used whole
    };
    for (const Case& c : cases) EXPECT_EQ(HostFolderOf(c.seed), c.folder) << c.seed;
}

}  // namespace
}  // namespace quorvel

// The names the diagnosis gives the rights in an access mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diagnosis/diagnosis.h"

namespace quorvel {
namespace {

TEST(RightNames, NameEachRightOfConcernForFilesAndFolders) {
    struct Case {
        std::uint32_t rights;
        bool folder;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, false, {}},
        {0x0002 | 0x0004 | 0x00010000 | 0x00040000 | 0x00080000, false,
         {"write data", "append data", "delete", "write permissions", "take ownership"}},
        {0x0002 | 0x0004 | 0x0040, true, {"add file", "add subfolder", "delete child"}},
        {0x0002 | 0x20000000, false, {"write data", "0x20000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights);
        EXPECT_EQ(diagnosis::RightNames(c.rights, c.folder), c.names);
    }
}

}  // namespace
}  // namespace quorvel

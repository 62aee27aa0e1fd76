// The section lines whose names no kind can have, as the reader takes them.
#include <gtest/gtest.h>

#include "diagnosis/diagnosis.h"

namespace quorvel::test {
namespace {

TEST(SectionLines, NameTheSectionTheirKeysJoinAndTheirKeysPrefix) {
    struct Case {
        const char* line;
        const char* section;
        const char* keyPrefix;
    };
    const Case cases[] = {
        {"[]", "", ""},
        {"[ \t]", "", ""},
        {"[A/B]", "a", "b/"},
        {"[A/B] old", "a", "b/"},
        {"[a/b/c]", "a", "b/c/"},
        {"[/b]", "", "b/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const diagnosis::SectionLineReading read = diagnosis::ReadSectionLine(c.line);
        EXPECT_EQ(read.section, c.section);
        EXPECT_EQ(read.keyPrefix, c.keyPrefix);
    }
}

}  // namespace
}  // namespace quorvel::test

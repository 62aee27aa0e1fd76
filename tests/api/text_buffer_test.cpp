// The buffer rules by which GetLogDirectory hands out its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/text_buffer.h"

namespace quorvel {
namespace {

struct BufferCase {
    const char* name;
    bool withBuffer;
    std::uint32_t size;
    ResultCode result;
    std::uint32_t sizeAfter;
    bool copied;
};

TEST(TextBuffer, Rules) {
    const std::string text = "C:\\Users\\x\\AppData\\Roaming\\Norvane\\Quorvel\\Logs";
    const auto needed = static_cast<std::uint32_t>(text.size() + 1);
    const BufferCase cases[] = {
        {"NullBufferSizeZeroAsksForTheSize", false, 0, BufferTooSmall, needed, false},
        {"ExactSize", true, needed, Success, needed, true},
        {"OneShort", true, needed - 1, BufferTooSmall, needed, false},
        {"LargerBufferIsLowered", true, 1000, Success, needed, true},
        {"NullBufferWithRoomIsAnError", false, 1000, InvalidArgument, 1000, false},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buffer(1000, '\xAA');
        std::uint32_t size = c.size;
        EXPECT_EQ(CopyTextOut(text, c.withBuffer ? buffer.data() : nullptr, &size), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        if (c.copied) {
            EXPECT_EQ(std::string(buffer.data()), text);
            EXPECT_EQ(buffer[text.size()], '\0');
        } else {
            EXPECT_EQ(buffer[0], '\xAA');
        }
        // Nothing after the terminator is ever touched.
        for (std::size_t i = text.size() + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\xAA') << i;
    }
}

TEST(TextBuffer, EmptyTextNeedsOneByte) {
    std::uint32_t size = 0;
    EXPECT_EQ(CopyTextOut("", nullptr, &size), BufferTooSmall);
    EXPECT_EQ(size, 1u);
    char byte = 'x';
    EXPECT_EQ(CopyTextOut("", &byte, &size), Success);
    EXPECT_EQ(byte, '\0');
}

}  // namespace
}  // namespace quorvel

// The buffer rules by which GetLogDirectory hands text to its caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/export_values.h"

namespace quorvel {

// 7 with *size raised to the needed size when it is too small (buffer untouched, may be
// null); 1 when buffer is null but *size is big enough; otherwise the text and a NUL are
// copied, *size lowered to text.size() + 1, and 0. `size` must not be null.
ResultCode CopyTextOut(std::string_view text, char* buffer, std::uint32_t* size);

}  // namespace quorvel

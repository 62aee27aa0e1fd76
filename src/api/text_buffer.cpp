#include "api/text_buffer.h"

#include <cstring>

namespace quorvel {

ResultCode CopyTextOut(std::string_view text, char* buffer, std::uint32_t* size) {
    // A folder path never comes near 4 GiB; the needed size is computed in 64 bits anyway so
    // that it can't wrap round to something small.
    const std::uint64_t needed = static_cast<std::uint64_t>(text.size()) + 1;
    if (*size < needed) {
        *size = static_cast<std::uint32_t>(needed);
        return BufferTooSmall;
    }
    if (buffer == nullptr) return InvalidArgument;
    *size = static_cast<std::uint32_t>(needed);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return Success;
}

}  // namespace quorvel

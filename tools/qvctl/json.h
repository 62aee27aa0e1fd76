// The little JSON that qvctl writes for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::qvctl {

// Text as a JSON string literal. Bytes that are not well-formed UTF-8 (a hand-edited settings
// file may hold any) become U+FFFD, so the output always parses.
std::string JsonString(std::string_view text);
std::string JsonNumber(std::int64_t value);

// Members whose values are JSON already, in the order given.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;
std::string JsonObject(const JsonMembers& members);
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace quorvel::qvctl

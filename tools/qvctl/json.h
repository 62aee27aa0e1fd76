// The JSON that qvctl writes for scripts: objects keep their members in the order given.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quorvel::qvctl {

using Json = nlohmann::ordered_json;

// One line of JSON. Bytes that are not well-formed UTF-8 (a hand-edited settings file may hold
// any) become U+FFFD, so the output always parses.
std::string Dump(const Json& value);

}  // namespace quorvel::qvctl

// Which names and values an agent may set: those the file holds so that they read back as the
// very entry, by the writer's own rules.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// A section or key as the store holds it: trimmed, A to Z lowercased.
std::string StoredName(std::string_view name);

// The entry "<key>=<value>" under "[<section>]" (names as passed) reads back as itself, and the
// file holding it still loads.
bool AgentMaySet(std::string_view section, std::string_view key, std::string_view value);

}  // namespace quorvel

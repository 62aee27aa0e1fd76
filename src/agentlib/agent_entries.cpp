#include "agentlib/agent_entries.h"

#include "settings/faithful_entry.h"
#include "settings/settings_store.h"
#include "util/text.h"

namespace quorvel {

std::string StoredName(std::string_view name) {
    std::string stored;
    AppendLowercase(stored, TrimView(name));
    return stored;
}

bool AgentMaySet(std::string_view section, std::string_view key, std::string_view value) {
    // A section the file can hold as a kind is one it can hold at all.
    if (!FileCanHoldKind(section) || !IsStorableName(key)) return false;
    // A carriage return inside a line's text would make the whole file unreadable.
    const std::string_view all[] = {section, key, value};
    for (const std::string_view text : all) {
        if (text.find('\r') != std::string_view::npos) return false;
    }
    return CanWriteFaithfully(StoredName(section), StoredName(key), value);
}

}  // namespace quorvel

// The in-memory settings: one ordered table from "section/key" to value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// A section or key name the store can hold: not empty after trimming, and without "/" (which
// joins the two in the composite key).
bool IsStorableName(std::string_view name);

// The process-wide empty value handed out when there is nothing stored.
const std::string& SharedEmptyValue();

class SettingsStore {
public:
    using Entry = std::pair<std::string, std::string>;  // composite key, value

    // The value under the normalised section and key, or the shared empty value.
    const std::string& GetValue(std::string_view section, std::string_view key) const;
    // Stores `value` as passed when its trimmed form is non-empty, removes the entry when it is
    // empty; rejects (changes nothing) an empty section or key or one holding "/". Returns the
    // value now stored, or the shared empty value.
    const std::string& SetValue(std::string_view section, std::string_view key,
                                std::string_view value);
    void Clear();
    // Stores under the composite key exactly as passed, replacing an earlier value.
    void PutEntry(std::string compositeKey, std::string value);

    // Every entry in ascending byte-wise order of composite keys.
    const std::vector<Entry>& Entries() const;
    bool Empty() const;

private:
    // A sorted vector; PutEntry appends to `pending_` and the next read orders and merges it.
    // What ordering needs is noted per entry while its text is still in the cache.
    struct PendingKey {
        std::uint64_t head;   // the key's first eight bytes after the section's "/", big-endian
        std::uint32_t slash;  // where the section ends
        bool sameSection;     // the section of the entry put just before
    };
    mutable std::vector<Entry> entries_;
    mutable std::vector<Entry> pending_;
    mutable std::vector<PendingKey> pendingKeys_;
    mutable bool pendingOutOfOrder_ = false;
    mutable bool pendingRepeats_ = false;
    mutable bool pendingUngrouped_ = false;  // a composite key without "/"
    void Settle() const;
    void ClearPending() const;
};

}  // namespace quorvel

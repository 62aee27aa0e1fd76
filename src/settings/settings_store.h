// The in-memory settings: one ordered table from "section/key" to value.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// Removes leading and trailing space, tab, CR and LF bytes.
std::string Trim(std::string_view text);
// ASCII A-Z to a-z; every other byte unchanged.
std::string Lowercase(std::string_view text);
// The same two steps without a copy, for the reader's hot loop.
std::string_view TrimView(std::string_view text);
void AppendLowercase(std::string& out, std::string_view text);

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
    // Implementation detail chosen for speed; the order above is what callers rely on.
    mutable std::vector<Entry> entries_;
    mutable std::vector<Entry> pending_;  // PutEntry appends; merged on the next read
    void Settle() const;
};

}  // namespace quorvel

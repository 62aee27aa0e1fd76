// The in-memory settings: entries under sections, each naming a composite key "section/key".
// A store read from a file keeps the file's bytes and points into them; only names that reading
// lowercases or joins, and values set later, are copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// A section or key name the store can hold: not empty after trimming, and without "/" (which
// joins the two in the composite key).
bool IsStorableName(std::string_view name);

class SettingsStore {
public:
    // One entry, split at its composite key's first "/".
    struct EntryView {
        std::string_view section, key, value;
    };
    using Entry = std::pair<std::string, std::string>;  // composite key, value

    // The value under the normalised (trimmed, lowercased) section and key, or empty.
    std::string_view GetValue(std::string_view section, std::string_view key) const;
    // Stores `value` as passed when its trimmed form is non-empty, removes the entry when it is
    // empty; rejects (changes nothing) an empty section or key or one holding "/". Returns the
    // value now stored, or empty.
    std::string_view SetValue(std::string_view section, std::string_view key, std::string_view value);
    void Clear();
    bool Empty() const;

    // Every entry once, in ascending byte-wise order of composite keys; of entries read under one
    // composite key, the last. The views hold until the store next changes.
    std::vector<EntryView> Ordered() const;
    // The same with the composite keys written out.
    std::vector<Entry> Entries() const;

    // For the reader. Clears the store, which then keeps `bytes` (its Bytes()), and returns them:
    // the names and values passed to BeginSection and AddEntry are views of these.
    std::string_view Keep(std::string bytes);
    std::string_view Bytes() const { return bytes_; }
    // A section line's name, trimmed; a "/" in it begins every key of the section.
    void BeginSection(std::string_view name);
    // A key line's key and value, trimmed: an entry of the last section begun (or of the empty
    // section before any).
    void AddEntry(std::string_view key, std::string_view value);

private:
    // Bytes of `bytes_`, or with kOwned set in `at`, of `owned_`; offsets survive copies and moves.
    struct Text {
        std::size_t at = 0, size = 0;
    };
    static constexpr std::size_t kOwned = ~(~std::size_t{0} >> 1);
    static constexpr std::size_t kRemoved = ~std::size_t{0};  // a value's `at`: entry removed
    struct Record {
        Text key, value;
    };
    // The records [begin, end), in the order put, under one section; records only ever grow at
    // the end, so later runs hold later records.
    struct Run {
        Text section;
        std::size_t begin, end;
    };

    std::string_view View(Text text) const;
    Text Own(std::string_view text);
    Text Name(std::string_view name);  // lowercased, copied only when that changes it
    void StartRun(Text section);
    // The last live record under the normalised section and key, or none (records_.size()).
    std::size_t Find(std::string_view section, std::string_view key) const;

    std::string bytes_;
    std::string owned_;
    std::vector<Record> records_;
    std::vector<Run> runs_;
    Text keyPrefix_;  // the current section line's name after its first "/", with a "/"
    std::size_t live_ = 0;
};

}  // namespace quorvel

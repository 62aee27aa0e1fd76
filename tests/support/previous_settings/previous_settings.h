// The previous implementation of the settings store, its reader and its writer, kept unchanged
// in behaviour as the reference that the current ones are checked against (the differential
// test of the settings file and the settings fuzzer): the same entries, order, lookups and saved
// bytes for every text. A sorted vector of composite keys ("section/key") and owned strings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/text.h"

namespace quorvel::previous {

inline bool IsStorableName(std::string_view name);
inline const std::string& SharedEmptyValue();

class Store {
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


// A line feed would end the line there, and a control-Z the file.
inline bool StaysOnItsLine(std::string_view text) {
    return text.find_first_of(std::string_view("\n\x1A", 2)) == std::string_view::npos;
}

inline bool IsTrimmed(std::string_view text) {
    return TrimView(text).size() == text.size();
}

inline bool IsLowercase(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A section name or key as the reader makes it, which the reader takes whole: it ends the name
// at the first `ending`.
inline bool IsNameAsRead(std::string_view name, char ending) {
    return StaysOnItsLine(name) && name.find(ending) == std::string_view::npos && IsTrimmed(name) &&
           IsLowercase(name);
}


inline bool CanWriteFaithfully(std::string_view compositeKey, std::string_view value) {
    const std::size_t slash = compositeKey.find('/');
    if (slash == std::string_view::npos) return false;  // every entry read has a section and a "/"
    const std::string_view section = compositeKey.substr(0, slash);
    const std::string_view key = compositeKey.substr(slash + 1);
    if (!IsNameAsRead(section, ']') || !IsNameAsRead(key, '=')) return false;
    // The key begins its line: it must not make the line a comment or a section line. An empty key
    // is fine: the line then begins with "=".
    if (!key.empty() && (key[0] == '#' || key[0] == ';' || key[0] == '[')) return false;
    // Blanks around a value are trimmed on reading, as the value of the same entry: a host's value
    // with blanks around it comes back trimmed, not lost.
    return StaysOnItsLine(value);
}



// std::string compares through memcmp: unsigned bytes, a proper prefix first.
inline bool KeyLess(const Store::Entry& a, const Store::Entry& b) {
    return a.first < b.first;
}

inline std::string CompositeKey(std::string_view section, std::string_view key) {
    std::string composite;
    composite.reserve(section.size() + 1 + key.size());
    AppendLowercase(composite, TrimView(section));
    composite += '/';
    AppendLowercase(composite, TrimView(key));
    return composite;
}

inline std::uint64_t LeadingBytes(std::string_view text) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        head = (head << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    }
    return head;
}


// Built when the library is loaded and destroyed when it is unloaded, like AgentPathCache.
inline const std::string sharedEmptyValue;

inline const std::string& SharedEmptyValue() {
    return sharedEmptyValue;
}

inline const std::string& Store::GetValue(std::string_view section, std::string_view key) const {
    Settle();
    const Entry probe{CompositeKey(section, key), {}};
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), probe, KeyLess);
    if (found == entries_.end() || found->first != probe.first) return SharedEmptyValue();
    return found->second;
}

inline bool IsStorableName(std::string_view name) {
    const std::string_view trimmed = TrimView(name);
    return !trimmed.empty() && trimmed.find('/') == std::string_view::npos;
}

inline const std::string& Store::SetValue(std::string_view section, std::string_view key,
                                           std::string_view value) {
    if (!IsStorableName(section) || !IsStorableName(key)) return SharedEmptyValue();
    const std::string_view trimmedSection = TrimView(section);
    const std::string_view trimmedKey = TrimView(key);
    // Copied before the table moves: the caller may pass a view of a value held here.
    Entry entry{CompositeKey(trimmedSection, trimmedKey), std::string(value)};
    Settle();
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), entry, KeyLess);
    const bool present = found != entries_.end() && found->first == entry.first;
    if (TrimView(entry.second).empty()) {
        if (present) entries_.erase(found);
        return SharedEmptyValue();
    }
    if (present) {
        found->second = std::move(entry.second);
        return found->second;
    }
    return entries_.insert(found, std::move(entry))->second;
}

inline void Store::Clear() {
    entries_.clear();
    ClearPending();
}

inline void Store::ClearPending() const {
    pending_.clear();
    pendingKeys_.clear();
    pendingOutOfOrder_ = pendingRepeats_ = pendingUngrouped_ = false;
}

// The reader puts one entry per line, mostly in order and in runs under one section line;
// comparing with the entry put just before costs little while both are in the cache.
inline void Store::PutEntry(std::string compositeKey, std::string value) {
    PendingKey noted{0, 0, false};
    std::size_t slash = std::string::npos;
    if (!pending_.empty()) {
        const std::string& previous = pending_.back().first;
        const int order = previous.compare(compositeKey);
        pendingOutOfOrder_ = pendingOutOfOrder_ || order > 0;
        pendingRepeats_ = pendingRepeats_ || order == 0;
        const std::uint32_t at = pendingKeys_.back().slash;
        noted.sameSection = !pendingUngrouped_ && compositeKey.size() > at &&
                            compositeKey[at] == '/' &&
                            compositeKey.compare(0, at, previous, 0, at) == 0;
        if (noted.sameSection) slash = at;
    }
    if (slash == std::string::npos) slash = compositeKey.find('/');
    if (slash == std::string::npos) {
        pendingUngrouped_ = true;
    } else {
        noted.slash = static_cast<std::uint32_t>(slash);
        noted.head = LeadingBytes(std::string_view(compositeKey).substr(slash + 1));
    }
    pending_.emplace_back(std::move(compositeKey), std::move(value));
    pendingKeys_.push_back(noted);
}

inline const std::vector<Store::Entry>& Store::Entries() const {
    Settle();
    return entries_;
}

inline bool Store::Empty() const {
    return entries_.empty() && pending_.empty();
}


struct Run {
    std::uint32_t begin, end;
};
struct KeyRecord {
    std::uint64_t head;
    std::uint32_t index;
};


// Composite-key order is the order of (section with its "/", key), the section being the text
// before the first "/": the runs of one section are ordered by section, and each section's keys
// by their leading bytes, so the scattered key strings are rarely read. Of equal keys the one
// put last comes last.
inline void Store::Settle() const {
    if (pending_.empty()) return;
    bool repeats = pendingRepeats_;
    if (pendingOutOfOrder_ && pendingUngrouped_) {
        std::stable_sort(pending_.begin(), pending_.end(), KeyLess);
        repeats = true;
    } else if (pendingOutOfOrder_) {
        auto sectionOf = [&](std::uint32_t i) {
            return std::string_view(pending_[i].first).substr(0, pendingKeys_[i].slash + 1);
        };
        auto keyOf = [&](std::uint32_t i) {
            return std::string_view(pending_[i].first).substr(pendingKeys_[i].slash + 1);
        };
        std::vector<Run> runs;
        for (std::uint32_t i = 0; i < pending_.size(); ++i) {
            if (pendingKeys_[i].sameSection) {
                runs.back().end = i + 1;
            } else {
                runs.push_back({i, i + 1});
            }
        }
        std::stable_sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
            return sectionOf(a.begin) < sectionOf(b.begin);
        });

        std::vector<Entry> sorted;
        sorted.reserve(pending_.size());
        std::vector<KeyRecord> keys;
        repeats = false;
        for (std::size_t first = 0; first < runs.size();) {
            std::size_t last = first + 1;
            while (last < runs.size() && sectionOf(runs[last].begin) == sectionOf(runs[first].begin)) {
                ++last;
            }
            keys.clear();
            for (std::size_t r = first; r < last; ++r) {
                for (std::uint32_t i = runs[r].begin; i < runs[r].end; ++i) {
                    keys.push_back({pendingKeys_[i].head, i});
                }
            }
            std::sort(keys.begin(), keys.end(), [&](const KeyRecord& a, const KeyRecord& b) {
                if (a.head != b.head) return a.head < b.head;
                const int order = keyOf(a.index).compare(keyOf(b.index));
                return order != 0 ? order < 0 : a.index < b.index;
            });
            for (std::size_t k = 1; k < keys.size() && !repeats; ++k) {
                repeats = keys[k].head == keys[k - 1].head &&
                          keyOf(keys[k].index) == keyOf(keys[k - 1].index);
            }
            for (const KeyRecord& key : keys) sorted.push_back(std::move(pending_[key.index]));
            first = last;
        }
        pending_.swap(sorted);
    }
    if (repeats) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            if (i + 1 < pending_.size() && pending_[i].first == pending_[i + 1].first) continue;
            if (kept != i) pending_[kept] = std::move(pending_[i]);
            ++kept;
        }
        pending_.resize(kept);
    }

    if (entries_.empty()) {
        entries_.swap(pending_);
    } else {
        std::vector<Entry> merged;
        merged.reserve(entries_.size() + pending_.size());
        auto old = entries_.begin();
        for (Entry& added : pending_) {
            while (old != entries_.end() && old->first < added.first) {
                merged.push_back(std::move(*old++));
            }
            if (old != entries_.end() && old->first == added.first) ++old;
            merged.push_back(std::move(added));
        }
        while (old != entries_.end()) merged.push_back(std::move(*old++));
        entries_.swap(merged);
    }
    ClearPending();
}


inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

inline void ParseLine(Store& store, std::string& currentSection, std::string_view line) {
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '[') {
        const std::string_view name = line.substr(1, line.find(']') - 1);
        currentSection.clear();
        AppendLowercase(currentSection, TrimView(name));
        return;
    }
    const std::size_t equals = line.find('=');
    const std::string_view keyText = line.substr(0, equals);
    const std::string_view valueText =
        equals == std::string_view::npos ? line : line.substr(equals + 1);
    std::string composite;
    composite.reserve(currentSection.size() + 1 + keyText.size());
    composite = currentSection;
    composite += '/';
    AppendLowercase(composite, TrimView(keyText));
    store.PutEntry(std::move(composite), std::string(TrimView(valueText)));
}


// The bytes the reader reads as lines: after a UTF-8 byte-order mark (Windows editors put one in
// front; read as text, it would turn a first section line into a key of the empty section), up to
// a control-Z (text mode on reading: it ends the input).
inline std::string_view ReadableText(std::string_view bytes) {
    if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
    return bytes.substr(0, bytes.find('\x1A'));
}

// Each line of the text, without its line feed; CR LF reads as LF, a lone CR stays.
template <typename Visit>
inline void ForEachLine(std::string_view bytes, Visit visit) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        if (lf == std::string_view::npos) {
            bytes = {};
        } else {
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            bytes.remove_prefix(lf + 1);
        }
        visit(line);
    }
}


inline void ParseSettingsText(Store& store, std::string_view bytes) {
    store.Clear();
    std::string currentSection;
    ForEachLine(ReadableText(bytes), [&](std::string_view line) { ParseLine(store, currentSection, line); });
}

// One pass: a section's entries stand together in key order, so a section line is due
// exactly where the section changes. An entry that would read back as something else is left
// out; what is written holds no line feed but those that end its lines.
inline std::string FormatSettingsText(const Store& store) {
    const auto& entries = store.Entries();
    std::size_t size = 0;
    for (const auto& [composite, value] : entries) size += composite.size() + value.size() + 4;
    std::string out;
    out.reserve(size);

    std::string_view written;
    bool anyWritten = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [composite, value] = entries[i];
        if (!CanWriteFaithfully(composite, value)) continue;
        const std::string_view text = composite;
        const std::size_t slash = text.find('/');
        const std::string_view section = text.substr(0, slash);
        const std::string_view key =
            slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);
        if (!anyWritten || section != written) {
            out += '[';
            out += section;
            out += "]\r\n";
            written = section;
            anyWritten = true;
        }
        out += key;
        out += '=';
        out += value;
        out += "\r\n";
    }
    return out;
}

}  // namespace quorvel::previous

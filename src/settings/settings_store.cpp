#include "settings/settings_store.h"

#include <algorithm>

#include "util/text.h"

namespace quorvel {

namespace {

// std::string compares through memcmp: unsigned bytes, a proper prefix first.
bool KeyLess(const SettingsStore::Entry& a, const SettingsStore::Entry& b) {
    return a.first < b.first;
}

std::string CompositeKey(std::string_view section, std::string_view key) {
    std::string composite;
    composite.reserve(section.size() + 1 + key.size());
    AppendLowercase(composite, TrimView(section));
    composite += '/';
    AppendLowercase(composite, TrimView(key));
    return composite;
}

std::uint64_t LeadingBytes(std::string_view text) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        head = (head << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    }
    return head;
}

}  // namespace

namespace {
// Built when the library is loaded and destroyed when it is unloaded, like AgentPathCache.
const std::string sharedEmptyValue;
}  // namespace

const std::string& SharedEmptyValue() {
    return sharedEmptyValue;
}

const std::string& SettingsStore::GetValue(std::string_view section, std::string_view key) const {
    Settle();
    const Entry probe{CompositeKey(section, key), {}};
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), probe, KeyLess);
    if (found == entries_.end() || found->first != probe.first) return SharedEmptyValue();
    return found->second;
}

bool IsStorableName(std::string_view name) {
    const std::string_view trimmed = TrimView(name);
    return !trimmed.empty() && trimmed.find('/') == std::string_view::npos;
}

const std::string& SettingsStore::SetValue(std::string_view section, std::string_view key,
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

void SettingsStore::Clear() {
    entries_.clear();
    ClearPending();
}

void SettingsStore::ClearPending() const {
    pending_.clear();
    pendingKeys_.clear();
    pendingOutOfOrder_ = pendingRepeats_ = pendingUngrouped_ = false;
}

// The reader puts one entry per line, mostly in order and in runs under one section line;
// comparing with the entry put just before costs little while both are in the cache.
void SettingsStore::PutEntry(std::string compositeKey, std::string value) {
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

const std::vector<SettingsStore::Entry>& SettingsStore::Entries() const {
    Settle();
    return entries_;
}

bool SettingsStore::Empty() const {
    return entries_.empty() && pending_.empty();
}

namespace {

struct Run {
    std::uint32_t begin, end;
};
struct KeyRecord {
    std::uint64_t head;
    std::uint32_t index;
};

}  // namespace

// Composite-key order is the order of (section with its "/", key), the section being the text
// before the first "/": the runs of one section are ordered by section, and each section's keys
// by their leading bytes, so the scattered key strings are rarely read. Of equal keys the one
// put last comes last.
void SettingsStore::Settle() const {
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

}  // namespace quorvel

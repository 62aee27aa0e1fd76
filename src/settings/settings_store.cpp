#include "settings/settings_store.h"

#include <algorithm>

namespace quorvel {

namespace {

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

char LowerByte(char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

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

}  // namespace

std::string_view TrimView(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

void AppendLowercase(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.append(text);
    for (std::size_t i = start; i < out.size(); ++i) out[i] = LowerByte(out[i]);
}

std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

std::string Lowercase(std::string_view text) {
    std::string lower;
    AppendLowercase(lower, text);
    return lower;
}

const std::string& SharedEmptyValue() {
    static const std::string empty;
    return empty;
}

const std::string& SettingsStore::GetValue(std::string_view section, std::string_view key) const {
    Settle();
    const Entry probe{CompositeKey(section, key), {}};
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), probe, KeyLess);
    if (found == entries_.end() || found->first != probe.first) return SharedEmptyValue();
    return found->second;
}

const std::string& SettingsStore::SetValue(std::string_view section, std::string_view key,
                                           std::string_view value) {
    const std::string_view trimmedSection = TrimView(section);
    const std::string_view trimmedKey = TrimView(key);
    if (trimmedSection.empty() || trimmedKey.empty()) return SharedEmptyValue();
    if (trimmedSection.find('/') != std::string_view::npos ||
        trimmedKey.find('/') != std::string_view::npos) {
        return SharedEmptyValue();
    }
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
    pending_.clear();
}

void SettingsStore::PutEntry(std::string compositeKey, std::string value) {
    pending_.emplace_back(std::move(compositeKey), std::move(value));
}

const std::vector<SettingsStore::Entry>& SettingsStore::Entries() const {
    Settle();
    return entries_;
}

bool SettingsStore::Empty() const {
    return entries_.empty() && pending_.empty();
}

// The reader appends every line; one sort here replaces a tree insert per line. A file that
// Save wrote is already in order, so the sort is usually skipped.
void SettingsStore::Settle() const {
    if (pending_.empty()) return;
    if (!std::is_sorted(pending_.begin(), pending_.end(), KeyLess)) {
        std::stable_sort(pending_.begin(), pending_.end(), KeyLess);
    }
    // Of equal keys the one put last wins; stable sorting kept them in the order put.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        if (i + 1 < pending_.size() && pending_[i].first == pending_[i + 1].first) continue;
        if (kept != i) pending_[kept] = std::move(pending_[i]);
        ++kept;
    }
    pending_.resize(kept);

    if (entries_.empty()) {
        entries_.swap(pending_);
        pending_.clear();
        return;
    }
    std::vector<Entry> merged;
    merged.reserve(entries_.size() + pending_.size());
    auto old = entries_.begin();
    for (Entry& added : pending_) {
        while (old != entries_.end() && old->first < added.first) merged.push_back(std::move(*old++));
        if (old != entries_.end() && old->first == added.first) ++old;
        merged.push_back(std::move(added));
    }
    while (old != entries_.end()) merged.push_back(std::move(*old++));
    entries_.swap(merged);
    pending_.clear();
}

}  // namespace quorvel

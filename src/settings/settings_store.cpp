#include "settings/settings_store.h"

#include <algorithm>
#include <numeric>

#include "settings/schema.h"
#include "util/text.h"

namespace quorvel {

namespace {

// The order of composite keys between two sections (neither holding "/"): that of "a/" and "b/".
bool SectionLess(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    const int order = a.compare(0, common, b, 0, common);
    if (order != 0 || a.size() == b.size()) return order < 0;
    constexpr auto separator = static_cast<unsigned char>(kCompositeSeparator);
    return a.size() < b.size() ? separator < static_cast<unsigned char>(b[common])
                               : static_cast<unsigned char>(a[common]) < separator;
}

// The section and key as GetValue and SetValue compare them: trimmed, lowercased, and split at
// the first "/" of "section/key".
struct NormalisedName {
    std::string composite;
    std::size_t slash;
    std::string_view Section() const { return std::string_view(composite).substr(0, slash); }
    std::string_view Key() const { return std::string_view(composite).substr(slash + 1); }
};

NormalisedName Normalise(std::string_view section, std::string_view key) {
    NormalisedName name;
    AppendLowercase(name.composite, TrimView(section));
    name.slash = name.composite.find(kCompositeSeparator);
    if (name.slash == std::string::npos) name.slash = name.composite.size();
    name.composite += kCompositeSeparator;
    AppendLowercase(name.composite, TrimView(key));
    return name;
}

}  // namespace

bool IsStorableName(std::string_view name) {
    const std::string_view trimmed = TrimView(name);
    return !trimmed.empty() && trimmed.find(kCompositeSeparator) == std::string_view::npos;
}

std::string_view SettingsStore::View(Text text) const {
    if (text.at & kOwned) return std::string_view(owned_).substr(text.at & ~kOwned, text.size);
    return std::string_view(bytes_).substr(text.at, text.size);
}

SettingsStore::Text SettingsStore::Own(std::string_view text) {
    const std::size_t at = owned_.size();
    owned_.append(text);
    return {at | kOwned, text.size()};
}

SettingsStore::Text SettingsStore::Name(std::string_view name) {
    if (std::none_of(name.begin(), name.end(), IsAsciiUpper<char>)) {
        return {static_cast<std::size_t>(name.data() - bytes_.data()), name.size()};
    }
    const std::size_t at = owned_.size();
    owned_.resize(at + name.size());
    std::transform(name.begin(), name.end(), owned_.begin() + static_cast<std::ptrdiff_t>(at), LowerAscii<char>);
    return {at | kOwned, name.size()};
}

void SettingsStore::Clear() {
    bytes_.clear();
    owned_.clear();
    records_.clear();
    runs_.clear();
    keyPrefix_ = {};
    live_ = 0;
}

bool SettingsStore::Empty() const {
    return live_ == 0;
}

std::string_view SettingsStore::Keep(std::string bytes) {
    Clear();
    bytes_ = std::move(bytes);
    // An entry for every line at most: the records are never moved while the text is read.
    std::size_t lines = 1;
    for (const char c : bytes_) lines += c == '\n';
    records_.reserve(lines);
    return bytes_;
}

void SettingsStore::StartRun(Text section) {
    // A section line followed by no entry leaves nothing to keep.
    if (!runs_.empty() && runs_.back().begin == records_.size()) runs_.pop_back();
    runs_.push_back({section, records_.size(), records_.size()});
}

void SettingsStore::BeginSection(std::string_view name) {
    Text section = Name(name);
    const std::size_t slash = View(section).find(kCompositeSeparator);
    keyPrefix_ = {};
    if (slash != std::string_view::npos) {
        // "[a/b]" then "k=v" is the entry "a/b/k": section "a", key "b/k".
        keyPrefix_ = Own(View(section).substr(slash + 1));
        owned_ += kCompositeSeparator;
        ++keyPrefix_.size;
        section.size = slash;
    }
    StartRun(section);
}

void SettingsStore::AddEntry(std::string_view key, std::string_view value) {
    if (runs_.empty()) StartRun({});
    Text name;
    if (keyPrefix_.size == 0) {
        name = Name(key);
    } else {
        name = {owned_.size() | kOwned, keyPrefix_.size + key.size()};
        owned_.append(View(keyPrefix_));
        AppendLowercase(owned_, key);
    }
    records_.push_back({name, {static_cast<std::size_t>(value.data() - bytes_.data()), value.size()}});
    runs_.back().end = records_.size();
    ++live_;
}

std::size_t SettingsStore::Find(std::string_view section, std::string_view key) const {
    for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
        if (View(run->section) != section) continue;
        for (std::size_t i = run->end; i-- > run->begin;) {
            if (records_[i].value.at != kRemoved && View(records_[i].key) == key) return i;
        }
    }
    return records_.size();
}

std::string_view SettingsStore::GetValue(std::string_view section, std::string_view key) const {
    const NormalisedName name = Normalise(section, key);
    const std::size_t found = Find(name.Section(), name.Key());
    return found == records_.size() ? std::string_view{} : View(records_[found].value);
}

std::string_view SettingsStore::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    if (!IsStorableName(section) || !IsStorableName(key)) return {};
    const NormalisedName name = Normalise(section, key);
    std::size_t found = Find(name.Section(), name.Key());
    if (TrimView(value).empty()) {
        // Earlier records under the same name would show through: all of them go.
        for (; found != records_.size(); found = Find(name.Section(), name.Key())) {
            records_[found].value.at = kRemoved;
            --live_;
        }
        return {};
    }
    // Copied first: the caller may pass a view of a value held here.
    const std::string copy(value);
    const Text stored = Own(copy);
    if (found != records_.size()) {
        records_[found].value = stored;
        return View(stored);
    }
    if (runs_.empty() || View(runs_.back().section) != name.Section() || runs_.back().end != records_.size()) {
        runs_.push_back({Own(name.Section()), records_.size(), records_.size()});
    }
    records_.push_back({Own(name.Key()), stored});
    runs_.back().end = records_.size();
    ++live_;
    return View(stored);
}

// Sections in order, then within each the keys in order, the later of equal keys last. A file that
// a save wrote is in this order already: the sorts then only confirm it.
std::vector<SettingsStore::EntryView> SettingsStore::Ordered() const {
    std::vector<std::size_t> runs(runs_.size());
    std::iota(runs.begin(), runs.end(), std::size_t{0});
    auto runLess = [&](std::size_t a, std::size_t b) {
        return SectionLess(View(runs_[a].section), View(runs_[b].section));
    };
    if (!std::is_sorted(runs.begin(), runs.end(), runLess)) std::stable_sort(runs.begin(), runs.end(), runLess);

    std::vector<EntryView> ordered;
    ordered.reserve(live_);
    std::vector<std::size_t> records;
    auto recordLess = [&](std::size_t a, std::size_t b) {
        const int order = View(records_[a].key).compare(View(records_[b].key));
        return order != 0 ? order < 0 : a < b;
    };
    for (std::size_t first = 0; first < runs.size();) {
        const std::string_view section = View(runs_[runs[first]].section);
        records.clear();
        std::size_t last = first;
        for (; last < runs.size() && View(runs_[runs[last]].section) == section; ++last) {
            for (std::size_t i = runs_[runs[last]].begin; i < runs_[runs[last]].end; ++i) {
                if (records_[i].value.at != kRemoved) records.push_back(i);
            }
        }
        if (!std::is_sorted(records.begin(), records.end(), recordLess)) {
            std::sort(records.begin(), records.end(), recordLess);
        }
        for (std::size_t k = 0; k < records.size(); ++k) {
            const std::string_view key = View(records_[records[k]].key);
            if (k + 1 < records.size() && View(records_[records[k + 1]].key) == key) continue;
            ordered.push_back({section, key, View(records_[records[k]].value)});
        }
        first = last;
    }
    return ordered;
}

std::vector<SettingsStore::Entry> SettingsStore::Entries() const {
    std::vector<Entry> entries;
    for (const EntryView& entry : Ordered()) {
        std::string composite(entry.section);
        composite += kCompositeSeparator;
        composite += entry.key;
        entries.emplace_back(std::move(composite), std::string(entry.value));
    }
    return entries;
}

}  // namespace quorvel

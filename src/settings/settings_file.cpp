#include "settings/settings_file.h"

#include <algorithm>

#include "settings/faithful_entry.h"
#include "settings/whole_file.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

namespace {

constexpr std::size_t kPrefetchAhead = 8;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";


// A hint to the processor; compilers without the builtin go without it.
inline void Prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

}  // namespace

void ParseLine(SettingsStore& store, std::string& currentSection, std::string_view line) {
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

namespace {

// The bytes the reader reads as lines: after a UTF-8 byte-order mark (Windows editors put one in
// front; read as text, it would turn a first section line into a key of the empty section), up to
// a control-Z (text mode on reading: it ends the input).
std::string_view ReadableText(std::string_view bytes) {
    if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
    return bytes.substr(0, bytes.find('\x1A'));
}

// Each line of the text, without its line feed; CR LF reads as LF, a lone CR stays.
template <typename Visit>
void ForEachLine(std::string_view bytes, Visit visit) {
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

// The name of a section line, as ParseLine takes it.
std::string_view SectionName(std::string_view line) {
    return line.substr(1, line.find(']') - 1);
}

// The offset of the first carriage return inside the text of a line (with more than blanks on
// both sides of it, within the line), or npos. A CR before a LF ends a line; one among the blanks
// at a line's ends is trimmed away, as in CR CR LF.
std::size_t LoneCarriageReturn(std::string_view text) {
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
        if (cr + 1 < text.size() && text[cr + 1] == '\n') continue;
        const std::size_t lf = text.rfind('\n', cr);
        const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
        const std::size_t end = std::min(text.find('\n', cr), text.size());
        const std::string_view before = TrimView(text.substr(start, cr - start));
        const std::string_view after = TrimView(text.substr(cr + 1, end - cr - 1));
        if (!before.empty() && !after.empty()) return cr;
    }
    return std::string_view::npos;
}

}  // namespace

TextProblemAt FindTextProblem(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return {TextProblem::Utf16ByteOrderMark, 0};
    const std::string_view text = ReadableText(bytes);
    const std::size_t start = static_cast<std::size_t>(text.data() - bytes.data());
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return {TextProblem::NulByte, start + nul};
    }
    if (const std::size_t cr = LoneCarriageReturn(text); cr != std::string_view::npos) {
        return {TextProblem::LoneCarriageReturn, start + cr};
    }
    return {};
}

void ParseSettingsText(SettingsStore& store, std::string_view bytes) {
    store.Clear();
    std::string currentSection;
    ForEachLine(ReadableText(bytes), [&](std::string_view line) { ParseLine(store, currentSection, line); });
}

SettingsTextFindings InspectSettingsText(std::string_view bytes) {
    SettingsTextFindings findings;
    findings.utf8ByteOrderMark = bytes.starts_with(kUtf8ByteOrderMark);
    findings.problem = FindTextProblem(bytes);
    if (findings.problem.problem == TextProblem::LoneCarriageReturn) {
        const std::string_view before = bytes.substr(0, findings.problem.offset);
        findings.problemLine = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    }
    if (findings.problem.problem != TextProblem::None) return findings;  // no lines of this format to speak of
    const std::string_view text = ReadableText(bytes);
    const std::size_t start = findings.utf8ByteOrderMark ? kUtf8ByteOrderMark.size() : 0;
    if (start + text.size() < bytes.size()) {
        findings.controlZ = true;
        findings.controlZOffset = start + text.size();
        findings.bytesAfterControlZ = bytes.size() - findings.controlZOffset - 1;
    }
    ForEachLine(text, [&](std::string_view line) {
        const std::size_t number = ++findings.lines;
        if (line.empty() || line[0] == '#' || line[0] == ';') return;
        if (line[0] == '[') {
            if (!IsStorableName(SectionName(line))) findings.unstorableSections.push_back({number, std::string(line)});
        } else if (line.find('=') == std::string_view::npos) {
            findings.plainLines.push_back({number, std::string(line)});
        }
    });
    return findings;
}

// One pass: a section's entries stand together in key order, so a section line is due
// exactly where the section changes. An entry that would read back as something else is left
// out; what is written holds no line feed but those that end its lines.
std::string FormatSettingsText(const SettingsStore& store) {
    const auto& entries = store.Entries();
    std::size_t size = 0;
    for (const auto& [composite, value] : entries) size += composite.size() + value.size() + 4;
    std::string out;
    out.reserve(size);

    std::string_view written;
    bool anyWritten = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The strings lie scattered on the heap; asking for them a few entries ahead hides most
        // of the wait.
        if (i + kPrefetchAhead < entries.size()) {
            Prefetch(entries[i + kPrefetchAhead].first.data());
            Prefetch(entries[i + kPrefetchAhead].second.data());
        }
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

LoadOutcome Load(SettingsStore& store, const Path& path) {
    SettingsFileBytes file;
    return Load(store, path, file);
}

LoadOutcome Load(SettingsStore& store, const Path& path, SettingsFileBytes& file) {
    store.Clear();
    file = {};
    if (path.Empty() || path.Broken()) {
        file.read = path.Empty() ? ReadResult::Missing : ReadResult::Unreadable;
        return path.Empty() ? LoadOutcome::Missing : LoadOutcome::Unreadable;
    }
    file.read = ReadWholeFile(path, file.bytes, kLargestSettingsFile, &file.error);
    LoadOutcome met = LoadOutcome::Missing;
    switch (file.read) {
        case ReadResult::Read: met = LoadOutcome::Loaded; break;
        case ReadResult::Missing: met = LoadOutcome::Missing; break;
        case ReadResult::Unreadable:
        case ReadResult::Held:
        case ReadResult::TooLarge: met = LoadOutcome::Unreadable; break;
    }
    if (FindTextProblem(file.bytes).problem != TextProblem::None) return LoadOutcome::Unreadable;
    // After a read error part-way, what was read still counts.
    ParseSettingsText(store, file.bytes);
    return met;
}

WriteResult Save(const SettingsStore& store, const Path& path) {
    if (path.Empty() || path.Broken()) return WriteResult::Failed;
    const std::string text = FormatSettingsText(store);
    // A file that no call could read again is not written.
    if (text.size() > kLargestSettingsFile) return WriteResult::Failed;
    return WriteWholeFile(path, text);
}

}  // namespace quorvel

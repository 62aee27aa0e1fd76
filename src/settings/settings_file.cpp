#include "settings/settings_file.h"

#include <algorithm>

#include "settings/faithful_entry.h"
#include "settings/schema.h"
#include "settings/whole_file.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

namespace {

// The bytes the reader reads as lines: after a UTF-8 byte-order mark (Windows editors put one in
// front; read as text, it would turn a first section line into a key of the empty section), up to
// a control-Z (text mode on reading: it ends the input).
std::string_view ReadableText(std::string_view bytes) {
    if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
    return bytes.substr(0, bytes.find(kEndOfText));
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

// The name of a section line: up to its first "]" (or the line's end).
std::string_view SectionName(std::string_view line) {
    return line.substr(1, line.find(kSectionClose) - 1);
}

// The lines of the text the store keeps, into the store: comments and empty lines skipped, a key
// line split at its first "=" (one without is its own key and value).
void ReadKeptText(SettingsStore& store, std::string_view kept) {
    ForEachLine(ReadableText(kept), [&](std::string_view line) {
        if (line.empty() || IsCommentMark(line[0])) return;
        if (line[0] == kSectionOpen) {
            store.BeginSection(TrimView(SectionName(line)));
            return;
        }
        const std::size_t equals = line.find(kAssignment);
        const std::string_view value = equals == std::string_view::npos ? line : line.substr(equals + 1);
        store.AddEntry(TrimView(line.substr(0, equals)), TrimView(value));
    });
}

// The offset of the first carriage return that ends a line alone, or npos. A CR before a LF ends
// a line with it, and one among the blanks at a line's ends is trimmed away (as in CR CR LF). One
// with text on both sides is a value's own when it stands after the first "=" of a key line that
// ends in CR LF: a save writes it back so, and it reads the same. Anywhere else (a section line, a
// comment, a key, a line ended by LF alone or by the file's end) it ends a line alone, and the
// reader would hide the line after it inside this one, where a save may lose it.
std::size_t LoneCarriageReturn(std::string_view text) {
    // Trimming a line takes away every CR among its blanks, so one that is left has text on both
    // sides. One pass over the lines: each byte is looked at a bounded number of times.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t lf = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, lf - start);
        const std::string_view inner = TrimView(line);
        const std::size_t cr = inner.find('\r');
        if (cr != std::string_view::npos) {
            const bool endsInCrLf = lf < text.size() && line.ends_with('\r');
            const bool keyLine = !IsCommentMark(line[0]) && line[0] != kSectionOpen;
            const std::size_t equals = inner.find(kAssignment);
            if (!endsInCrLf || !keyLine || equals == std::string_view::npos || cr < equals) {
                return static_cast<std::size_t>(inner.data() - text.data()) + cr;
            }
        }
        start = lf + 1;
    }
    return std::string_view::npos;
}

}  // namespace

bool HoldsNulBytesOnly(std::string_view bytes) {
    return !bytes.empty() && bytes.find_first_not_of('\0') == std::string_view::npos;
}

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
    ReadKeptText(store, store.Keep(std::string(bytes)));
}

SettingsTextFindings InspectSettingsText(std::string_view bytes) {
    SettingsTextFindings findings;
    findings.nulBytesOnly = HoldsNulBytesOnly(bytes);
    if (findings.nulBytesOnly) return findings;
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
    std::string section;  // as the store names it: lowercased, up to a "/"
    ForEachLine(text, [&](std::string_view line) {
        const std::size_t number = ++findings.lines;
        if (line.empty() || IsCommentMark(line[0])) return;
        if (line[0] == kSectionOpen) {
            if (!IsStorableName(SectionName(line))) findings.unstorableSections.push_back({number, std::string(line)});
            const std::string_view name = TrimView(SectionName(line));
            section = Lowercase(name.substr(0, name.find(kCompositeSeparator)));
        } else if (const std::string_view trimmed = TrimView(line); trimmed.starts_with(kSectionOpen)) {
            findings.sectionsReadAsKeys.push_back({number, std::string(line), section});
        } else if (line.find(kAssignment) == std::string_view::npos) {
            findings.plainLines.push_back({number, std::string(line)});
        }
    });
    return findings;
}

// One pass: a section's entries stand together in key order, so a section line is due
// exactly where the section changes. An entry that would read back as something else is left
// out; what is written holds no line feed but those that end its lines.
std::string FormatSettingsText(const SettingsStore& store) {
    const std::vector<SettingsStore::EntryView> entries = store.Ordered();
    std::size_t size = 0;
    for (const auto& [section, key, value] : entries) size += section.size() + key.size() + value.size() + 8;
    std::string out;
    out.reserve(size);

    std::string_view written;
    bool anyWritten = false;
    for (const auto& [section, key, value] : entries) {
        if (!CanWriteFaithfully(section, key, value)) continue;
        if (!anyWritten || section != written) {
            out += kSectionOpen;
            out += section;
            out += kSectionClose;
            out += kLineEnd;
            written = section;
            anyWritten = true;
        }
        out += key;
        out += kAssignment;
        out += value;
        out += kLineEnd;
    }
    return out;
}

LoadOutcome Load(SettingsStore& store, const FileAt& path) {
    SettingsFileBytes file;
    return Load(store, path, file);
}

LoadOutcome Load(SettingsStore& store, const FileAt& at, SettingsFileBytes& file) {
    store.Clear();
    file = {};
    const Path& path = at.path;
    if (path.Empty() || path.Broken()) {
        file.read = path.Empty() ? ReadResult::Missing : ReadResult::Unreadable;
        return path.Empty() ? LoadOutcome::Missing : LoadOutcome::Unreadable;
    }
    std::string bytes;
    file.read = ReadWholeFile(at, bytes, kLargestSettingsFile);
    LoadOutcome met = LoadOutcome::Missing;
    switch (file.read) {
        case ReadResult::Read: met = LoadOutcome::Loaded; break;
        case ReadResult::Missing: met = LoadOutcome::Missing; break;
        case ReadResult::Unreadable:
        case ReadResult::Held:
        case ReadResult::TooLarge: met = LoadOutcome::Unreadable; break;
    }
    const std::string_view kept = store.Keep(std::move(bytes));
    file.problem = FindTextProblem(kept);
    file.nulBytesOnly = met == LoadOutcome::Loaded && HoldsNulBytesOnly(kept);
    if (file.nulBytesOnly) return LoadOutcome::Missing;
    if (file.problem.problem != TextProblem::None) return LoadOutcome::Unreadable;
    // After a read error part-way, what was read still counts.
    ReadKeptText(store, kept);
    return met;
}

WriteResult Save(const SettingsStore& store, const FileAt& path) {
    if (path.path.Empty() || path.path.Broken()) return WriteResult::Failed;
    const std::string text = FormatSettingsText(store);
    // A file that no call could read again is not written.
    if (text.size() > kLargestSettingsFile) return WriteResult::Failed;
    return WriteWholeFile(path, text);
}

}  // namespace quorvel

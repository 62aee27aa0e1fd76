#include "util/text.h"

#include <climits>

namespace quorvel {

namespace {

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

}  // namespace

std::string Utf8FromWide(const platform::WideChar* wide) {
    if (wide == nullptr || wide[0] == 0) return {};
    // First call: the size in bytes, terminator included (length -1 converts up to the NUL).
    const int size = platform::WideToUtf8(wide, -1, nullptr, 0);
    if (size <= 0) return {};
    std::string buffer(static_cast<std::size_t>(size), '\0');
    if (platform::WideToUtf8(wide, -1, buffer.data(), size) == 0) return {};
    buffer.pop_back();  // the terminator
    return buffer;
}

std::string Utf8FromWide(const WideString& wide) {
    return Utf8FromWide(wide.c_str());
}

WideString WideFromUtf8(std::string_view narrow) {
    if (narrow.empty() || narrow.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(narrow.size());
    const int units = platform::Utf8ToWide(narrow.data(), length, nullptr, 0);
    if (units <= 0) return {};
    WideString wide(static_cast<std::size_t>(units), u'\0');
    if (platform::Utf8ToWide(narrow.data(), length, wide.data(), units) == 0) return {};
    return wide;
}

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
    for (std::size_t i = start; i < out.size(); ++i) out[i] = LowerAscii(out[i]);
}

std::string HexDigits(std::uint64_t value, std::size_t digits, HexLetters letters) {
    // Made at its length: one allocation at the most.
    std::string text(digits, '0');
    for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = HexDigit(value, letters);
    return text;
}

std::string Lowercase(std::string_view text) {
    std::string lower;
    AppendLowercase(lower, text);
    return lower;
}

}  // namespace quorvel

// UTF-8 <-> UTF-16 conversion through the platform's converter (CP_UTF8, no flags), the
// blank-trimming and ASCII lowering that names are compared by, and hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/platform.h"

namespace quorvel {

using WideString = std::u16string;

// The wide text up to its first NUL, as UTF-8 without terminator. Empty when a conversion
// call fails or the input is empty.
std::string Utf8FromWide(const platform::WideChar* wide);
std::string Utf8FromWide(const WideString& wide);

// Every byte of `narrow`, by its length (an inner NUL byte becomes a NUL code unit, which is why
// paths are made by Path::FromUtf8, which refuses one). Empty for empty input or a failed
// conversion.
WideString WideFromUtf8(std::string_view narrow);

// ASCII A-Z, in narrow or wide text. Names are compared by these letters alone: how Windows or a
// locale folds other letters is no part of any name here.
template <class Char>
constexpr bool IsAsciiUpper(Char c) {
    return c >= Char('A') && c <= Char('Z');
}
// A-Z to a-z, every other unit unchanged; without a branch, so that a loop over it runs over many
// bytes at once.
template <class Char>
constexpr Char LowerAscii(Char c) {
    return static_cast<Char>(c + IsAsciiUpper(c) * (Char('a') - Char('A')));
}
template <class Char>
constexpr bool EqualIgnoringAsciiCase(std::basic_string_view<Char> one, std::basic_string_view<Char> other) {
    if (one.size() != other.size()) return false;
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (LowerAscii(one[i]) != LowerAscii(other[i])) return false;
    }
    return true;
}

// Without leading and trailing space, tab, CR and LF bytes.
std::string_view TrimView(std::string_view text);
// ASCII A-Z to a-z; every other byte unchanged: as a text of its own, or appended without a copy
// (for the reader's hot loop).
std::string Lowercase(std::string_view text);
void AppendLowercase(std::string& out, std::string_view text);

// The lowest `digits` hex digits of `value` (at most 16), the most significant first: appended to
// narrow or wide text, or as a text of their own.
enum class HexLetters { Lower, Upper };
constexpr char HexDigit(std::uint64_t value, HexLetters letters) {
    return (letters == HexLetters::Upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}
template <class String>
void AppendHexDigits(String& out, std::uint64_t value, std::size_t digits, HexLetters letters = HexLetters::Lower) {
    for (std::size_t i = digits; i-- > 0;) {
        out += static_cast<typename String::value_type>(HexDigit(value >> (4 * i), letters));
    }
}
std::string HexDigits(std::uint64_t value, std::size_t digits, HexLetters letters = HexLetters::Lower);

}  // namespace quorvel

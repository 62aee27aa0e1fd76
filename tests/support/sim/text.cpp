// The text conversions of the simulated Windows: CP_UTF8 without flags, malformed input
// becoming U+FFFD, with the size-then-fill contract of the real calls.
#include "sim/machine.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace simwin {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Lead byte -> number of continuation bytes and the allowed range of the first of them (which
// rules out overlong forms, encoded surrogates and values above U+10FFFF). Each maximal
// ill-formed part becomes one U+FFFD.
struct LeadRule {
    int continuations;
    unsigned char low;
    unsigned char high;
};

LeadRule RuleOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    if (lead == 0xED) return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

std::u16string DecodeUtf8(const char* bytes, std::size_t length) {
    std::u16string out;
    std::size_t at = 0;
    while (at < length) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++at;
            continue;
        }
        const LeadRule rule = RuleOf(lead);
        ++at;
        if (rule.continuations == 0) {
            AppendUtf16(out, kReplacement);
            continue;
        }
        char32_t cp = lead & (0x3F >> rule.continuations);
        bool complete = true;
        for (int i = 0; i < rule.continuations; ++i) {
            const unsigned char low = i == 0 ? rule.low : 0x80;
            const unsigned char high = i == 0 ? rule.high : 0xBF;
            const auto next = at < length ? static_cast<unsigned char>(bytes[at]) : 0;
            if (at >= length || next < low || next > high) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
            ++at;
        }
        AppendUtf16(out, complete ? cp : kReplacement);
    }
    return out;
}

std::string EncodeUtf8(const WideChar* wide, std::size_t length) {
    std::string out;
    for (std::size_t at = 0; at < length; ++at) {
        const char16_t unit = wide[at];
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < length && wide[at + 1] >= 0xDC00 &&
            wide[at + 1] <= 0xDFFF) {
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (wide[at + 1] - 0xDC00);
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::size_t WideLength(const WideChar* wide) {
    std::size_t length = 0;
    while (wide[length] != 0) ++length;
    return length;
}

std::string Narrow(const WideChar* wide) {
    return wide == nullptr ? std::string() : EncodeUtf8(wide, WideLength(wide));
}

std::u16string Widen(const std::string& narrow) {
    return DecodeUtf8(narrow.data(), narrow.size());
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

namespace {

// The second half of the conversion contract: 0 asks for the size, too small a buffer fails.
template <typename Text>
int ConvertOut(const Text& converted, typename Text::value_type* out, int outSize) {
    const int needed = static_cast<int>(converted.size());
    if (outSize == 0) return needed;
    if (outSize < needed) return 0;  // ERROR_INSUFFICIENT_BUFFER
    std::copy(converted.begin(), converted.end(), out);
    return needed;
}

}  // namespace

}  // namespace simwin

using namespace simwin;

namespace platform {

int WideToUtf8(const WideChar* wide, int wideLength, char* out, int outSize) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::WideToUtf8)) return 0;
    if (wide == nullptr || wideLength == 0 || wideLength < -1 || outSize < 0) return 0;
    if (outSize > 0 && out == nullptr) return 0;
    const std::size_t length = wideLength == -1 ? WideLength(wide) + 1 : static_cast<std::size_t>(wideLength);
    return ConvertOut(EncodeUtf8(wide, length), out, outSize);
}

int Utf8ToWide(const char* bytes, int byteLength, WideChar* out, int outSize) {
    Lock lock(MachineMutex());
    if (Failing(sim::Op::Utf8ToWide)) return 0;
    if (bytes == nullptr || byteLength == 0 || byteLength < -1 || outSize < 0) return 0;
    if (outSize > 0 && out == nullptr) return 0;
    const std::size_t length = byteLength == -1 ? std::strlen(bytes) + 1 : static_cast<std::size_t>(byteLength);
    return ConvertOut(DecodeUtf8(bytes, length), out, outSize);
}

}  // namespace platform

}  // namespace quorvel

#include "util/links.h"

#include "util/text.h"

namespace quorvel {

std::u16string VerbatimPath(const std::u16string& path) {
    return path.rfind(u"\\\\", 0) == 0 ? u"\\\\?\\UNC\\" + path.substr(2) : u"\\\\?\\" + path;
}

std::u16string PlainFinalPath(const std::u16string& final) {
    if (final.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + final.substr(8);
    if (final.rfind(u"\\\\?\\", 0) == 0 && final.size() >= 7 && final[5] == u':' && final[6] == u'\\') {
        return final.substr(4);
    }
    return {};
}

bool SameObjectName(const std::u16string& one, const std::u16string& other) {
    return EqualIgnoringAsciiCase<char16_t>(one, other);
}

}  // namespace quorvel

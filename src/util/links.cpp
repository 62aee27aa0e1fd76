#include "util/links.h"

#include "util/elevation.h"
#include "util/file_errors.h"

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
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    if (one.size() != other.size()) return false;
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (lower(one[i]) != lower(other[i])) return false;
    }
    return true;
}

bool OpenedElsewhere(platform::FileHandle handle, const Path& path) {
    std::u16string final;
    std::uint32_t error = 0;
    return platform::QueryFinalPath(handle, final, error) && !SameObjectName(PlainFinalPath(final), path.Wide());
}

LinkState LinkStateOf(const Path& path) {
    platform::FileHandle object = nullptr;
    std::uint32_t error = 0;
    if (!platform::OpenObject(path.c_str(), platform::kReadAttributes, platform::kShareAll, object, error)) {
        return IsAbsenceError(error) ? LinkState::Absent : LinkState::Unchecked;
    }
    platform::ObjectAttributes attributes;
    const bool asked = platform::QueryObjectAttributes(object, attributes, error);
    const bool elsewhere = OpenedElsewhere(object, path);
    platform::CloseFile(object);
    if (!asked) return LinkState::Unchecked;
    return (attributes.attributes & platform::kAttributeReparsePoint) != 0 || elsewhere ? LinkState::Link
                                                                                         : LinkState::Plain;
}

Path LinkInUserFiles(const Path& userFolder, std::u16string_view name) {
    if (!RunsElevatedOverSplitToken()) return Path();
    // From the top down: below a name that is absent nothing is there to follow.
    for (const Path& path : {userFolder.Parent(), userFolder, userFolder.Join(name)}) {
        const LinkState state = LinkStateOf(path);
        if (state == LinkState::Link) return path;
        if (state == LinkState::Absent) break;
    }
    return Path();
}

bool UserFilesWithoutLinks(const Path& userFolder, std::u16string_view name) {
    return LinkInUserFiles(userFolder, name).Empty();
}

}  // namespace quorvel

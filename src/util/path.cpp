#include "util/path.h"

#include "util/file_system.h"
#include "util/path_root.h"
#include "util/text.h"

namespace quorvel {

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

}  // namespace

Path::Path(std::u16string_view wide) : wide_(wide) {
    broken_ = wide_.find(u'\0') != std::u16string::npos;
    if (broken_) wide_.clear();
    valid_ = !broken_ && ValidateNativePath(std::u16string_view(wide_));
}

Path Path::FromUtf8(std::string_view utf8) {
    Path path;
    if (utf8.empty()) return path;
    const WideString wide = WideFromUtf8(utf8);
    if (wide.empty() || utf8.find('\0') != std::string_view::npos) {
        path.broken_ = true;
        path.valid_ = false;
        return path;
    }
    return Path(wide);
}

std::string Path::Utf8() const {
    return Utf8FromWide(wide_);
}

Path Path::Parent() const {
    std::size_t last = wide_.size();
    while (last > 0 && !IsSeparator(wide_[last - 1])) --last;
    if (last == 0) return *this;
    const std::size_t separator = last - 1;
    // The separator that may follow the root name is the root folder itself.
    const bool atRoot = ParsePathRoot(std::u16string_view(wide_)).end == separator;
    return Path(std::u16string_view(wide_).substr(0, atRoot ? separator + 1 : separator));
}

std::u16string_view Path::Name() const {
    std::size_t last = wide_.size();
    while (last > 0 && !IsSeparator(wide_[last - 1])) --last;
    return std::u16string_view(wide_).substr(last);
}

Path Path::Join(std::u16string_view name) const {
    if (broken_) return *this;
    std::u16string joined = wide_;
    if (!joined.empty() && !IsSeparator(joined.back())) joined += u'\\';
    joined += name;
    return Path(joined);
}

std::optional<Path> HostExecutable() {
    platform::WideChar buffer[platform::kMaxPath] = {};
    const std::uint32_t length = platform::HostModuleFileName(buffer, platform::kMaxPath);
    if (length == 0 || length >= platform::kMaxPath) return std::nullopt;
    return Path(std::u16string_view(buffer, length));
}

Path BesideExecutable(const Path& executable, std::u16string_view name) {
    return executable.Parent().Join(name);
}

}  // namespace quorvel

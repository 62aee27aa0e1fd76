// A file-system path as Windows takes it: wide text, checked once against the native name rules
// when it is made, and turned into UTF-8 only where it leaves for a host or a person.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/platform.h"

namespace quorvel {

class Path {
public:
    Path() = default;
    // Wide text is a path as it stands: no conversion, no loss. Text that holds a NUL code unit
    // names no file (a wide call would stop at it and name another): such a path is broken.
    Path(std::u16string_view wide);  // NOLINT: a wide text is a path
    Path(const std::u16string& wide) : Path(std::u16string_view(wide)) {}
    Path(const platform::WideChar* wide) : Path(std::u16string_view(wide == nullptr ? u"" : wide)) {}
    // The path that UTF-8 text names; broken when the text can't be converted or holds a NUL.
    static Path FromUtf8(std::string_view utf8);

    bool Empty() const { return wide_.empty() && !broken_; }
    // No file can be named by it: its text could not be had (a failed conversion, a NUL inside).
    bool Broken() const { return broken_; }
    // Every element is a valid native name (root names are not checked); false when broken.
    bool Valid() const { return valid_; }

    // NUL-terminated, for the platform's calls ("" when broken).
    const platform::WideChar* c_str() const { return wide_.c_str(); }
    const std::u16string& Wide() const { return wide_; }
    std::size_t Length() const { return wide_.size(); }
    // UTF-8, without terminator: empty when the path is empty or broken, or the conversion fails.
    std::string Utf8() const;

    // The folder that holds it: the path up to its last separator ("\" or "/"), keeping that
    // separator when it is the root folder ("C:\", "\\host\share\"), since "C:" alone names the
    // current folder on drive C. A path without a separator is its own parent.
    Path Parent() const;
    // Its last element, after the last separator (the whole path without one).
    std::u16string_view Name() const;
    // `name` below it: one backslash between them, none added after a separator.
    Path Join(std::u16string_view name) const;

    bool operator==(const Path& other) const { return wide_ == other.wide_ && broken_ == other.broken_; }

private:
    std::u16string wide_;
    bool broken_ = false;
    bool valid_ = true;
};

// The host process's executable (GetModuleFileNameW): none when the name can't be had or did
// not fit (a cut-off name would name some other file).
std::optional<Path> HostExecutable();

// The file `name` in the folder of the executable at `executable`.
Path BesideExecutable(const Path& executable, std::u16string_view name);

}  // namespace quorvel

// Path validation, existence tests and copies that never replace, by UTF-8 path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/platform.h"

namespace quorvel {

enum class PathState { Present, Absent, InvalidPath };

// The host process's executable (GetModuleFileNameW): false when the name can't be had or did
// not fit (a cut-off name would name some other file), with `path` unchanged.
bool HostExecutablePath(std::u16string& path);

// The first of `path` and the folders above it that is present but no folder (a plain file where
// a folder belongs), as UTF-8; empty when there is none. Reads only.
std::string BlockingFile(std::string_view path);

// True when every element of the path is a valid native name (root names are not checked). "\"
// and "/" separate, except past a "\\?\" written with backslashes, where only "\" does.
bool ValidateNativePath(std::string_view path);

// The errors that say nothing is at a path: no such file, no such folder, drive or share on its
// way, or no name a file can have. Anything else (another process holding the file without
// sharing, access denied, a drive not ready) may leave something there.
bool IsAbsenceError(std::uint32_t error);

// Present for any object there (or one whose attributes can't be read for a reason other
// than absence), Absent for the absence errors, a drive that is not ready and a refused
// parameter, InvalidPath when the path fails validation (the file system is then not asked).
PathState PathExists(std::string_view path);

// Copies source to target unless something is at the target. On false, *error (when given)
// holds the platform's error code, or 0 when a path was refused by validation.
bool CopyFileNoReplace(std::string_view source, std::string_view target,
                       std::uint32_t* error = nullptr);

// A folder at `path` (UTF-8) is there afterwards: anything present counts, whatever it is;
// when absent, every missing level is made from `widePath`, the same path in wide form. A
// creation told that the folder already exists succeeds when a folder stands there now (another
// process made it meanwhile). False for an invalid path or a failed creation.
bool EnsureFolder(std::string_view path, const platform::WideChar* widePath);

}  // namespace quorvel

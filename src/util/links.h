// Links in a path, as an elevated host looks for them: a junction or a symbolic link that the
// user's unelevated programs made would lead it, with its rights, wherever they point.
#pragma once

#include <string>

#include "util/path.h"
#include "util/platform.h"

namespace quorvel {

// "C:\..." or "\\host\share\..." behind "\\?\" ("\\?\UNC\host\share\..."), which every call takes
// as written, so that a name Windows would trim ("Tools " before a "\") is the name opened.
std::u16string VerbatimPath(const std::u16string& path);
// A final path ("\\?\C:\...", "\\?\UNC\host\share\...") back in the plain form; empty when it
// names no drive or share (a volume without a letter).
std::u16string PlainFinalPath(const std::u16string& final);
// Whether two paths name the same object as Windows compares names: ASCII letters without regard
// to case, any other difference counts.
bool SameObjectName(const std::u16string& one, const std::u16string& other);

// Whether a handle is open on something else than what `path` names, where a link on the way
// led: its final path is known and another. (Wine can't give the final path of a file whose path
// is longer than about MAX_PATH; Windows always can.)
bool OpenedElsewhere(platform::FileHandle handle, const Path& path);

enum class LinkState {
    Absent,     // nothing there
    Plain,      // there, no reparse point, and no link on its way
    Link,       // a reparse point itself, or reached through a link (its final path is elsewhere)
    Unchecked,  // there, but it can't be opened as itself now (held without sharing, denied)
};
// The file or folder at `path`, opened as itself.
LinkState LinkStateOf(const Path& path);

// For an elevated host: whether the per-user folder `userFolder` ("...\Norvane\Quorvel"), the
// "Norvane" folder above it and `name` in it ("Quorvel.cfg", "Logs") are free of links, as far as
// they exist. Other hosts use the folders as they find them: always true.
bool UserFilesWithoutLinks(const Path& userFolder, std::u16string_view name);
// The first of them that is a link, from the top down; empty when none is (or the host is not
// elevated).
Path LinkInUserFiles(const Path& userFolder, std::u16string_view name);

}  // namespace quorvel

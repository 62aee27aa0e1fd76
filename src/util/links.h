// Paths as an elevated host compares them with where a handle is open (its final path): a
// junction or a symbolic link that the user's unelevated programs made would lead it, with its
// rights, wherever they point.
#pragma once

#include <string>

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

}  // namespace quorvel

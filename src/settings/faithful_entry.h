// Which entries of a store the file can hold so that reading it gives them back unchanged, and
// which kinds it can hold.
#pragma once

#include <string_view>

namespace quorvel {

// True when the line "<key>=<value>" under the section line "[<section>]" reads back as this very
// entry (the section being the composite key's text before its first "/"), its value trimmed. The
// file has no quoting, and the reader trims names and values, lowercases names, ends a line at a
// line feed and the file at a control-Z, takes a section's name up to its first "]", splits a key
// line at its first "=", and reads a line that begins with "#" or ";" as a comment and one that
// begins with "[" as a section line. An entry that one of these would change, move or drop can't
// be written faithfully; a save leaves it out, so that it can't turn into another entry (of
// another section) on reading.
bool CanWriteFaithfully(std::string_view section, std::string_view key, std::string_view value);

// Whether the file can hold the kind a host names (blanks around it and the letter case of A to Z
// being no part of it): the store holds it as a section (IsStorableName), its entries are written
// faithfully (CanWriteFaithfully), and the file then written still loads, which a NUL or a
// carriage return inside a section line would prevent for every kind (a loaded store never holds
// one, a host's kind may). A kind refused here is refused with 1 by both exports.
bool FileCanHoldKind(std::string_view kind);

}  // namespace quorvel

// Which entries of a store the file can hold so that reading it gives them back unchanged.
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

}  // namespace quorvel

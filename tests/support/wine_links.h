// Links as Wine shows them: unix symbolic links inside the prefix, made from the unix side (Wine's
// CreateSymbolicLinkW reports success and makes nothing). Windows builds under Wine only.
#pragma once

#include <string>

namespace quorvel::test {

// Makes (or retargets) a link at `link` to the existing `target`, both Windows paths (UTF-8):
// `ln -s` (after `rm -f` of an old link) started as a unix program through CreateProcessW, then
// waited for until Windows sees the name. False when the link did not come to be.
bool MakeUnixLink(const std::string& link, const std::string& target);
// Removes the link at `link` (not its target), waited for until the name is gone. A test removes
// its links before its folders: a tree walk would go through them.
bool RemoveUnixLink(const std::string& link);
// Starts a unix program by its Windows command line ("Z:\bin\ln ..."); Wine runs it beside,
// unwaited for, so its end shows only in what it does. False when it did not start.
bool StartUnixCommand(const std::wstring& commandLine);
// The unix path of a Windows path (UTF-8) whose folder exists; empty when Wine gives none.
std::string UnixPathOf(const std::string& path);

// Gives the existing file `target` a second name `link` (`ln`, a hard link), waited for until
// Windows sees it. False when the name did not come to be.
bool MakeUnixHardLink(const std::string& link, const std::string& target);
// Renames `from` to `to` from the unix side (`mv`), as another program of the user may while
// Windows holds `from` open: unix renames ignore Windows's sharing modes. Waited for until `from`
// is gone and `to` is there.
bool MoveFromUnixSide(const std::string& from, const std::string& to);

}  // namespace quorvel::test

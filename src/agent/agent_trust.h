// Whether an elevated host may start an agent that the user's unelevated programs could have
// planted. Under UAC an administrator's elevated programs run with the full half of a split
// token, every other program of that user with the unelevated half; whatever that half can
// change or could have placed (the registry value "Agent", the user's own folders, a folder the
// user made under "C:\") is no more trustworthy than those programs, and a host that starts it
// elevated runs their code with rights they do not have.
#pragma once

#include <cstdint>
#include <string>

#include "util/elevation.h"
#include "util/path.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {


struct UnelevatedChange {
    enum class Verdict {
        Protected,    // placed by administrators, and unchangeable by the unelevated half
        Changeable,   // the unelevated half can change `object`
        NotPlacedByAdministrators,  // `object` is owned by another identity (the user, say), whatever
                                    // its permissions say now: its owner may have set them
        Link,         // `object` is a reparse point (a junction or a symbolic link), which its maker
                      // may point elsewhere at any time
        Unchecked,    // `object` could not be checked (no linked token, not openable, a descriptor
                      // unreadable)
    };
    Verdict verdict = Verdict::Unchecked;
    Path object;              // the file, or a folder on its way up; empty when Protected
    bool objectIsFolder = false;
    std::uint32_t rights = 0;      // Changeable: the rights of concern that the unelevated half is granted
    std::uint32_t error = 0;       // Unchecked: the Windows error
    std::uint32_t reparseTag = 0;  // Link: its tag (0 where Windows shows a link without one)
    // Protected: the file's full path, as Windows resolves the path ("C:\...",
    // "\\host\share\..."): what the maker check reads and what is started.
    Path checkedPath;
    bool Trusted() const { return verdict == Verdict::Protected; }
};

// Checks what would be started for `path`, as Windows will resolve it (its full path). The file
// is opened as itself (a link at its name is not followed), sharing nothing but reading, so
// nobody changes it while it is checked; its final path must be its full path (a link on the
// way, also one that Windows shows only there, would lead elsewhere). Then, from the file up
// to the drive's or share's root, each object is opened as itself by its exact name and must be
// no reparse point, be owned by Administrators, SYSTEM or TrustedInstaller, and be
// unchangeable by the unelevated half of this process's token: the file neither written,
// appended, rewritten in its permissions or owner, nor deleted; its folder also not given files
// or folders, nor anything in it deleted; a folder further up not deleted, renamed away or
// replaced (nor its permissions or owner rewritten). The first object that fails, or that can't
// be checked, is the answer. A path past the Win32 rules ("\\?\", "\\.\") names no drive or
// share to check: Unchecked with 123.
UnelevatedChange CheckUnelevatedChange(const Path& path);

// The same check, the file left open when it passes (`image`, closed with platform::CloseFile
// once the process has started), so that the file started is the file checked.
UnelevatedChange CheckAndHoldAgentImage(const Path& path, platform::FileHandle& image);

}  // namespace quorvel

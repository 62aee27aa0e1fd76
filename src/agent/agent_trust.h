// Whether an elevated host may start an agent that the user's unelevated programs could have
// planted. Under UAC an administrator's elevated programs run with the full half of a split
// token, every other program of that user with the unelevated half; whatever that half can
// change (the registry value "Agent", the user's own folders) is no more trustworthy than those
// programs, and a host that starts it elevated runs their code with rights they do not have.
#pragma once

#include <cstdint>
#include "util/path.h"
#include "util/text.h"

namespace quorvel {

// Whether this process runs with the full half of a split token (TokenElevationTypeFull). A
// token that can't be asked counts as elevated: its candidates are checked, and refused when
// the check can't be made.
bool RunsElevatedOverSplitToken();

struct UnelevatedChange {
    enum class Verdict {
        Protected,   // the unelevated half can change neither the file nor any folder above it
        Changeable,  // it can change `object`
        Unchecked,   // `object` could not be checked (no linked token, a descriptor unreadable)
    };
    Verdict verdict = Verdict::Unchecked;
    Path object;              // the file, or a folder on its way up; empty when Protected
    bool objectIsFolder = false;
    std::uint32_t rights = 0;  // the rights of concern that the unelevated half is granted there
    std::uint32_t error = 0;   // the Windows error, when Unchecked
    bool Trusted() const { return verdict == Verdict::Protected; }
};

// Asks Windows whether the unelevated half of this process's token can change the file at
// `path` (write, append, rewrite its permissions or owner, delete), its folder (also add files
// or folders to it, delete what is in it), or a folder above it up to the drive's or share's
// root (rewrite its permissions or owner, delete it or what is in it). The objects are checked
// from the file upwards; the first that the unelevated half can change, or that can't be
// checked, is the answer. A path that names no drive or share folder ("\\?\", "\\.\") is not
// checked.
UnelevatedChange CheckUnelevatedChange(const Path& path);

}  // namespace quorvel

// Whether this process is an elevated host: an administrator's program running with the full
// half of a split token under UAC, whose other programs run with the unelevated half.
#pragma once

namespace quorvel {

// TokenElevationTypeFull. A token that can't be asked counts as elevated: what it would trust is
// checked, and refused when the check can't be made.
bool RunsElevatedOverSplitToken();

}  // namespace quorvel

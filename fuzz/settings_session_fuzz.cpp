// Arbitrary bytes as the user's settings file on the simulated Windows, under a session that may
// change it (no seed): a file of NUL bytes only is made anew with the defaults, as a missing one
// is; one that can't be read as this format is left as it is and the session does not open; one
// that reads opens, and nothing is written over it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "settings/provisioning.h"
#include "settings/settings_file.h"
#include "settings/settings_lock.h"
#include "settings/settings_session.h"
#include "sim/platform_sim.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string folder = "C:\\Users\\user\\AppData\\Roaming\\Norvane\\Quorvel";
    const std::string path = folder + "\\Quorvel.cfg";
    CloseIdleSettingsLock();
    sim::Reset();
    sim::MakeFolder(folder);
    sim::WriteFile(path, bytes);
    bool open = false;
    {
        const SettingsSession session(SessionAccess::Change);
        open = session.Open();
    }
    const std::optional<std::string> after = sim::ReadFile(path);
    if (HoldsNulBytesOnly(bytes)) {
        Check(open && after == FormatSettingsText(DefaultSettingsStore()));
    } else {
        Check(open == (FindTextProblem(bytes).problem == TextProblem::None));
        Check(after == bytes);
    }
    return 0;
}

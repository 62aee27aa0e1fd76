#include "settings/provisioning.h"

#include "build_config.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "util/file_system.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel {

namespace {

const platform::WideChar kSettingsFileName[] = u"Quorvel.cfg";

bool QueryTimes(const std::string& path, platform::FileTimes& times) {
    const WideString wide = WideFromUtf8(path);
    return !wide.empty() && platform::QueryFileTimes(wide.c_str(), times);
}

// The user's file is refreshed when the host folder was made, or the seed written, after the
// user's file was last written. A time that could not be read decides nothing.
bool SeedIsNewer(const std::string& seedPath, const std::string& userPath) {
    const std::string hostFolder = HostFolderOf(seedPath);
    platform::FileTimes host, user, seed;
    if (!QueryTimes(hostFolder, host) || !QueryTimes(userPath, user) || !QueryTimes(seedPath, seed)) {
        return false;
    }
    return platform::CompareFileTimes(host.creation, user.lastWrite) == 1 ||
           platform::CompareFileTimes(seed.lastWrite, user.lastWrite) == 1;
}

// Where the root name of a path ends ("C:", "\\host\share", "\\?\C:", "\\?\UNC\host\share"):
// the index of the backslash that may follow it. 0 when there is no root name (a backslash
// there is the root itself); npos for a network path that names no share.
std::size_t RootEnd(std::string_view path) {
    std::size_t at = 0;
    if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
        at = 4;
        if (path.substr(at).starts_with("UNC\\")) {
            at += 4;
            const std::size_t share = path.find('\\', at);
            return share == std::string_view::npos ? 0 : path.find('\\', share + 1);
        }
    } else if (path.starts_with("\\\\")) {
        const std::size_t share = path.find('\\', 2);
        return share == std::string_view::npos ? 0 : path.find('\\', share + 1);
    }
    return path.size() >= at + 2 && path[at + 1] == ':' ? at + 2 : 0;
}

}  // namespace

std::string HostFolderOf(std::string_view seedPath) {
    const std::size_t lastBackslash = seedPath.rfind('\\');
    if (lastBackslash == std::string_view::npos) return std::string(seedPath);
    const bool atRoot = RootEnd(seedPath) == lastBackslash;
    return std::string(seedPath.substr(0, atRoot ? lastBackslash + 1 : lastBackslash));
}

ResultCode FindSeedSettings(std::string& path) {
    platform::WideChar buffer[platform::kMaxPath] = {};
    const std::uint32_t length = platform::HostModuleFileName(buffer, platform::kMaxPath);
    // A name that filled the whole buffer was cut short: it names some other file.
    if (length == 0 || length >= platform::kMaxPath) return SettingsFileUnavailable;
    buffer[length] = 0;
    std::string seed = Utf8FromWide(buffer);
    if (seed.empty()) return SettingsFileUnavailable;
    const std::size_t lastBackslash = seed.rfind('\\');
    if (lastBackslash != std::string::npos) seed.resize(lastBackslash);
    seed += '\\';
    seed += Utf8FromWide(kSettingsFileName);
    if (PathExists(seed) != PathState::Present) return SettingsFileUnavailable;
    path = std::move(seed);
    return Success;
}

ResultCode WriteDefaultSettings(const std::string& path) {
    if (path.empty()) return InvalidArgument;
    SettingsStore store;
    store.SetValue("settings", "maxdiskspace", "10");
    store.SetValue("settings", "maxnumfiles", "100");
    store.SetValue("settings", "retryinterval", "10");
    store.SetValue("settings", "maxretries", "3");
    store.SetValue("settings", "url", QUORVEL_DEFAULT_URL);
    store.SetValue("crlog", "status", "Active");
    store.SetValue("ulog", "status", "Active");
    Save(store, path);
    return Success;
}

ResultCode ReseedSettings(const std::string& seedPath, const std::string& userPath) {
    SettingsStore store;
    LoadOutcome outcome = LoadOutcome::Missing;
    Load(store, seedPath, &outcome);
    // A seed that could not be read whole would replace the user's file with the two reseed
    // entries alone; the user's own file is the better copy then.
    if (outcome != LoadOutcome::Loaded) return Success;
    store.SetValue("ulog", "status", "Active");
    store.SetValue("ulog", "wakeupdate", "");
    Save(store, userPath);
    return Success;
}

ResultCode LocateSettings(SettingsLocation& location) {
    std::string seedPath;
    FindSeedSettings(seedPath);  // stays empty when there is no seed file

    platform::WideChar buffer[platform::kMaxPath] = {};
    if (!platform::RoamingAppDataFolder(buffer)) return SettingsFileUnavailable;
    if (!platform::AppendPath(buffer, u"\\Norvane\\Quorvel")) return SettingsFileUnavailable;
    if (!EnsureFolder(Utf8FromWide(buffer), buffer)) return SettingsFileUnavailable;

    if (!platform::AppendPath(buffer, kSettingsFileName)) return SettingsFileUnavailable;
    std::string userPath = Utf8FromWide(buffer);
    if (userPath.empty()) return SettingsFileUnavailable;
    location.userPath = std::move(userPath);
    location.seedPath = std::move(seedPath);
    return Success;
}

ResultCode ProvisionSettings(const SettingsLocation& location) {
    const std::string& userPath = location.userPath;
    const bool seedFound = !location.seedPath.empty();
    const PathState user = PathExists(userPath);
    if (user == PathState::InvalidPath) return SettingsFileUnavailable;

    if (seedFound && user == PathState::Present) {
        if (SeedIsNewer(location.seedPath, userPath)) ReseedSettings(location.seedPath, userPath);
    } else if (seedFound) {
        // The copy may fail because a program outside the lock made the file meanwhile: what
        // counts is that a file is there now.
        CopyFileNoReplace(location.seedPath, userPath);
        if (PathExists(userPath) != PathState::Present) return SettingsFileUnavailable;
    } else if (user == PathState::Absent) {
        WriteDefaultSettings(userPath);
    }
    return Success;
}

}  // namespace quorvel

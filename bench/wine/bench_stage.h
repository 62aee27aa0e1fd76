// The stage of the status benchmark: a scratch roaming folder that the user's "AppData" shell
// folder points at for the run, so that no real profile is touched, and the settings files
// written into it.
#pragma once

#include <string>

namespace quorvel::bench {

// Points the User Shell Folders "AppData" value at `folder` while the object lives and puts
// the earlier value (or its absence) back afterwards.
class RoamingRedirect {
public:
    explicit RoamingRedirect(const std::wstring& folder);
    ~RoamingRedirect();
    RoamingRedirect(const RoamingRedirect&) = delete;
    RoamingRedirect& operator=(const RoamingRedirect&) = delete;
    bool Active() const { return active_; }

private:
    bool active_ = false;
    bool hadValue_ = false;
    unsigned long previousType_ = 0;
    std::wstring previous_;
};

// A new empty folder under the temporary folder, named for this process; empty on failure.
std::wstring MakeScratchFolder();
// Deletes the folder with everything in it.
void RemoveTree(const std::wstring& folder);

// The host executable's folder, without the trailing backslash.
std::wstring HostFolder();

bool WriteBytes(const std::wstring& path, const std::string& bytes);
bool ReadBytes(const std::wstring& path, std::string& bytes);
// Moves the file's last-write time an hour back.
bool AgeFile(const std::wstring& path);
int CountLines(const std::string& bytes);

// Sections "zone00001", ... of 100 keys each, `lines` lines in all, in the order and form in
// which the library saves them; they sort after "ulog", so appending them to a saved file
// gives a file that a save leaves byte for byte as it is.
std::string FillerSections(int lines);

}  // namespace quorvel::bench

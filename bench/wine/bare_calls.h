// The Windows calls that GetStatus and SetStatus make, with no logic around them: the floors that
// the exports are measured against, and the pieces of their cost. The settings file is read and
// saved by the library's own whole-file read and save (settings/whole_file, compiled into this
// program from the same source), so the floor makes the calls the library makes, in its order.
#pragma once

#include <string>

namespace quorvel::bench {

inline constexpr wchar_t kSettingsFileName[] = L"Quorvel.cfg";

bool IsAbsent(const wchar_t* path);
// The library's read of a whole file.
bool ReadWhole(const wchar_t* path, std::string& bytes);
// The library's save of a whole file: true when it replaced the target through a temporary file.
bool SaveAsTheLibrary(const std::wstring& target, const std::string& bytes);
// SHGetFolderPathW for the roaming folder, as the library asks for it.
bool RoamingFolder(wchar_t* path);
// Creates a named mutex, waits for it, releases and closes it.
bool TakeNamedMutex();
// Waits for a named mutex whose handle stays open between calls, and releases it: the settings
// lock's calls on every GetStatus and SetStatus.
bool TakeOpenMutex();

// GetStatus on an Active kind with no seed file: the host module's path, the seed test beside
// it, the roaming folder, the folder and file tests, one whole read.
bool BareCallsOfGetStatus();
// What GetStatus calls on a kind that needs no save: the floor's calls and the settings lock's.
bool CallsOfGetStatus();
// The floor's calls and a save as the library makes it, of `bytes` into `target`; the settings
// lock's calls are not among them, they count as the library's cost.
bool CallsOfSetStatus(const std::wstring& target, const std::string& bytes);

// The profile API's way of writing a file: rewritten in place.
bool WriteInPlace(const wchar_t* path, const std::string& bytes);
// Simpler saves than the library's, to show what its steps cost.
enum class Temporary {
    Plain,    // a temporary file beside the target, closed and moved over it (MoveFileExW)
    Flushed,  // the same, flushed before it is closed
};
bool WriteThroughTemporary(const std::wstring& target, const std::string& bytes, Temporary form);

}  // namespace quorvel::bench

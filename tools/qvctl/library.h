// Quorvel.dll as qvctl loads it: from qvctl's own folder, by LoadLibraryW, with each export
// found by name, so that a missing or broken DLL gets a message instead of the loader's silence.
#pragma once

#include <cstdint>
#include <string>

#include "quorvel/quorvel.h"

namespace quorvel::qvctl {

struct Library {
    bool loaded = false;
    std::string path;          // UTF-8, the DLL's full path (where it was looked for, when not loaded)
    std::string failure;       // why it is not loaded, for people
    std::string version;       // "1.1.0.0" from its version resource, or "no version resource"
    std::string architecture;  // "x86", "x64", ... from its image header

    QuorvelAgentExistsFn AgentExists = nullptr;
    QuorvelDeleteFilesFn DeleteFiles = nullptr;
    QuorvelGetAgentPathFn GetAgentPath = nullptr;
    QuorvelGetLogDirectoryFn GetLogDirectory = nullptr;
    QuorvelGetStatusFn GetStatus = nullptr;
    QuorvelSetStatusFn SetStatus = nullptr;
    QuorvelUploadLogFn UploadLog = nullptr;
};

// Loads the Quorvel.dll beside qvctl.exe; loaded is false (with the failure) when the file is
// missing, can't be loaded, or lacks one of the seven exports.
Library LoadLibraryBeside();

// A Quorvel.dll looked at as a file, without loading it (it may be of another architecture than
// qvctl): whether something is there, and then its version and architecture as above.
struct LibraryFile {
    std::string path;          // UTF-8
    bool present = false;
    bool absent = false;       // not present, and the error says nothing is there
    std::uint32_t error = 0;   // the Windows error that said nothing is there (or that it can't be asked)
    bool folder = false;       // a folder of that name (no version, no architecture then)
    bool image = false;        // an executable image, whose architecture is known
    std::string version;       // as Library::version
    std::string architecture;  // as Library::architecture, from the file's image header, or "not an executable image"
};
LibraryFile InspectLibraryFile(const std::wstring& path);

// The exit code of a command that needs the DLL when it could not be loaded: no result code of
// the library.
constexpr int kLibraryUnavailableExitCode = 10;

// A path given on the command line (UTF-8), a relative one taken against the working folder, as
// a shell starting a program of that name would.
std::wstring FullPathOf(const std::string& given);

// qvctl's own executable path (UTF-8) and architecture.
std::string OwnPath();
std::string OwnArchitecture();

// Whether this process runs elevated (its token says so).
bool RunsElevated();

}  // namespace quorvel::qvctl

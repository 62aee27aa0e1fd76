// The commands of qvctl, each run against the exports of Quorvel.dll.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qvctl/arguments.h"
#include "qvctl/library.h"

namespace quorvel::qvctl {

struct Report {
    std::int32_t result = 0;          // the exit code: the export's result code
    std::vector<std::string> lines;   // for people, on standard output
    std::vector<std::string> errors;  // for people, on standard error
    std::string json;                 // one object for scripts, on standard output
};

// A line for people said at once, on standard error (before a wait, say), in both output forms.
using Notify = std::function<void(const std::string&)>;

// Help, version, doctor and check run also without the DLL; the others need it loaded.
Report RunCommand(const Arguments& arguments, const Library& library, const Notify& notify);

// A refused command line, in both forms.
Report UsageReport(const std::string& error);

}  // namespace quorvel::qvctl

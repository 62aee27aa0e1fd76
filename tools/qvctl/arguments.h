// qvctl's command line: the command, its operands and the output form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::qvctl {

enum class Command { Help, Version, Agent, Upload, Status, Set, LogDir, Doctor, Check };

struct Arguments {
    Command command = Command::Help;
    bool json = false;
    std::vector<std::string> kinds;  // status: the kinds to read; set: the one kind
    std::int32_t status = 0;         // set: a QuorvelStatusValue
    std::int32_t days = 0;           // set hibernate
    std::string host;                // doctor --host: the host executable to diagnose for
    std::string file;                // check: the settings file to read
};

struct ParsedArguments {
    bool ok = false;
    Arguments arguments;
    std::string error;  // why the words were refused, when !ok
};

// The words after the program's name, UTF-8. "--json" may stand anywhere; "--" ends the
// options, so that a kind may begin with "-".
ParsedArguments ParseArguments(const std::vector<std::string>& words);

// The exit code of a command line that was refused: 2 is no result code of the library.
constexpr int kUsageExitCode = 2;

}  // namespace quorvel::qvctl

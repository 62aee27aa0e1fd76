#include "qvctl/arguments.h"

#include <cstddef>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "quorvel/quorvel.h"
#include "settings/schema.h"
#include "util/text.h"

namespace quorvel::qvctl {

namespace {

ParsedArguments Refuse(std::string error) {
    ParsedArguments parsed;
    parsed.error = std::move(error);
    return parsed;
}

// Decimal digits after an optional sign, within the signed 32-bit range.
bool ParseDays(std::string_view text, std::int32_t& days) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return false;
    days = static_cast<std::int32_t>(value);
    return true;
}

bool IsNumber(std::string_view word) {
    std::int32_t ignored = 0;
    return ParseDays(word, ignored);
}

ParsedArguments ParseSet(const std::vector<std::string>& operands, Arguments arguments) {
    if (operands.size() < 3) return Refuse("set needs a kind and a status");
    const std::string state = Lowercase(operands[2]);
    const bool hibernate = state == "hibernate";
    if (state == "active") {
        arguments.status = QuorvelStatusActive;
    } else if (state == "disabled") {
        arguments.status = QuorvelStatusDisabled;
    } else if (hibernate) {
        arguments.status = QuorvelStatusHibernate;
    } else {
        return Refuse("unknown status \"" + operands[2] + "\" (active, disabled or hibernate)");
    }
    if (hibernate && operands.size() < 4) return Refuse("set KIND hibernate needs DAYS");
    if (operands.size() > (hibernate ? 4u : 3u) && (hibernate || !IsNumber(operands[3]))) {
        return Refuse("too many operands: set takes KIND, a status and, for hibernate, DAYS");
    }
    if (!hibernate && operands.size() != 3) return Refuse("DAYS goes only with hibernate");
    if (hibernate && !ParseDays(operands[3], arguments.days)) {
        return Refuse("DAYS must be a whole number of days from -2147483648 to 2147483647");
    }
    arguments.kinds = {operands[1]};
    ParsedArguments parsed;
    parsed.ok = true;
    parsed.arguments = std::move(arguments);
    return parsed;
}

ParsedArguments ParseWords(const std::vector<std::string>& words) {
    Arguments arguments;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    bool hostGiven = false;
    std::vector<std::string> operands;
    for (std::size_t at = 0; at < words.size(); ++at) {
        const std::string& word = words[at];
        const bool option = !optionsEnded && word.size() > 1 && word[0] == '-' && !IsNumber(word);
        if (!optionsEnded && word == "/?") {
            help = true;
        } else if (!option) {
            operands.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--json") {
            arguments.json = true;
        } else if (word == "--help" || word == "-h") {
            help = true;
        } else if (word == "--version") {
            version = true;
        } else if (word == "--host") {
            if (at + 1 >= words.size() || words[at + 1].empty()) return Refuse("--host needs the path of a host executable");
            arguments.host = words[++at];
            hostGiven = true;
        } else {
            return Refuse("unknown option \"" + word + "\"");
        }
    }

    ParsedArguments parsed;
    parsed.ok = true;
    if (help || version) {
        const std::string flag = help ? "--help" : "--version";
        if (help && version) return Refuse("--help and --version go alone");
        if (!operands.empty()) return Refuse(flag + " takes no operands");
        if (hostGiven) return Refuse("--host goes only with doctor");
        arguments.command = help ? Command::Help : Command::Version;
        parsed.arguments = std::move(arguments);
        return parsed;
    }
    if (operands.empty()) return Refuse("no command given");

    const std::string& command = operands[0];
    const std::size_t extra = operands.size() - 1;
    if (hostGiven && command != "doctor") return Refuse("--host goes only with doctor");
    if (command == "help") {
        if (extra != 0) return Refuse("help takes no operands");
        arguments.command = Command::Help;
    } else if (command == "doctor") {
        if (extra != 0) return Refuse("doctor takes no operands");
        arguments.command = Command::Doctor;
    } else if (command == "check") {
        if (extra != 1) return Refuse("check takes one FILE");
        arguments.command = Command::Check;
        arguments.file = operands[1];
    } else if (command == "status") {
        arguments.command = Command::Status;
        arguments.kinds.assign(operands.begin() + 1, operands.end());
        if (arguments.kinds.empty()) arguments.kinds.assign(std::begin(kDefaultKinds), std::end(kDefaultKinds));
    } else if (command == "set") {
        arguments.command = Command::Set;
        return ParseSet(operands, std::move(arguments));
    } else if (command == "agent" || command == "upload" || command == "logdir") {
        if (extra != 0) return Refuse(command + " takes no operands");
        arguments.command = command == "agent"    ? Command::Agent
                            : command == "upload" ? Command::Upload
                                                  : Command::LogDir;
    } else {
        return Refuse("unknown command \"" + command + "\"");
    }
    parsed.arguments = std::move(arguments);
    return parsed;
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& words) {
    ParsedArguments parsed = ParseWords(words);
    // A script that asked for JSON gets its refusal as JSON too.
    for (const std::string& word : words) {
        if (word == "--") break;
        if (word == "--json") parsed.arguments.json = true;
    }
    return parsed;
}

}  // namespace quorvel::qvctl

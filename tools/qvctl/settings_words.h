// How qvctl words what the settings reader makes of a file's text and of its kinds, for doctor
// (the user's file) and check (any file).
#pragma once

#include <string>
#include <vector>

#include "diagnosis/diagnosis.h"
#include "qvctl/json.h"

namespace quorvel::qvctl {

// Why a file that is there can't be read ("another program holds it without read sharing"), as
// the commands and doctor say it; empty for Read and Missing.
std::string UnreadableText(ReadResult read);

// Why GetStatus rewrites a kind, or null when it keeps it as stored.
const char* RepairName(StatusRepair repair);

// A "finding: ..." line for each surprise in the text, and {"kind", "text"} for it in `findings`.
void AddTextFindings(const SettingsTextFindings& text, std::vector<std::string>& lines, Json& findings);

// A line for each kind as GetStatus would report it today, and its object in `kinds`.
void AddKinds(const std::vector<diagnosis::KindReading>& found, std::vector<std::string>& lines, Json& kinds);

}  // namespace quorvel::qvctl

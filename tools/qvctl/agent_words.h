// How qvctl words what the locator made of an agent candidate, for doctor and for the commands
// that find no agent.
#pragma once

#include <string>

#include "diagnosis/diagnosis.h"

namespace quorvel::qvctl {

// The text between double quotes, as qvctl shows names and values.
std::string Quoted(const std::string& text);

std::string CandidateStateName(CandidateState state);

// "C:\...\Quorvel.exe: wrong maker tag: string 103 is "..." but the build expects "..."".
std::string CandidateLine(const AgentCandidate& candidate);

// What an elevated host found out about the registry's candidate, in one sentence: "elevated
// host: " and the reason ("the file ... is a link (...), ..., so the candidate is refused").
std::string UnelevatedLine(const UnelevatedChange& change);
std::string UnelevatedReason(const UnelevatedChange& change);

// Why AgentExists says 0 for this search: the candidate picked and what failed, or that none opened.
std::string AgentRefusal(const AgentSearch& search);

}  // namespace quorvel::qvctl

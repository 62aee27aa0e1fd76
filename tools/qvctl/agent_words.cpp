#include "qvctl/agent_words.h"

#include "util/text.h"

namespace quorvel::qvctl {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string CandidateStateName(CandidateState state) {
    switch (state) {
        case CandidateState::Absent: return "absent";
        case CandidateState::TooLong: return "beyond the path limit";
        case CandidateState::CannotOpen: return "cannot open";
        case CandidateState::NotAnImage: return "not an executable image";
        case CandidateState::NoMakerString: return "no string 103";
        case CandidateState::WrongMaker: return "wrong maker tag";
        case CandidateState::Genuine: return "genuine";
    }
    return "unknown";
}

std::string CandidateLine(const AgentCandidate& candidate) {
    std::string line = candidate.path.Utf8() + ": " + CandidateStateName(candidate.state);
    switch (candidate.state) {
        case CandidateState::Absent:
        case CandidateState::CannotOpen:
            line += " (Windows error " + std::to_string(candidate.openError) + ")";
            break;
        case CandidateState::TooLong:
            line += " (" + std::to_string(candidate.path.Length()) + " characters; Windows takes paths of at most " +
                    std::to_string(platform::kMaxPath - 1) + " here): not found";
            break;
        case CandidateState::WrongMaker:
            line += ": string 103 is " + Quoted(Utf8FromWide(candidate.makerText)) + " but the build expects " +
                    Quoted(Utf8FromWide(diagnosis::ExpectedMakerTag()));
            break;
        default:
            break;
    }
    return line;
}

std::string UnelevatedLine(const UnelevatedChange& change) {
    return "elevated host: " + UnelevatedReason(change);
}

std::string UnelevatedReason(const UnelevatedChange& change) {
    const std::string object = std::string(change.objectIsFolder ? "the folder " : "the file ") + change.object.Utf8();
    switch (change.verdict) {
        case UnelevatedChange::Verdict::Protected:
            return "administrators own the file and every folder above it, none is a link, and the "
                   "user's unelevated programs can change none of them; it is checked again when UploadLog starts "
                   "it, as " + change.checkedPath.Utf8();
        case UnelevatedChange::Verdict::Changeable:
            return object + " can be changed by the user's unelevated programs, so the candidate is refused";
        case UnelevatedChange::Verdict::NotPlacedByAdministrators:
            return object + " is owned by neither Administrators, SYSTEM nor TrustedInstaller: "
                   "whoever owns it may have placed it and may set its permissions, so the candidate is refused";
        case UnelevatedChange::Verdict::Link:
            return object + " is a link (" +
                   (change.reparseTag != 0 ? "reparse tag 0x" + HexDigits(change.reparseTag, 8, HexLetters::Upper) : std::string("its final path is elsewhere")) +
                   "), which its maker may point anywhere, so the candidate is refused";
        case UnelevatedChange::Verdict::Unchecked:
            return "whether the user's unelevated programs can change " + object + " can't be asked (Windows error " +
                   std::to_string(change.error) + "), so the candidate is refused";
    }
    return {};
}

std::string AgentRefusal(const AgentSearch& search) {
    const AgentCandidate* picked = search.Picked();
    if (picked == nullptr) {
        std::string text = "no candidate opens";
        if (search.beside) text += ": " + CandidateLine(*search.beside);
        if (search.registered) text += "; " + CandidateLine(*search.registered);
        else if (!search.value.Read()) text += "; the registry value \"Agent\" is not set";
        return text;
    }
    if (picked->state != CandidateState::Genuine) return CandidateLine(*picked);
    if (picked->unelevated && !picked->unelevated->Trusted()) {
        return picked->path.Utf8() + " is genuine, but refused: " + UnelevatedReason(*picked->unelevated);
    }
    return {};
}

}  // namespace quorvel::qvctl

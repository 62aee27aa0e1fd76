#include "qvctl/refusal_words.h"

namespace quorvel::qvctl {

namespace {

const char* RightName(UserRight right) {
    switch (right) {
        case UserRight::List: return "list";
        case UserRight::AddFile: return "addFile";
        case UserRight::AddFolder: return "addFolder";
        case UserRight::Read: return "read";
        case UserRight::Write: return "write";
        case UserRight::Delete: return "delete";
    }
    return "?";
}

// What the user may not do, as a verb phrase before the object's name.
const char* RightWords(UserRight right) {
    switch (right) {
        case UserRight::List: return "list or go through the folder";
        case UserRight::AddFile: return "make a file in the folder";
        case UserRight::AddFolder: return "make a folder in the folder";
        case UserRight::Read: return "read the file";
        case UserRight::Write: return "write the file";
        case UserRight::Delete: return "remove or replace the file";
    }
    return "use";
}

const char* ReasonName(UserFolderRefusal::Reason reason) {
    using Reason = UserFolderRefusal::Reason;
    switch (reason) {
        case Reason::None: return "none";
        case Reason::NoFolder: return "noRoamingFolder";
        case Reason::Link: return "link";
        case Reason::SecondName: return "secondName";
        case Reason::NotAllowed: return "notAllowed";
        case Reason::Unchecked: return "unchecked";
    }
    return "?";
}

}  // namespace

std::string RefusalLine(const UserFolderRefusal& refusal, const std::string& outcome) {
    using Reason = UserFolderRefusal::Reason;
    const std::string object = refusal.object.Utf8();
    std::string why;
    switch (refusal.reason) {
        case Reason::None:
            return {};
        case Reason::NoFolder:
            why = "no roaming folder is there for the user" + (object.empty() ? std::string() : " (" + object + ")") +
                  ", and an elevated host makes none where the user's value points";
            break;
        case Reason::Link:
            why = object + " is a link, or reached through one (a junction or symbolic link, which the user's "
                           "unelevated programs may point anywhere)";
            break;
        case Reason::SecondName:
            why = object + " has more than one name (a hard link, which may name another user's or an "
                           "administrator's file)";
            break;
        case Reason::NotAllowed:
            why = "the user's own unelevated token may not " + std::string(RightWords(refusal.right)) + " " + object;
            break;
        case Reason::Unchecked:
            why = (object.empty() ? std::string("the user's unelevated token") : object) +
                  " can't be opened as itself or asked about (Windows error " + std::to_string(refusal.error) + ")";
            break;
    }
    return "elevated host: " + why + ": " + outcome +
           ", and nothing is read, written, made or deleted there that the user could not";
}

Json RefusalJson(const UserFolderRefusal& refusal) {
    using Reason = UserFolderRefusal::Reason;
    Json json = {{"reason", ReasonName(refusal.reason)}, {"object", refusal.object.Utf8()}};
    json["right"] = refusal.reason == Reason::NotAllowed ? Json(RightName(refusal.right)) : Json(nullptr);
    json["error"] = refusal.reason == Reason::Unchecked ? Json(refusal.error) : Json(nullptr);
    return json;
}

}  // namespace quorvel::qvctl

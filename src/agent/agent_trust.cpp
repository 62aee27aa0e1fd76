#include "agent/agent_trust.h"

#include <vector>

#include "util/links.h"
#include "util/path_root.h"

namespace quorvel {
namespace {

namespace pf = platform;

// The file itself: rewritten, or deleted and made anew, or its permissions or owner changed.
constexpr std::uint32_t kFileRights =
    pf::kWriteData | pf::kAppendData | pf::kWriteDac | pf::kWriteOwner | pf::kDeleteAccess;
// Its folder: the same, and a file added beside it (a DLL the agent loads from its own folder).
constexpr std::uint32_t kOwnFolderRights =
    pf::kAddFile | pf::kAddSubfolder | pf::kDeleteChild | pf::kWriteDac | pf::kWriteOwner | pf::kDeleteAccess;
// A folder further up: whatever lets the folder below it be deleted, renamed away or replaced.
// Adding a file or folder there changes nothing on the way to the agent (the root of a system
// drive lets every user add folders to it).
constexpr std::uint32_t kAncestorRights = pf::kDeleteChild | pf::kWriteDac | pf::kWriteOwner | pf::kDeleteAccess;

// The length of the root ("C:\", "\\host\share\") of a full path, 0 when it has no drive or
// share root or nothing follows it.
std::size_t RootLength(const WideString& path) {
    const PathRoot root = ParsePathRoot(path);
    if (root.prefix != 0 || root.end >= path.size() || path[root.end] != u'\\') return 0;
    const bool drive = root.kind == PathRoot::Kind::Drive && root.end == 2;
    const bool share = root.kind == PathRoot::Kind::Network && root.hostEnd > 2 && root.end > root.hostEnd + 1;
    if (!drive && !share) return 0;
    return root.end + 1 < path.size() ? root.end + 1 : 0;
}

struct Checker {
    pf::AccessToken token = nullptr;
    UnelevatedChange answer;

    bool Refuse(UnelevatedChange::Verdict verdict, const WideString& object, bool folder, std::uint32_t error) {
        answer.verdict = verdict;
        answer.object = Path(object);
        answer.objectIsFolder = folder;
        answer.error = verdict == UnelevatedChange::Verdict::Unchecked ? error : 0;
        return false;
    }

    // One object through a handle open on it: no reparse point, an administrator's, unchangeable.
    bool Check(pf::FileHandle object, const WideString& name, bool folder, std::uint32_t rights) {
        using V = UnelevatedChange::Verdict;
        std::uint32_t error = 0;
        pf::ObjectAttributes attributes;
        if (!pf::QueryObjectAttributes(object, attributes, error)) return Refuse(V::Unchecked, name, folder, error);
        if ((attributes.attributes & pf::kAttributeReparsePoint) != 0) {
            answer.reparseTag = attributes.reparseTag;
            return Refuse(V::Link, name, folder, 0);
        }
        pf::OwnerKind owner = pf::OwnerKind::Other;
        if (!pf::QueryObjectOwner(object, owner, error)) return Refuse(V::Unchecked, name, folder, error);
        if (owner == pf::OwnerKind::Other) return Refuse(V::NotPlacedByAdministrators, name, folder, 0);
        std::uint32_t granted = 0;
        if (!pf::CheckObjectAccess(token, object, pf::kMaximumAllowed, granted, error)) {
            return Refuse(V::Unchecked, name, folder, error);
        }
        if ((granted & rights) != 0) {
            answer.rights = granted & rights;
            return Refuse(V::Changeable, name, folder, 0);
        }
        return true;
    }

    // The first folder of the file's path, from the root down, that is a reparse point; the file
    // itself when none shows as one.
    bool RefuseLinkOnTheWay(const WideString& file) {
        for (std::size_t cut = file.find(u'\\', RootLength(file)); cut != WideString::npos; cut = file.find(u'\\', cut + 1)) {
            const WideString folder = file.substr(0, cut);
            pf::FileHandle handle = nullptr;
            std::uint32_t error = 0;
            pf::ObjectAttributes attributes;
            if (!pf::OpenObject(VerbatimPath(folder).c_str(), pf::kReadAttributes, pf::kShareAll, handle, error)) continue;
            const bool asked = pf::QueryObjectAttributes(handle, attributes, error);
            pf::CloseFile(handle);
            if (asked && (attributes.attributes & pf::kAttributeReparsePoint) != 0) {
                answer.reparseTag = attributes.reparseTag;
                return Refuse(UnelevatedChange::Verdict::Link, folder, true, 0);
            }
        }
        return Refuse(UnelevatedChange::Verdict::Link, file, false, 0);
    }

    // The folders of the file's path, from its own folder up to the root ("C:\",
    // "\\host\share\", with its backslash).
    bool CheckFolders(const WideString& file, std::size_t rootLength) {
        std::vector<WideString> folders;
        for (std::size_t cut = file.rfind(u'\\'); cut != WideString::npos && cut >= rootLength;
             cut = file.rfind(u'\\', cut - 1)) {
            folders.push_back(file.substr(0, cut));
        }
        folders.push_back(file.substr(0, rootLength));
        for (std::size_t i = 0; i < folders.size(); ++i) {
            pf::FileHandle handle = nullptr;
            std::uint32_t error = 0;
            if (!pf::OpenObject(VerbatimPath(folders[i]).c_str(), pf::kReadControl | pf::kReadAttributes, pf::kShareAll,
                                handle, error)) {
                return Refuse(UnelevatedChange::Verdict::Unchecked, folders[i], true, error);
            }
            const bool fine = Check(handle, folders[i], true, i == 0 ? kOwnFolderRights : kAncestorRights);
            pf::CloseFile(handle);
            if (!fine) return false;
        }
        return true;
    }
};

UnelevatedChange CheckAgentImage(const Path& path, pf::FileHandle* keep) {
    using V = UnelevatedChange::Verdict;
    Checker checker;
    std::uint32_t error = 0;
    WideString full;
    if (path.Broken() || !pf::FullPathName(path.c_str(), full, error)) {
        checker.Refuse(V::Unchecked, path.Wide(), false, path.Broken() ? pf::kErrorInvalidName : error);
        return checker.answer;
    }
    if (RootLength(full) == 0) {
        checker.Refuse(V::Unchecked, full, false, pf::kErrorInvalidName);
        return checker.answer;
    }
    checker.token = pf::OpenLinkedToken(error);
    if (checker.token == nullptr) {
        checker.Refuse(V::Unchecked, full, false, error);
        return checker.answer;
    }
    // Shared for reading only: nobody writes, renames or deletes it until the handle is closed.
    pf::FileHandle image = nullptr;
    if (!pf::OpenObject(VerbatimPath(full).c_str(), pf::kGenericRead | pf::kReadControl | pf::kReadAttributes,
                        pf::kShareRead, image, error)) {
        checker.Refuse(V::Unchecked, full, false, error);
        pf::CloseAccessToken(checker.token);
        return checker.answer;
    }
    WideString final;
    bool fine = true;
    if (!pf::QueryFinalPath(image, final, error) || (final = PlainFinalPath(final)).empty()) {
        fine = checker.Refuse(V::Unchecked, full, false, error != 0 ? error : pf::kErrorInvalidName);
    }
    // Opened as itself, the file is where its name says, unless a folder on the way is a link,
    // or a link shows only in the final path (Wine's links to files).
    if (fine && !SameObjectName(final, full)) fine = checker.RefuseLinkOnTheWay(full);
    if (fine) fine = checker.Check(image, full, false, kFileRights);
    if (fine) fine = checker.CheckFolders(full, RootLength(full));
    pf::CloseAccessToken(checker.token);
    if (fine) {
        checker.answer.verdict = V::Protected;
        checker.answer.checkedPath = full;
    }
    if (fine && keep != nullptr) {
        *keep = image;
    } else {
        pf::CloseFile(image);
    }
    return checker.answer;
}

}  // namespace

UnelevatedChange CheckUnelevatedChange(const Path& path) {
    return CheckAgentImage(path, nullptr);
}

UnelevatedChange CheckAndHoldAgentImage(const Path& path, platform::FileHandle& image) {
    return CheckAgentImage(path, &image);
}

}  // namespace quorvel

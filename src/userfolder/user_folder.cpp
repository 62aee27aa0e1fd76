#include "userfolder/user_folder.h"

#include "util/elevation.h"
#include "util/file_errors.h"
#include "util/file_system.h"
#include "util/links.h"

namespace quorvel {

namespace {

namespace pf = platform;

const pf::WideChar kUserFolderBelowRoaming[] = u"\\Norvane\\Quorvel";
constexpr std::u16string_view kNorvane = u"Norvane";
constexpr std::u16string_view kQuorvel = u"Quorvel";

// A held folder's handle: enough to list it, go through it and ask its descriptor; no delete
// sharing, so nobody renames, replaces or removes it while the call holds it.
constexpr std::uint32_t kHeldFolderAccess =
    pf::kListFolder | pf::kTraverse | pf::kReadControl | pf::kReadAttributes | pf::kSynchronize;
constexpr std::uint32_t kHeldFolderShare = pf::kShareRead | pf::kShareWrite;
// A name that is made by one program while another finds it absent is looked at again: a few
// times, then it counts as one that can be neither opened nor made (Wine shows a dangling link so).
constexpr int kOpenOrMakeAttempts = 3;

// What the user's token must be granted for each right. Removing a file is also granted through
// its folder's FILE_DELETE_CHILD (see Allowed).
std::uint32_t RightsOf(UserRight right) {
    switch (right) {
        case UserRight::List: return pf::kListFolder | pf::kTraverse;
        case UserRight::AddFile: return pf::kAddFile;
        case UserRight::AddFolder: return pf::kAddSubfolder;
        case UserRight::Read: return pf::kFileGenericRead;
        case UserRight::Write: return pf::kFileGenericWrite;
        case UserRight::Delete: return pf::kDeleteAccess;
    }
    return ~0u;
}

bool Grants(std::uint32_t granted, UserRight right) {
    return (granted & RightsOf(right)) == RightsOf(right);
}

bool RoamingFolderInto(pf::WideChar* buffer, bool create) {
    return pf::RoamingAppDataFolder(buffer, create);
}

// Closes the handle when it goes out of scope, unless it is taken.
class Handle {
public:
    Handle() = default;
    ~Handle() {
        if (handle_ != nullptr) pf::CloseFile(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    pf::FileHandle& Get() { return handle_; }
    pf::FileHandle Take() {
        pf::FileHandle taken = handle_;
        handle_ = nullptr;
        return taken;
    }

private:
    pf::FileHandle handle_ = nullptr;
};

}  // namespace

bool FindUserFolderPath(Path& folder) {
    pf::WideChar buffer[pf::kMaxPath] = {};
    if (!RoamingFolderInto(buffer, false) || !pf::AppendPath(buffer, kUserFolderBelowRoaming)) return false;
    Path found(buffer);
    if (found.Empty()) return false;
    folder = std::move(found);
    return true;
}

UserFolder::UserFolder(Make make) {
    if (RunsElevatedOverSplitToken()) {
        FindForElevatedHost(make);
        return;
    }
    pf::WideChar buffer[pf::kMaxPath] = {};
    if (!RoamingFolderInto(buffer, make == Make::Folders) || !pf::AppendPath(buffer, kUserFolderBelowRoaming)) {
        return;
    }
    folder_ = Path(buffer);
    found_ = !folder_.Empty();
}

bool UserFolder::MakeFolder() {
    return found_ && (Elevated() || EnsureFolder(folder_));
}

UserFolder::~UserFolder() {
    for (const Held& held : held_) pf::CloseFile(held.handle);
    if (token_ != nullptr) pf::CloseAccessToken(token_);
}

bool UserFolder::Refuse(UserFolderRefusal::Reason reason, const Path& object, UserRight right,
                        std::uint32_t error) const {
    if (refusal_.reason == UserFolderRefusal::Reason::None) refusal_ = {reason, object, right, error};
    return false;
}

void UserFolder::FindForElevatedHost(Make make) {
    using Reason = UserFolderRefusal::Reason;
    std::uint32_t error = 0;
    token_ = pf::OpenLinkedToken(error);
    if (token_ == nullptr) {
        Refuse(Reason::Unchecked, Path(), UserRight::List, error);
        return;
    }
    // The roaming folder is not made for an elevated host: the user may have pointed its value
    // anywhere.
    pf::WideChar buffer[pf::kMaxPath] = {};
    if (!RoamingFolderInto(buffer, false)) {
        Refuse(Reason::NoFolder, Path());
        return;
    }
    Held roaming;
    roaming.path = Path(buffer);
    if (roaming.path.Empty() || !pf::OpenObject(roaming.path.c_str(), kHeldFolderAccess, kHeldFolderShare,
                                                 roaming.handle, error)) {
        roaming.handle = nullptr;
        Refuse(IsAbsenceError(error) ? Reason::NoFolder : Reason::Unchecked, roaming.path, UserRight::List, error);
        return;
    }
    held_.push_back(roaming);
    if (!CheckHeldFolder(held_.back())) return;
    if (!HoldChild(kNorvane, make == Make::Folders, true) || !HoldChild(kQuorvel, make == Make::Folders, true)) return;
    folder_ = Inner().path;
    found_ = true;
}

bool UserFolder::CheckHeldFolder(Held& folder) {
    using Reason = UserFolderRefusal::Reason;
    std::uint32_t error = 0;
    pf::ObjectInformation information;
    if (!pf::QueryObjectInformation(folder.handle, information, error)) {
        return Refuse(Reason::Unchecked, folder.path, UserRight::List, error);
    }
    if ((information.attributes & pf::kAttributeReparsePoint) != 0) return Refuse(Reason::Link, folder.path);
    // A plain file where a folder belongs: no refusal of these rules, but no folder either, as by
    // path (what stands in the way is someone else's, left alone).
    if ((information.attributes & pf::kAttributeDirectory) == 0) return false;
    std::u16string final;
    if (!pf::QueryFinalPath(folder.handle, final, error)) return Refuse(Reason::Unchecked, folder.path, UserRight::List, error);
    // Reached through a link on the way (the roaming folder's own path, or a folder that Wine
    // shows as plain), it is elsewhere than its name says.
    final = PlainFinalPath(final);
    const std::u16string meant = held_.size() <= 1 ? folder.path.Wide() : held_[held_.size() - 2].final + u"\\" +
                                                                              std::u16string(folder.path.Name());
    if (final.empty() || !SameObjectName(final, meant)) return Refuse(Reason::Link, folder.path);
    folder.final = std::move(final);
    if (!pf::CheckObjectAccess(token_, folder.handle, pf::kMaximumAllowed, folder.granted, error)) {
        return Refuse(Reason::Unchecked, folder.path, UserRight::List, error);
    }
    return Allowed(folder, UserRight::List);
}

bool UserFolder::Allowed(const Held& folder, UserRight right) const {
    return Grants(folder.granted, right) || Refuse(UserFolderRefusal::Reason::NotAllowed, folder.path, right);
}

bool UserFolder::HoldChild(std::u16string_view name, bool make, bool keep) {
    using Reason = UserFolderRefusal::Reason;
    const Held& parent = Inner();
    Held child;
    child.path = parent.path.Join(name);
    const std::u16string text(name);
    std::uint32_t error = 0;
    for (int attempt = 0;; ++attempt) {
        if (pf::OpenInFolder(parent.handle, text.c_str(), kHeldFolderAccess, kHeldFolderShare, pf::InFolder::OpenExisting,
                             child.handle, error)) {
            break;
        }
        child.handle = nullptr;
        if (!IsAbsenceError(error)) return Refuse(Reason::Unchecked, child.path, UserRight::List, error);
        // Not there: made when asked, where the user could make it; not found otherwise, and
        // refused where the user could not.
        if (!Allowed(parent, UserRight::AddFolder) || !make) return false;
        if (pf::OpenInFolder(parent.handle, text.c_str(), kHeldFolderAccess, kHeldFolderShare, pf::InFolder::NewFolder,
                             child.handle, error)) {
            break;
        }
        child.handle = nullptr;
        const bool madeMeanwhile = error == pf::kErrorAlreadyExists || error == pf::kErrorFileExists;
        if (!madeMeanwhile || attempt + 1 == kOpenOrMakeAttempts) {
            return Refuse(Reason::Unchecked, child.path, UserRight::AddFolder, error);
        }
    }
    held_.push_back(std::move(child));
    const bool fine = CheckHeldFolder(held_.back());
    if (!fine || !keep) {
        pf::CloseFile(held_.back().handle);
        held_.pop_back();
    }
    return fine;
}

bool UserFolder::EnsureSubfolder(std::u16string_view name, Path& path) {
    if (!found_) return false;
    Path wanted = folder_.Join(name);
    if (Elevated()) {
        // The held folders are the call's; a subfolder is checked the same way and let go.
        if (!HoldChild(name, true, false)) return false;
        path = std::move(wanted);
        return true;
    }
    if (wanted.Empty() || !EnsureFolder(wanted)) return false;
    // A missing folder looks present while its attributes are refused (a name pending deletion,
    // a scanner): asked once more, it is made.
    if (!pf::IsFolder(wanted.c_str()) && !EnsureFolder(wanted)) return false;
    // A plain file there is someone else's, left as it is.
    std::uint32_t error = 0;
    if (pf::QueryFileAttributes(wanted.c_str(), error) && !pf::IsFolder(wanted.c_str())) return false;
    path = std::move(wanted);
    return true;
}

bool UserFolder::MayAddFiles() const {
    return !Elevated() || (found_ && Allowed(Inner(), UserRight::AddFile));
}

bool UserFolder::SubfolderPasses(std::u16string_view name) {
    return !Elevated() || (found_ && (HoldChild(name, false, false) || refusal_.reason == UserFolderRefusal::Reason::None));
}

bool UserFolder::Open(std::u16string_view name, std::uint32_t access, std::uint32_t share, pf::Disposition disposition,
                      pf::FileHandle& file, std::uint32_t& error) const {
    using Reason = UserFolderRefusal::Reason;
    const Held& folder = Inner();
    const Path path = folder.path.Join(name);
    const std::u16string text(name);
    // The descriptor is asked through the same handle.
    const std::uint32_t asked = access | pf::kReadControl | pf::kReadAttributes;
    const bool mayMake = disposition == pf::kCreateNew || disposition == pf::kOpenAlways;
    for (int attempt = 0; attempt < kOpenOrMakeAttempts; ++attempt) {
        Handle opened;
        if (disposition != pf::kCreateNew &&
            pf::OpenInFolder(folder.handle, text.c_str(), asked, share, pf::InFolder::OpenExisting, opened.Get(), error)) {
            pf::ObjectInformation information;
            if (!pf::QueryObjectInformation(opened.Get(), information, error)) {
                Refuse(Reason::Unchecked, path, UserRight::Read, error);
                error = kRefusedInUserFolder;
                return false;
            }
            std::u16string final;
            const bool elsewhere = !pf::QueryFinalPath(opened.Get(), final, error) ||
                                   !SameObjectName(PlainFinalPath(final), folder.final + u"\\" + text);
            if ((information.attributes & pf::kAttributeDirectory) != 0 &&
                (information.attributes & pf::kAttributeReparsePoint) == 0 && !elsewhere) {
                error = pf::kErrorAccessDenied;  // a folder never opens as a file, as by path
                return false;
            }
            bool fine = true;
            if ((information.attributes & pf::kAttributeReparsePoint) != 0 || elsewhere) {
                fine = Refuse(Reason::Link, path);
            } else if (information.names != 1) {
                fine = Refuse(Reason::SecondName, path);
            } else {
                std::uint32_t granted = 0;
                if (!pf::CheckObjectAccess(token_, opened.Get(), pf::kMaximumAllowed, granted, error)) {
                    fine = Refuse(Reason::Unchecked, path, UserRight::Read, error);
                } else {
                    for (const auto& [bit, right] : {std::pair{pf::kGenericRead, UserRight::Read},
                                                     std::pair{pf::kGenericWrite, UserRight::Write},
                                                     std::pair{pf::kDeleteAccess, UserRight::Delete}}) {
                        if ((access & bit) == 0 || Grants(granted, right)) continue;
                        // A file the user may not remove may still be removed through its folder.
                        if (right == UserRight::Delete && (folder.granted & pf::kDeleteChild) != 0) continue;
                        fine = Refuse(Reason::NotAllowed, path, right);
                        break;
                    }
                }
            }
            if (!fine) {
                error = kRefusedInUserFolder;
                return false;
            }
            file = opened.Take();
            return true;
        }
        if (disposition != pf::kCreateNew && !IsAbsenceError(error)) return false;  // held, denied: as by path
        if (!mayMake) return false;
        if (!Allowed(folder, UserRight::AddFile)) {
            error = kRefusedInUserFolder;
            return false;
        }
        // Made new, relative to the held folder: nothing stands at the name, a link included,
        // so the file is the one made here.
        if (pf::OpenInFolder(folder.handle, text.c_str(), asked, share, pf::InFolder::NewFile, opened.Get(), error)) {
            file = opened.Take();
            return true;
        }
        const bool madeMeanwhile = error == pf::kErrorFileExists || error == pf::kErrorAlreadyExists;
        if (disposition == pf::kCreateNew || !madeMeanwhile) return false;
    }
    // Absent to an open and present to a creation, again and again: a dangling link as Wine
    // shows one.
    Refuse(Reason::Link, path);
    error = kRefusedInUserFolder;
    return false;
}

bool UserFolder::RenameTo(pf::FileHandle file, std::u16string_view name, bool replace, std::uint32_t& error) const {
    const Held& folder = Inner();
    if (!Allowed(folder, UserRight::AddFile)) {
        error = kRefusedInUserFolder;
        return false;
    }
    if (replace) {
        // What the move replaces must be a file the user could remove: opened as itself, it is
        // checked as every open is (a link there is replaced itself, which the user may do).
        Handle target;
        std::uint32_t openError = 0;
        if (!Open(name, pf::kDeleteAccess, pf::kShareAll, pf::kOpenExisting, target.Get(), openError) &&
            openError == kRefusedInUserFolder) {
            error = kRefusedInUserFolder;
            return false;
        }
    }
    const std::u16string text(name);
    return pf::RenameInFolder(file, folder.handle, text.c_str(), replace, error);
}

bool UserFolder::List(std::vector<pf::FolderEntry>& entries, std::uint32_t& error) const {
    std::vector<pf::FolderName> names;
    if (!pf::ListFolderNames(Inner().handle, names, error)) return false;
    entries.clear();
    for (pf::FolderName& name : names) {
        entries.push_back({std::move(name.name), (name.attributes & pf::kAttributeDirectory) != 0});
    }
    return true;
}

bool UserFolder::DeletePlainFile(std::u16string_view name, std::uint32_t& error) const {
    Handle file;
    if (!Open(name, pf::kDeleteAccess, pf::kShareAll, pf::kOpenExisting, file.Get(), error)) return false;
    // The mark removes the file opened here, whatever name stands there when the handle closes.
    return pf::SetDeletePending(file.Get(), true, error);
}

bool UserFolder::QueryTimes(std::u16string_view name, pf::FileTimes& times, std::uint32_t& error) const {
    Handle object;
    const std::u16string text(name);
    if (!pf::OpenInFolder(Inner().handle, text.c_str(), pf::kReadAttributes, pf::kShareAll, pf::InFolder::OpenExisting,
                          object.Get(), error)) {
        return false;
    }
    pf::ObjectInformation information;
    if (!pf::QueryObjectInformation(object.Get(), information, error)) return false;
    times = information.times;
    return true;
}

}  // namespace quorvel

// The user's folder "<roaming>\Norvane\Quorvel" and the names in it ("Quorvel.cfg",
// "Quorvel.lck", "Quorvel.seeds", the temporary files, "Logs"), found once per call.
//
// A host that is not elevated uses it by path, as the user's own programs do. An elevated host
// trusts nothing in it: the user's unelevated programs may put a link, a second name or another
// folder at any name in it at any moment, and the host's rights would follow. So the roaming
// folder and each folder below it are opened as themselves, refused when they are a reparse
// point or reached through one, and held open without delete sharing for the rest of the call,
// so that none can be renamed, replaced or removed until the call ends (a folder the call makes
// is held from the call that makes it). Every name is opened relative to the held folder, never
// through a link at the name, and nothing is done there that the user's own unelevated token
// could not do: an access check with it comes before each action.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/path.h"
#include "util/platform.h"

namespace quorvel {

struct FileAt;

// The names in the user's folder.
inline constexpr const char16_t* kSettingsFileName = u"Quorvel.cfg";
inline constexpr const char16_t* kLockFileName = u"Quorvel.lck";
inline constexpr const char16_t* kSeedRecordFileName = u"Quorvel.seeds";
inline constexpr const char16_t* kLogsFolderName = u"Logs";

// What the host is about to do to an object in the user's folder, as the user's token is asked.
enum class UserRight {
    List,       // a folder: look at the names in it and go through it
    AddFile,    // a folder: make a file in it
    AddFolder,  // a folder: make a folder in it
    Read,       // a file
    Write,      // a file
    Delete,     // a file: remove it, or replace it by a rename
};

// Why an elevated host refused an object in the user's folder, the first refusal of the call.
struct UserFolderRefusal {
    enum class Reason {
        None,
        NoFolder,     // no roaming folder is reported (or the names don't fit)
        Link,         // a reparse point, or reached through one (its final path is elsewhere)
        SecondName,   // a file with more than one name (a hard link, maybe to another's file)
        NotAllowed,   // the user's own token lacks `right` on `object`
        Unchecked,    // it could not be opened as itself, or asked about (`error`)
    };
    Reason reason = Reason::None;
    Path object;
    UserRight right = UserRight::List;
    std::uint32_t error = 0;
};

// The error an operation refused by the user-folder rules fails with: no retry waits for it, and
// no fallback tries the same object another way.
constexpr std::uint32_t kRefusedInUserFolder = 1920;  // ERROR_CANT_ACCESS_FILE

class UserFolder {
public:
    enum class Make {
        Nothing,  // nothing is made: a missing folder is not found (refused where the user could
                  // not make it)
        Folders,  // "Norvane" and "Quorvel" are made when missing (a host's roaming folder too;
                  // for other hosts, when MakeFolder is asked: a call that finds its files there
                  // pays for no look at the folders)
    };
    explicit UserFolder(Make make);
    ~UserFolder();
    UserFolder(const UserFolder&) = delete;
    UserFolder& operator=(const UserFolder&) = delete;

    // The folder's path is known and, as asked, made; for an elevated host, held.
    bool Found() const { return found_; }
    // Makes the folder (with "Norvane") where a host that is not elevated found it missing: true
    // when it is there now. An elevated host's is made, or not found, already.
    bool MakeFolder();
    // The host is elevated: names are opened relative to the held folder, under the rules above.
    bool Elevated() const { return token_ != nullptr; }
    // "...\Norvane\Quorvel".
    const Path& FolderPath() const { return folder_; }
    // `name` in the folder.
    FileAt File(std::u16string_view name) const;
    // The first refusal of the call (Reason::None while there is none).
    const UserFolderRefusal& Refusal() const { return refusal_; }

    // The folder `name` in it ("Logs"), made when missing, its path in `path`: for an elevated
    // host opened or made relative to the held folder, as itself, and let go again (it is handed
    // out, not used). False, with nothing made, when it can't be had.
    bool EnsureSubfolder(std::u16string_view name, Path& path);
    // Whether the folder `name` in it would be handed out as it stands (for diagnosis): for an
    // elevated host, a folder that passes the checks, or absent where the user could make it;
    // always true for other hosts.
    bool SubfolderPasses(std::u16string_view name);

    // Whether the user could make a file in the folder (for diagnosis, where the exports would
    // make one): always for other hosts; for an elevated host, as its check found.
    bool MayAddFiles() const;

    // The operations on a name in the held folder, for an elevated host (FileAt's functions call
    // them). Each checks what the user-folder rules ask and fails with kRefusedInUserFolder when
    // they refuse. OpenAlways opens the file when it is there, else makes it new: a link at the
    // name is never followed to make one.
    bool Open(std::u16string_view name, std::uint32_t access, std::uint32_t share, platform::Disposition disposition,
              platform::FileHandle& file, std::uint32_t& error) const;
    // Moves `file` (opened by Open) to `name`, over a file there with `replace`.
    bool RenameTo(platform::FileHandle file, std::u16string_view name, bool replace, std::uint32_t& error) const;
    bool List(std::vector<platform::FolderEntry>& entries, std::uint32_t& error) const;
    // Removes `name` when it is a plain file of one name that the user could remove.
    bool DeletePlainFile(std::u16string_view name, std::uint32_t& error) const;
    // The times of what stands at `name`, as attributes are queried: false with the error.
    bool QueryTimes(std::u16string_view name, platform::FileTimes& times, std::uint32_t& error) const;

private:
    struct Held {
        Path path;
        std::u16string final;  // its final path, plain
        platform::FileHandle handle = nullptr;
        std::uint32_t granted = 0;  // what the user's token may do to it
    };
    void FindForElevatedHost(Make make);
    // Opens (with `make`, makes) `name` in the innermost held folder as a folder, checks it and
    // holds it (or, with `keep` false, checks it and lets it go).
    bool HoldChild(std::u16string_view name, bool make, bool keep);
    bool CheckHeldFolder(Held& folder);
    // Whether the user may do `right` to the held folder, as its check found.
    bool Allowed(const Held& folder, UserRight right) const;
    bool Refuse(UserFolderRefusal::Reason reason, const Path& object, UserRight right = UserRight::List,
                std::uint32_t error = 0) const;
    const Held& Inner() const { return held_.back(); }

    bool found_ = false;
    Path folder_;
    platform::AccessToken token_ = nullptr;
    std::vector<Held> held_;  // the roaming folder, "Norvane", "Quorvel"
    mutable UserFolderRefusal refusal_;
};

// The same folder's path alone, found without making anything (not even a missing roaming
// folder): false when no roaming folder is reported or the names don't fit.
bool FindUserFolderPath(Path& folder);

}  // namespace quorvel

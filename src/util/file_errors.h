// What the error of a failed file call says about what is at its path, one table for every
// caller.
#pragma once

#include <cstdint>

namespace quorvel {

enum class FileErrorClass {
    // Nothing is there: no such file, no such folder, drive or share on its way, or no name a
    // file can have.
    Absent,
    // Another process holds it for now: open without the sharing asked for, or a range of it
    // locked. Such a holder (a virus scanner, an editor, a backup) lets go after a moment.
    Held,
    // Access denied: the user's rights, a folder, a read-only or delete-pending file, and also a
    // rename over a file that another process holds open without sharing its deletion.
    Denied,
    // Anything else (a full disk, a drive not ready, ...), which may leave something there.
    Other,
};

FileErrorClass ClassifyFileError(std::uint32_t error);

inline bool IsAbsenceError(std::uint32_t error) {
    return ClassifyFileError(error) == FileErrorClass::Absent;
}

}  // namespace quorvel

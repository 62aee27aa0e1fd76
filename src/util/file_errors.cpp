#include "util/file_errors.h"

#include "util/platform.h"

namespace quorvel {

namespace {

struct ErrorClassRow {
    std::uint32_t error;
    FileErrorClass errorClass;
};

constexpr ErrorClassRow kFileErrorClasses[] = {
    {platform::kErrorFileNotFound, FileErrorClass::Absent},
    {platform::kErrorPathNotFound, FileErrorClass::Absent},
    {platform::kErrorInvalidDrive, FileErrorClass::Absent},
    {platform::kErrorBadNetPath, FileErrorClass::Absent},
    {platform::kErrorBadNetName, FileErrorClass::Absent},
    {platform::kErrorInvalidName, FileErrorClass::Absent},
    {platform::kErrorBadPathname, FileErrorClass::Absent},
    {platform::kErrorFilenameTooLong, FileErrorClass::Absent},
    {platform::kErrorSharingViolation, FileErrorClass::Held},
    {platform::kErrorLockViolation, FileErrorClass::Held},
    {platform::kErrorAccessDenied, FileErrorClass::Denied},
};

}  // namespace

FileErrorClass ClassifyFileError(std::uint32_t error) {
    for (const ErrorClassRow& row : kFileErrorClasses) {
        if (row.error == error) return row.errorClass;
    }
    return FileErrorClass::Other;
}

}  // namespace quorvel

#include "qvctl/settings_reason.h"

#include "qvctl/library.h"
#include "settings/provisioning.h"
#include "settings/settings_file.h"
#include "settings/whole_file.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel::qvctl {

std::string SettingsUnavailableReason() {
    SettingsLocation location;
    Path folder;
    if (FindSettingsLocation(Path::FromUtf8(OwnPath()), location, folder) != Success) {
        return "the roaming application-data folder gives no valid settings path";
    }
    const std::string path = location.userPath.Utf8();
    std::string bytes;
    switch (ReadWholeFile(location.userPath, bytes, kLargestSettingsFile)) {
        case ReadResult::Missing:
            return path + " is not there and could not be made";
        case ReadResult::Unreadable:
            return path + " can't be read: access is denied, or it is no file";
        case ReadResult::Held:
            return path + " can't be read: another program holds it without read sharing";
        case ReadResult::TooLarge:
            return path + " is larger than " + std::to_string(kLargestSettingsFile) + " bytes, the most a settings file may hold";
        case ReadResult::Read: break;
    }
    switch (FindTextProblem(bytes).problem) {
        case TextProblem::None: break;
        case TextProblem::Utf16ByteOrderMark:
            return path + " is in UTF-16 (it begins with a UTF-16 byte-order mark): save it as UTF-8";
        case TextProblem::NulByte:
            return path + " holds a NUL byte (UTF-16 without a byte-order mark, or no text): save it as UTF-8";
        case TextProblem::LoneCarriageReturn:
            return path + " has lines ended by a carriage return alone: save it with CR LF line ends";
    }
    return {};
}

}  // namespace quorvel::qvctl

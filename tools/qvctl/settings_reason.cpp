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
    std::string folder;
    WideString host = WideFromUtf8(OwnPath());
    if (!host.empty() && host.back() == u'\0') host.pop_back();
    if (FindSettingsLocation(host, location, folder) != Success) {
        return "the roaming application-data folder gives no valid settings path";
    }
    const WideString path = WideFromUtf8(location.userPath);
    std::string bytes;
    switch (ReadWholeFile(path.c_str(), bytes, kLargestSettingsFile)) {
        case ReadResult::Missing:
            return location.userPath + " is not there and could not be made";
        case ReadResult::Unreadable:
            return location.userPath + " can't be read: access is denied, or it is no file";
        case ReadResult::Held:
            return location.userPath + " can't be read: another program holds it without read sharing";
        case ReadResult::TooLarge:
            return location.userPath + " is larger than " + std::to_string(kLargestSettingsFile) +
                   " bytes, the most a settings file may hold";
        case ReadResult::Read: break;
    }
    switch (FindTextProblem(bytes).problem) {
        case TextProblem::None: break;
        case TextProblem::Utf16ByteOrderMark:
            return location.userPath + " is in UTF-16 (it begins with a UTF-16 byte-order mark): save it as UTF-8";
        case TextProblem::NulByte:
            return location.userPath + " holds a NUL byte (UTF-16 without a byte-order mark, or no text): save it as UTF-8";
        case TextProblem::LoneCarriageReturn:
            return location.userPath + " has lines ended by a carriage return alone: save it with CR LF line ends";
    }
    return {};
}

}  // namespace quorvel::qvctl

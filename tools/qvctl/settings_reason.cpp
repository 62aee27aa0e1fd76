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
    switch (ReadWholeFile(location.userPath, bytes)) {
        case ReadResult::Missing:
            return path + " is not there and could not be made";
        case ReadResult::Unreadable:
            return path + " can't be read: another program holds it without read sharing, or access is denied";
        case ReadResult::Read: break;
    }
    if (InspectSettingsText(bytes).utf16ByteOrderMark) {
        return path + " is in UTF-16 (it begins with a UTF-16 byte-order mark): save it as UTF-8";
    }
    return {};
}

}  // namespace quorvel::qvctl

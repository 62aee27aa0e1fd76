#include "diagnosis/diagnosis.h"

#include <algorithm>

#include "build_config.h"
#include "util/text.h"

namespace quorvel::diagnosis {

std::string_view LibraryVersion() {
    return QUORVEL_VERSION;
}

WideString ExpectedMakerTag() {
    return QUORVEL_MAKER_TAG;
}

AgentSearch DiagnoseAgent(const std::optional<Path>& host) {
    AgentSearch search = SearchAgent(host ? host : HostExecutable());
    if (!search.valueConsulted) {
        search.value = ReadAgentValue();
        search.registered = RegisteredCandidate(search.value);
    }
    return search;
}

std::vector<std::string> RightNames(std::uint32_t rights, bool folder) {
    struct Right {
        std::uint32_t bit;
        const char* file;
        const char* folder;
    };
    // The standard and file-specific rights, as Windows names them for files and folders.
    static constexpr Right kRights[] = {
        {platform::kReadData, "read data", "list folder"},
        {platform::kWriteData, "write data", "add file"},
        {platform::kAppendData, "append data", "add subfolder"},
        {platform::kDeleteChild, "delete child", "delete child"},
        {platform::kWriteAttributes, "write attributes", "write attributes"},
        {platform::kDeleteAccess, "delete", "delete"},
        {platform::kWriteDac, "write permissions", "write permissions"},
        {platform::kWriteOwner, "take ownership", "take ownership"},
    };
    std::vector<std::string> names;
    for (const Right& right : kRights) {
        if ((rights & right.bit) == 0) continue;
        names.emplace_back(folder ? right.folder : right.file);
        rights &= ~right.bit;
    }
    if (rights != 0) {
        names.push_back("0x" + HexDigits(rights, 8, HexLetters::Upper));
    }
    return names;
}

}  // namespace quorvel::diagnosis

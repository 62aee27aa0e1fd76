#include "diagnosis/diagnosis.h"

#include <algorithm>
#include <cstdio>

#include "build_config.h"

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
        {0x0001, "read data", "list folder"},
        {0x0002, "write data", "add file"},
        {0x0004, "append data", "add subfolder"},
        {0x0040, "delete child", "delete child"},
        {0x0100, "write attributes", "write attributes"},
        {0x00010000, "delete", "delete"},
        {0x00040000, "write permissions", "write permissions"},
        {0x00080000, "take ownership", "take ownership"},
    };
    std::vector<std::string> names;
    for (const Right& right : kRights) {
        if ((rights & right.bit) == 0) continue;
        names.emplace_back(folder ? right.folder : right.file);
        rights &= ~right.bit;
    }
    if (rights != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", rights);
        names.emplace_back(hex);
    }
    return names;
}

}  // namespace quorvel::diagnosis

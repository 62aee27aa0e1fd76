#include "qvctl/json.h"

namespace quorvel::qvctl {

std::string Dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quorvel::qvctl

// The names and meanings that qvctl prints for the library's result codes.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::qvctl {

struct ResultName {
    const char* name;     // "settings file unavailable"
    const char* meaning;  // one sentence for people
};

// Any 32-bit value; codes the library does not define get a name that says so.
ResultName NameOf(std::int32_t code);

// "settings file unavailable (5)"
std::string Describe(std::int32_t code);

}  // namespace quorvel::qvctl

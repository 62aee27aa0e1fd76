// qvctl's help and usage texts.
#pragma once

#include <string>

namespace quorvel::qvctl {

std::string HelpText();
std::string UsageText();  // the synopsis that follows a refused command line

}  // namespace quorvel::qvctl

// qvctl check FILE: how the library would read a settings file, any file, before it takes the
// user's file's place (an agent's, a hand edit's), changing nothing.
#pragma once

#include <string>

#include "qvctl/commands.h"

namespace quorvel::qvctl {

// `file` as given (UTF-8, relative to the working folder). Exit code 0 when it reads as the
// settings file, 5 when GetStatus and SetStatus would refuse it as the user's file, 2 when it
// names no file.
Report Check(const std::string& file);

}  // namespace quorvel::qvctl

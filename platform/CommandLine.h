// What the program was started with, its arguments and its environment, as UTF-8 text, whatever
// the system hands them over in.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrow::platform {

// The arguments after the program's name. On POSIX they are `argv` as given; on Windows they are
// read from the wide command line, so that names outside the system code page arrive whole.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The value of the environment variable `name`; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const std::string& name);

}  // namespace kestrow::platform

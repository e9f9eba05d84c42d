// The program's arguments as UTF-8 text, whatever the system hands a program its command line in.
#pragma once

#include <string>
#include <vector>

namespace kestrow::platform {

// The arguments after the program's name. On POSIX they are `argv` as given; on Windows they are
// read from the wide command line, so that names outside the system code page arrive whole.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace kestrow::platform

// Small POSIX helpers the platform layer's files share; not part of any interface above it.
#pragma once

#include <string_view>

namespace kestrow::platform {

// Writes every byte, going on after short writes and interruptions. False on any other failure.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace kestrow::platform

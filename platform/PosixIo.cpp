// Small POSIX helpers the platform layer's files share.
#include "platform/PosixIo.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace kestrow::platform {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace kestrow::platform

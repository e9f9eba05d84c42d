// Small POSIX helpers the platform layer's files share.
#include "platform/PosixIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace kestrow::platform {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so a descriptor that accepts nothing cannot make the
    // loop spin forever.
    if (count <= 0) return false;
    // After a short write, say 3 of 10 bytes, the next pass writes the remaining 7.
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Linking by descriptor needs CAP_DAC_READ_SEARCH; without it, the process's own descriptor folder
// names the file.
int LinkUnnamed(int fd, int folder, const std::string& name) {
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  // Only ENOENT and EPERM fall back to the path route; any other error, such as EEXIST for a taken
  // name, is returned unchanged.
  if (errno != ENOENT && errno != EPERM) return errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // AT_SYMLINK_FOLLOW makes linkat link the file this descriptor link leads to, not the link
  // itself.
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

std::optional<FolderIdentity> FolderIdentityAt(const std::string& path) {
  struct statx status {};
  if (path.empty() ||
      ::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0 ||
      !S_ISDIR(status.stx_mode))
    return std::nullopt;
  FolderIdentity identity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino, 0};
  // A file system may leave birth time out of the mask even when asked, and BirthNs then stays 0.
  if ((status.stx_mask & STATX_BTIME) != 0)
    identity.BirthNs = SaturatedNanoseconds(status.stx_btime.tv_sec, 1'000'000'000,
                                            status.stx_btime.tv_nsec);
  return identity;
}

}  // namespace kestrow::platform

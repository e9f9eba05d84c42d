// Small POSIX helpers the platform layer's files share; not part of any interface above it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/FileSystem.h"

namespace kestrow::platform {

// Writes every byte, going on after short writes and interruptions. False on any other failure.
bool WriteAll(int fd, std::string_view bytes);

// Gives the file `fd`, opened with O_TMPFILE and so without a name, the name `name` in the folder
// `folder` (a descriptor, or AT_FDCWD for a name relative to the working folder). Never replaces a
// file of that name. Gives 0 or the error.
int LinkUnnamed(int fd, int folder, const std::string& name);

// Whether two statuses are of one file: the same inode of the same device.
inline bool SameFile(const struct stat& left, const struct stat& right) {
  return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// The folder `path` leads to, links followed; nothing when it leads to no folder.
std::optional<FolderIdentity> FolderIdentityAt(const std::string& path);

// Calls `call` again for as long as a signal interrupts it.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// A descriptor closed with its owner.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Close(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Closes now and tells whether the close succeeded: some file systems report a failed write only
  // here, and a copy must not count as made when its data did not arrive.
  bool Close() {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_;
};

}  // namespace kestrow::platform
